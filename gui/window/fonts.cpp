#include "fonts.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "embedded.h"
#include "style.h"
#include "ui_text.h"

namespace fonts {

namespace {

struct FcPatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

// The whole file, or nothing when it cannot be read.
std::optional<std::vector<char>> read_whole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  if (!file.good() && !file.eof()) return std::nullopt;
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// Glyph ranges stay alive until the atlas is built; ImGui keeps only pointers.
struct GlyphRanges {
  ImVector<ImWchar> full;   // every Hangul syllable and jamo plus every printed symbol
  ImVector<ImWchar> fixed;  // the program's own texts, Pokémon names and ASCII
};

void add_text(ImFontGlyphRangesBuilder& builder, const std::string& text) { builder.AddText(text.c_str(), text.c_str() + text.size()); }

void add_printed_symbols(ImFontGlyphRangesBuilder& builder) {
  static const ImWchar kBasic[] = {0x0020, 0x00FF, 0};
  builder.AddRanges(kBasic);
  add_text(builder, ui_text::all_fixed_texts());
  // The dictionary's characters: everything the text reader can put into a message line.
  if (auto dictionary = embedded::ocr_dictionary()) add_text(builder, *dictionary);
  if (auto pokedex = embedded::pokedex_csv()) add_text(builder, *pokedex);
}

GlyphRanges build_ranges() {
  GlyphRanges ranges;
  ImFontGlyphRangesBuilder fixed;
  add_printed_symbols(fixed);
  fixed.BuildRanges(&ranges.fixed);

  ImFontGlyphRangesBuilder full;
  add_printed_symbols(full);
  static const ImWchar kHangul[] = {0x1100, 0x11FF, 0x3130, 0x318F, 0xAC00, 0xD7A3, 0};
  full.AddRanges(kHangul);
  full.BuildRanges(&ranges.full);
  return ranges;
}

}  // namespace

std::vector<std::filesystem::path> korean_candidates(const std::filesystem::path& bundled_font) {
  std::vector<std::filesystem::path> paths = {bundled_font, "C:\\Windows\\Fonts\\malgun.ttf",
                                              "C:\\Windows\\Fonts\\malgunsl.ttf", "C:\\Windows\\Fonts\\gulim.ttc",
                                              "C:\\Windows\\Fonts\\batang.ttc"};
  if (const char* windir = std::getenv("WINDIR"); windir != nullptr) {
    for (const char* name : {"malgun.ttf", "gulim.ttc", "batang.ttc"})
      paths.push_back(std::filesystem::path(windir) / "Fonts" / name);
  }
  if (auto matched = fontconfig_match("", "ko")) paths.push_back(*matched);
  return paths;
}

std::optional<std::filesystem::path> fontconfig_match(const std::string& family, const std::string& language) {
  if (FcInit() == FcFalse) return std::nullopt;
  FcPatternPtr pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  if (!family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (!language.empty()) FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || result != FcResultMatch) return std::nullopt;
  if (!language.empty()) {
    // fontconfig always answers with something; a Latin font is no Korean font.
    FcLangSet* languages = nullptr;
    if (FcPatternGetLangSet(match.get(), FC_LANG, 0, &languages) != FcResultMatch ||
        FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language.c_str())) != FcLangEqual)
      return std::nullopt;
  }
  if (!family.empty()) {
    FcChar8* matched_family = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &matched_family) != FcResultMatch ||
        family != reinterpret_cast<const char*>(matched_family))
      return std::nullopt;
  }
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  return std::filesystem::path(reinterpret_cast<const char*>(file));
}

Fonts setup_fonts(const std::filesystem::path& bundled_font) {
  ImGuiIO& io = ImGui::GetIO();
  static GlyphRanges ranges;  // must outlive the atlas build
  ranges = build_ranges();

  std::optional<std::vector<char>> korean;
  for (const auto& candidate : korean_candidates(bundled_font)) {
    korean = read_whole(candidate);
    if (korean) break;
  }
  Fonts fonts;
  if (!korean) {
    std::fputs("한글 글꼴을 못 찾았습니다. 글자가 네모로 보입니다.\n", stderr);
    fonts.body = io.Fonts->AddFontDefault();
    fonts.heading = fonts.bold = fonts.monospace = fonts.small = fonts.size12 = fonts.size11 = fonts.body;
    style::apply_style(ImGui::GetStyle());
    return fonts;
  }

  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // One sample per pixel: oversampling multiplies the atlas and FreeType hints the glyphs anyway.
  const auto sans = read_whole(fontconfig_match("DejaVu Sans", "").value_or(""));
  const auto mono = read_whole(fontconfig_match("DejaVu Sans Mono", "").value_or(""));
  auto add = [&](const std::optional<std::vector<char>>& latin, float size, const ImVector<ImWchar>& glyphs,
                 unsigned builder_flags) {
    ImFontConfig config;
    config.OversampleH = config.OversampleV = 1;
    config.FontBuilderFlags = builder_flags;
    config.FontDataOwnedByAtlas = false;  // the atlas copies below own the bytes
    ImFont* font = nullptr;
    if (latin) {
      auto* copy = static_cast<char*>(IM_ALLOC(latin->size()));
      std::copy(latin->begin(), latin->end(), copy);
      config.FontDataOwnedByAtlas = true;
      font = io.Fonts->AddFontFromMemoryTTF(copy, static_cast<int>(latin->size()), size, &config, glyphs.Data);
      config.MergeMode = true;
    }
    auto* copy = static_cast<char*>(IM_ALLOC(korean->size()));
    std::copy(korean->begin(), korean->end(), copy);
    config.FontDataOwnedByAtlas = true;
    ImFont* merged = io.Fonts->AddFontFromMemoryTTF(copy, static_cast<int>(korean->size()), size, &config, glyphs.Data);
    return font != nullptr ? font : merged;
  };
  // The body font comes first: it is ImGui's default font.
  fonts.body = add(sans, 15.5f, ranges.full, 0);
  fonts.heading = add(sans, 22.0f, ranges.full, 0);
  fonts.small = add(sans, 13.0f, ranges.fixed, 0);
  fonts.monospace = add(mono, 14.5f, ranges.fixed, 0);
  fonts.size12 = add(sans, 12.0f, ranges.fixed, 0);
  fonts.size11 = add(sans, 11.0f, ranges.fixed, 0);
  fonts.bold = add(sans, 15.5f, ranges.fixed, ImGuiFreeTypeBuilderFlags_Bold);
  io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  style::apply_style(ImGui::GetStyle());
  return fonts;
}

}  // namespace fonts
