// The user's settings and their file, and where the program finds its resources and writes its
// battle logs.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct Settings {
  std::string out_dir;  // battle-log folder
  bool log = true;      // the live battle-log panel is shown
  float volume = 1.0f;  // pass-through gain, kept within [0, 1]
  bool muted = false;
  std::string sound_device;    // exact sound input name; empty: chosen automatically
  std::string capture_device;  // capture device as FFmpeg lists it; empty: the first listed

  static Settings defaults();
  bool operator==(const Settings&) const = default;
};

namespace settings {

// The largest settings file that is read; the real one is a few hundred bytes.
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

// A settings document as read: every valid key is kept, each invalid one takes its default and
// is named in `problems` (texts name keys, never bytes of the file).
struct Parsed {
  Settings settings;
  std::vector<std::string> problems;
};
// The settings of a JSON document (object, or array in field order); an error only when the text
// is no such document at all.
Result<Parsed> parse(const std::string& text);
// The pretty JSON document of a settings record, without a final line break.
Result<std::string> to_document(const Settings& settings);

}  // namespace settings

// "settings.json" in the user's configuration folder; none without XDG_CONFIG_HOME or HOME.
std::optional<std::filesystem::path> settings_path();
// Loaded settings, and for a file that could not be read whole, what the user is told.
struct LoadedSettings {
  Settings settings;
  std::optional<std::string> problem;
};
// Defaults when there is no file. A file that cannot be read whole gives what could be read, is
// reported on standard error and in `problem`, and is moved aside by the next save.
LoadedSettings load_settings();
// Writes the whole record; problems go to standard error and change nothing in memory. A file
// there that does not read cleanly is first moved aside to "settings.json.bad" (or a name with
// the time, when that is taken); when it cannot be moved, nothing is written over it.
void save_settings(const Settings& settings);

// The resource files a complete installation holds, relative to the resource folder.
namespace resource_files {
inline constexpr std::string_view kTextModel = "ocr_tool/korean_rec.onnx";
inline constexpr std::string_view kTextDictionary = "ocr_tool/korean_dict.txt";
inline constexpr std::string_view kSpriteModel = "ocr_tool/dinov2_vits14_392.onnx";
inline constexpr std::string_view kSpriteEmbeddings = "ocr_tool/pokemon_embeddings.json";
inline constexpr std::string_view kPokedex = "base_stats.csv";
inline constexpr std::array<std::string_view, 5> kAll = {kTextModel, kTextDictionary, kSpriteModel, kSpriteEmbeddings,
                                                         kPokedex};
}  // namespace resource_files

std::filesystem::path resources_dir();
std::filesystem::path resource_path(const std::filesystem::path& relative);
std::string resource_path_string(const std::filesystem::path& relative);
std::string default_out_dir();
