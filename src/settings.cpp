#include "settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <set>
#include <system_error>

#include "battle_log.h"
#include "file_io.h"
#include "json.h"
#include "utf8.h"

namespace fs = std::filesystem;

Settings Settings::defaults() {
  Settings settings;
  settings.out_dir = default_out_dir();
  return settings;
}

namespace {

// Keys in field order; the file and the array form both follow it.
constexpr std::array<const char*, 6> kKeys = {"out_dir", "log", "volume", "muted", "sound_device", "capture_device"};

std::string kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "number";
  }
}

Error wrong_kind(const Json& value, const char* key, const char* expected) {
  return Error("invalid type: " + kind_of(value) + ", expected " + expected + " for `" + key + "` in struct Settings");
}

Result<void> read_text(const Json& value, const char* key, std::string& field) {
  if (!value.is_string()) return wrong_kind(value, key, "a string");
  field = value.get<std::string>();
  return {};
}

// A NUL would silently cut the folder's path short when it is handed to the system.
Result<void> read_folder(const Json& value, const char* key, std::string& field) {
  std::string text;
  if (auto read = read_text(value, key, text); !read) return read;
  if (text.find('\0') != std::string::npos) return Error(std::string("`") + key + "` 에 NUL 문자가 있습니다");
  field = std::move(text);
  return {};
}

Result<void> read_flag(const Json& value, const char* key, bool& field) {
  if (!value.is_boolean()) return wrong_kind(value, key, "a boolean");
  field = value.get<bool>();
  return {};
}

// Any number is taken, but clamped to the gain range before it becomes a float: a huge value
// would otherwise turn into infinity, which the next save writes as null and the next start rejects.
Result<void> read_volume(const Json& value, float& field) {
  if (!value.is_number()) return wrong_kind(value, "volume", "f32");
  const double number = value.get<double>();
  field = number > 0.0 ? static_cast<float>(std::min(number, 1.0)) : 0.0f;
  return {};
}

Result<void> read_field(std::size_t position, const Json& value, Settings& settings) {
  switch (position) {
    case 0: return read_folder(value, kKeys[0], settings.out_dir);
    case 1: return read_flag(value, kKeys[1], settings.log);
    case 2: return read_volume(value, settings.volume);
    case 3: return read_flag(value, kKeys[3], settings.muted);
    case 4: return read_text(value, kKeys[4], settings.sound_device);
    default: return read_text(value, kKeys[5], settings.capture_device);
  }
}

std::optional<std::size_t> key_position(const std::string& key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (key == kKeys[i]) return i;
  return std::nullopt;
}

