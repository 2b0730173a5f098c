#include "fonts.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "embedded.h"
#include "style.h"
#include "ui_text.h"
#include "utf8.h"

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

struct FcCharSetDeleter {
  void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};
using FcCharSetPtr = std::unique_ptr<FcCharSet, FcCharSetDeleter>;
struct FcFontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// Glyph ranges stay alive until the atlas is built; ImGui keeps only pointers.
struct GlyphRanges {
  ImVector<ImWchar> full;      // every Hangul syllable and jamo plus every printed symbol
  ImVector<ImWchar> fixed;     // the program's own texts, Pokémon names and ASCII
  ImVector<ImWchar> fallback;  // what neither the Latin nor the Korean font has
};

// The characters of a font file, as fontconfig reads them.
FcCharSetPtr charset_of(const std::filesystem::path& path) {
  int count = 0;
  FcPatternPtr pattern(FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count));
  FcCharSet* set = nullptr;
  if (!pattern || FcPatternGetCharSet(pattern.get(), FC_CHARSET, 0, &set) != FcResultMatch) return nullptr;
  return FcCharSetPtr(FcCharSetCopy(set));
}

// A font that draws the most of the missing characters, and which of them it draws.
struct Fallback {
  std::filesystem::path path;
  int face = 0;
  std::vector<char32_t> drawn;
};
std::optional<Fallback> best_fallback(const std::vector<char32_t>& missing) {
  FcCharSetPtr wanted(FcCharSetCreate());
  for (const char32_t c : missing) FcCharSetAddChar(wanted.get(), c);
  FcPatternPtr pattern(FcPatternCreate());
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FcFontSetDeleter> sorted(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return std::nullopt;
  std::optional<Fallback> best;
  for (int i = 0; i < sorted->nfont && i < 40; ++i) {
    FcCharSet* set = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &set) != FcResultMatch ||
        FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
      continue;
    int face = 0;
    FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &face);
    std::vector<char32_t> drawn;
    for (const char32_t c : missing)
      if (FcCharSetHasChar(set, c)) drawn.push_back(c);
    if (!drawn.empty() && (!best || drawn.size() > best->drawn.size()))
      best = Fallback{std::filesystem::path(reinterpret_cast<const char*>(file)), face, std::move(drawn)};
  }
  return best;
}

void add_text(ImFontGlyphRangesBuilder& builder, const std::string& text) { builder.AddText(text.c_str(), text.c_str() + text.size()); }

// What the small fonts print: the program's own texts and Pokémon names.
void add_fixed_texts(ImFontGlyphRangesBuilder& builder) {
  static const ImWchar kBasic[] = {0x0020, 0x00FF, 0};
  builder.AddRanges(kBasic);
  add_text(builder, ui_text::all_fixed_texts());
  if (auto pokedex = embedded::pokedex_csv()) add_text(builder, *pokedex);
}

// Fills the ranges in place: ImVector's copy would hand memcpy a null pointer when empty.
void build_ranges(GlyphRanges& ranges) {
  ranges.full.clear();
  ranges.fixed.clear();
  ranges.fallback.clear();
  ImFontGlyphRangesBuilder fixed;
  add_fixed_texts(fixed);
  fixed.BuildRanges(&ranges.fixed);

  ImFontGlyphRangesBuilder full;
  add_fixed_texts(full);
  // The dictionary's characters: everything the text reader can put into a message line.
  if (auto dictionary = embedded::ocr_dictionary()) add_text(full, *dictionary);
  static const ImWchar kHangul[] = {0x1100, 0x11FF, 0x3130, 0x318F, 0xAC00, 0xD7A3, 0};
  full.AddRanges(kHangul);
  full.BuildRanges(&ranges.full);
}

}  // namespace

std::vector<char32_t> printed_characters() {
  std::string text = ui_text::all_fixed_texts();
  if (auto dictionary = embedded::ocr_dictionary()) text += *dictionary;
  if (auto pokedex = embedded::pokedex_csv()) text += *pokedex;
  std::vector<char32_t> characters;
  for (const char32_t c : utf8::decode(text))
    if (c >= 0x20 && c <= 0xFFFF) characters.push_back(c);  // ImGui here holds 16-bit characters
  std::sort(characters.begin(), characters.end());
  characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
  return characters;
}

std::vector<std::filesystem::path> korean_candidates(const std::filesystem::path& bundled_font) {
  std::vector<std::filesystem::path> paths = {bundled_font};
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
  build_ranges(ranges);

  std::optional<std::vector<char>> korean;
  std::filesystem::path korean_path;
  for (const auto& candidate : korean_candidates(bundled_font)) {
    korean = read_whole(candidate);
    korean_path = candidate;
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

  const auto sans_path = fontconfig_match("DejaVu Sans", "");
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // Characters that neither font draws (old Hangul jamo of the dictionary, for one) come from the
  // installed font that draws most of them, merged into the fonts that print read text.
  std::optional<std::vector<char>> fallback;
  int fallback_face = 0;
  {
    std::vector<char32_t> missing;
    const FcCharSetPtr latin_set = sans_path ? charset_of(*sans_path) : nullptr;
    const FcCharSetPtr korean_set = charset_of(korean_path);
    for (const char32_t c : printed_characters()) {
      const bool drawn = (latin_set && FcCharSetHasChar(latin_set.get(), c)) || (korean_set && FcCharSetHasChar(korean_set.get(), c));
      if (!drawn) missing.push_back(c);
    }
    if (auto best = missing.empty() ? std::nullopt : best_fallback(missing)) {
      fallback = read_whole(best->path);
      fallback_face = best->face;
      ImFontGlyphRangesBuilder builder;
      for (const char32_t c : best->drawn) builder.AddChar(static_cast<ImWchar>(c));
      builder.BuildRanges(&ranges.fallback);
    }
  }
  // One sample per pixel: oversampling multiplies the atlas and FreeType hints the glyphs anyway.
  const auto sans = read_whole(sans_path.value_or(""));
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
    if (&glyphs == &ranges.full && fallback && !ranges.fallback.empty()) {
      auto* extra = static_cast<char*>(IM_ALLOC(fallback->size()));
      std::copy(fallback->begin(), fallback->end(), extra);
      config.MergeMode = true;
      config.FontNo = fallback_face;
      io.Fonts->AddFontFromMemoryTTF(extra, static_cast<int>(fallback->size()), size, &config, ranges.fallback.Data);
    }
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
