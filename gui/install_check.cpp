/*
 * Builds the Korean plain-text report as one string: the folders and the settings file come first,
 * then a line per resource and a closing verdict. It looks paths up in the file system without
 * opening the files.
 */
#include "install_check.h"

#include <system_error>

#include "settings.h"

namespace install_check {

namespace {

bool something_exists(const std::filesystem::path& path) {
  std::error_code error;
  // Does not follow links, so a link whose target is gone still counts as existing. The error_code
  // overload reports failure without throwing, and a failed lookup counts as absent.
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

// The log folder as the program will use it: a relative one lies below the folder it was started in.
std::string absolute_text(const std::string& folder) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(std::filesystem::path(folder), error);
  return error ? folder : absolute.string();
}

}  // namespace

std::string report(const std::filesystem::path& resources_dir, const std::optional<std::filesystem::path>& settings_file,
                   const std::string& out_dir, const std::optional<std::string>& settings_problem) {
  std::string text = "자원 위치  " + resources_dir.string() + "\n";
  text += "설정 파일  ";
  if (!settings_file) text += "(없음)";
  else text += settings_file->string() + (something_exists(*settings_file) ? "" : " (아직 없음)");
  text += "\n";
  if (settings_problem) text += "설정 문제  " + *settings_problem + "\n";
  text += "저장 위치  " + absolute_text(out_dir) + "\n\n";
  bool complete = true;
  for (const auto name : resource_files::kAll) {
    const bool present = something_exists(resources_dir / name);
    // The loop runs on after a missing resource, so the report names each one that is absent.
    complete = complete && present;
    text += std::string("  ") + (present ? "있음" : "없음") + "  " + std::string(name) + "\n";
  }
  text += std::string("\n") + (complete ? "쓸 준비가 됐습니다" : "빠진 게 있습니다") + "\n";
  return text;
}

}  // namespace install_check
