// The "--check" report: where the program looks for its files and whether the resource files are
// there. Printed instead of opening the window.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace install_check {

// The resource files a complete installation holds, relative to the resource folder.
inline constexpr std::array<std::string_view, 5> kResourceFiles = {
    "ocr_tool/korean_rec.onnx", "ocr_tool/korean_dict.txt", "ocr_tool/dinov2_vits14_392.onnx",
    "ocr_tool/pokemon_embeddings.json", "base_stats.csv"};

// The whole report. A resource counts as present when anything at all exists at its path. A settings
// file that is not there yet is marked so, one that could not be read whole is said under its path;
// the log folder is shown as an absolute path.
std::string report(const std::filesystem::path& resources_dir, const std::optional<std::filesystem::path>& settings_file,
                   const std::string& out_dir, const std::optional<std::string>& settings_problem = std::nullopt);

}  // namespace install_check
