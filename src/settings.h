// The user's settings and their file, and where the program finds its resources and writes its
// battle logs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

// The settings record of a JSON document (object, or array in field order), or the reader's error.
Result<Settings> parse(const std::string& text);
// The pretty JSON document of a settings record, without a final line break.
Result<std::string> to_document(const Settings& settings);

}  // namespace settings

// "settings.json" in the user's configuration folder; none without XDG_CONFIG_HOME or HOME.
std::optional<std::filesystem::path> settings_path();
// Defaults when there is no file or it cannot be read; a broken file is reported on standard error.
Settings load_settings();
// Writes the whole record; problems go to standard error and change nothing in memory.
void save_settings(const Settings& settings);

std::optional<std::filesystem::path> bundle_resources_dir();
bool is_app_bundle();
std::filesystem::path resources_dir();
std::filesystem::path resource_path(const std::filesystem::path& relative);
std::string resource_path_string(const std::filesystem::path& relative);
std::string default_out_dir();
