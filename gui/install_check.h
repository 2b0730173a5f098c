// The "--check" report: where the program looks for its files and whether the resource files are
// there. Printed instead of opening the window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace install_check {

// The whole report over resource_files::kAll. A resource counts as present when anything at all
// exists at its path. A settings file that is not there yet is marked so, one that could not be
// read whole is said under its path; the log folder is shown as an absolute path.
std::string report(const std::filesystem::path& resources_dir, const std::optional<std::filesystem::path>& settings_file,
                   const std::string& out_dir, const std::optional<std::string>& settings_problem = std::nullopt);

}  // namespace install_check