// The shortest decimal text that reads back as the same float, as a JSON number. Going through
// double directly would write 0.7f as 0.699999988079071.
Json float_number(float value) {
  if (!std::isfinite(value)) return nullptr;
  std::array<char, 32> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::strtod(std::string(text.data(), written.ptr).c_str(), nullptr);
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

namespace settings {

Result<Parsed> parse(const std::string& text) {
  std::vector<std::string> keys;
  // Settings nest one level; a little room is left for values of unknown keys.
  auto document = json::parse_limited(text, 64, &keys);
  if (!document) return std::move(document).error();

  Parsed parsed{Settings::defaults(), {}};
  // The JSON library keeps the last of two equal keys; a repeated settings key keeps its default.
  std::set<std::string> seen;
  std::set<std::string> repeated;
  for (const auto& key : keys)
    if (key_position(key) && !seen.insert(key).second && repeated.insert(key).second)
      parsed.problems.push_back("duplicate field `" + key + "`");
  const auto read_into = [&](std::size_t position, const Json& value) {
    if (repeated.contains(kKeys[position])) return;
    if (auto read = read_field(position, value, parsed.settings); !read) parsed.problems.push_back(read.error().whole_chain());
  };

  if (document->is_object()) {
    for (const auto& [key, value] : document->items())
      if (const auto position = key_position(key)) read_into(*position, value);
    return parsed;
  }
  if (document->is_array()) {
    if (document->size() > kKeys.size())
      parsed.problems.push_back("invalid length " + std::to_string(document->size()) +
                                ", expected struct Settings with 6 elements");
    for (std::size_t i = 0; i < std::min(document->size(), kKeys.size()); ++i) read_into(i, (*document)[i]);
    return parsed;
  }
  return Error("invalid type: " + kind_of(*document) + ", expected struct Settings");
}

Result<std::string> to_document(const Settings& settings) {
  Json document = Json::object();
  document["out_dir"] = settings.out_dir;
  document["log"] = settings.log;
  document["volume"] = float_number(settings.volume);
  document["muted"] = settings.muted;
  document["sound_device"] = settings.sound_device;
  document["capture_device"] = settings.capture_device;
  try {
    return json::dump_document(document);
  } catch (const Json::exception& e) {
    return Error(e.what());
  }
}

}  // namespace settings

std::optional<fs::path> settings_path() {
  // The desktop convention: an absolute XDG_CONFIG_HOME, else ~/.config.
  if (const auto config = environment("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute())
    return fs::path(*config) / "vellumark" / "settings.json";
  if (const auto home = environment("HOME"); home && !home->empty())
    return fs::path(*home) / ".config" / "vellumark" / "settings.json";
  return std::nullopt;
}

namespace {

// What reading the settings file gave: nothing there, the settings, or the settings that could be
// read together with what went wrong.
struct FileReading {
  bool present = false;
  settings::Parsed parsed{Settings::defaults(), {}};
};

FileReading read_settings_file(const fs::path& path) {
  FileReading reading;
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return reading;
  reading.present = true;
  auto text = file_io::read_regular_file(path, settings::kMaxFileBytes);
  if (!text) {
    reading.parsed.problems.push_back(text.error().whole_chain());
    return reading;
  }
  auto parsed = settings::parse(*text);
  if (!parsed) {
    reading.parsed.problems.push_back(parsed.error().whole_chain());
    return reading;
  }
  reading.parsed = std::move(*parsed);
  return reading;
}

std::string joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

// The name a file that does not read is kept under: "settings.json.bad", or with the time when
// an earlier one holds that name.
fs::path set_aside_name(const fs::path& path) {
  fs::path aside = path;
  aside += ".bad";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(aside, ec))) return aside;
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  aside = path;
  aside += std::string(".bad-") + stamp;
  return aside;
}

// Moves a file that does not read cleanly out of the way; false when it is still there.
bool set_aside_unreadable(const fs::path& path) {
  const FileReading reading = read_settings_file(path);
  if (!reading.present || reading.parsed.problems.empty()) return true;
  const fs::path aside = set_aside_name(path);
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (ec) {
    std::cerr << "읽지 못한 설정 파일을 옮기지 못해 저장하지 않았습니다(" << path.string() << "): " << ec.message() << "\n";
    return false;
  }
  std::cerr << "읽지 못한 설정 파일을 " << aside.string() << " 로 옮겼습니다\n";
  return true;
}

}  // namespace

LoadedSettings load_settings() {
  const auto path = settings_path();
  if (!path) return {Settings::defaults(), std::nullopt};
  FileReading reading = read_settings_file(*path);
  LoadedSettings loaded{std::move(reading.parsed.settings), std::nullopt};
  if (!reading.parsed.problems.empty()) {
    const std::string problems = joined(reading.parsed.problems);
    std::cerr << "설정을 못 읽었습니다(" << path->string() << "): " << problems << "\n";
    loaded.problem = "설정 파일을 다 읽지 못해 읽지 못한 값은 기본값으로 씁니다(" + problems + "). 원래 파일은 다음 저장 때 " +
                     path->filename().string() + ".bad 로 옮겨 둡니다";
  }
  return loaded;
}

void save_settings(const Settings& settings) {
  const auto path = settings_path();
  if (!path) return;
  const fs::path folder = path->parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::cerr << "설정 디렉터리를 못 만들었습니다(" << folder.string() << "): " << ec.message() << "\n";
    return;
  }
  const auto document = settings::to_document(settings);
  if (!document) {
    std::cerr << "설정을 못 만들었습니다: " << document.error().whole_chain() << "\n";
    return;
  }
  // What the user wrote by hand stays somewhere, even when it could not be read.
  if (!set_aside_unreadable(*path)) return;
  // Through a temporary file and a rename, so that a crash mid-write leaves the old file whole.
  if (auto written = file_io::replace_file(*path, *document); !written)
    std::cerr << "설정을 못 썼습니다(" << path->string() << "): " << written.error().whole_chain() << "\n";
}

fs::path resources_dir() {
  if (is_dir("ocr_tool") || is_file(resource_files::kPokedex)) return ".";
  if (auto exe_dir = executable_dir()) return *exe_dir;
  return ".";
}

fs::path resource_path(const fs::path& relative) { return resources_dir() / relative; }

std::string resource_path_string(const fs::path& relative) {
  const std::string text = resource_path(relative).string();
  return utf8::is_valid(text) ? text : utf8::encode(utf8::decode(text));
}

std::string default_out_dir() { return "battle_logs"; }
