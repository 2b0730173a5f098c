// The window's text styles: one ImGui font per style and size, Korean merged into each, with glyph
// ranges chosen so the atlas stays small yet holds every character the program prints.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ImFont;

struct Fonts {
  ImFont* heading = nullptr;    // 22
  ImFont* body = nullptr;       // 15.5, also buttons (the default font)
  ImFont* bold = nullptr;       // 15.5 bold: start/stop and the result mark
  ImFont* monospace = nullptr;  // 14.5
  ImFont* small = nullptr;      // 13
  ImFont* size12 = nullptr;
  ImFont* size11 = nullptr;
};

namespace fonts {

// The Korean font files to try, in order: the resource folder's own font, then fontconfig's best
// "ko" match.
std::vector<std::filesystem::path> korean_candidates(const std::filesystem::path& bundled_font);
// fontconfig's best file for a family name or a language, when it really covers that language.
std::optional<std::filesystem::path> fontconfig_match(const std::string& family, const std::string& language);

// Every character the program can print within ImGui's 16-bit range: its own texts, the text
// reader's dictionary and the Pokémon names.
std::vector<char32_t> printed_characters();

// Adds every font to the ImGui atlas and applies the style. Prints the missing-font line and falls
// back to ImGui's default font when no Korean font can be read.
Fonts setup_fonts(const std::filesystem::path& bundled_font);

}  // namespace fonts
