// The real font setup on this machine's fonts: every character the program can print must be in
// the atlas of the font that prints it, or it shows as a box or "?".
#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <gtest/gtest.h>

#include <string>

#include "embedded.h"
#include "fonts.h"
#include "ui_text.h"
#include "utf8.h"

namespace {

class FontAtlas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    fonts = fonts::setup_fonts("no/such/font.ttf");
    unsigned char* pixels = nullptr;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  }
  static void TearDownTestSuite() { ImGui::DestroyContext(); }

  // Whether any installed font draws the character; what none draws cannot be asked of the atlas.
  static bool installed_font_draws(char32_t c) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts_found = FcFontList(nullptr, pattern, objects);
    const bool found = fonts_found != nullptr && fonts_found->nfont > 0;
    if (fonts_found != nullptr) FcFontSetDestroy(fonts_found);
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(set);
    FcPatternDestroy(pattern);
    return found;
  }

  // The characters of the text that the font lacks although an installed font has them, as text.
  static std::string missing(ImFont* font, const std::string& text) {
    std::string absent;
    for (const char32_t c : utf8::decode(text)) {
      if (c < 0x20 || c == 0x7F || c > 0xFFFF) continue;
      if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr && installed_font_draws(c)) utf8::append(absent, c);
    }
    return absent;
  }

  static inline Fonts fonts;
  static inline int width = 0;
  static inline int height = 0;
};

TEST_F(FontAtlas, KoreanFontWasFoundAndMerged) {
  ASSERT_NE(fonts.body, nullptr);
  EXPECT_NE(fonts.body, fonts.heading) << "a Korean font was expected on this machine (fonts-nanum)";
  EXPECT_EQ(missing(fonts.body, "가나다 힣 ㄱㅎ"), "");
  for (const char32_t c : {U'가', U'힣', U'♀', U'→'}) EXPECT_NE(fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
}

TEST_F(FontAtlas, BodyAndHeadingHoldEveryHangulSyllable) {
  std::string all;
  for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) utf8::append(all, c);
  EXPECT_EQ(missing(fonts.body, all), "");
  EXPECT_EQ(missing(fonts.heading, all), "");
}

TEST_F(FontAtlas, EveryPrintableCharacterIsInTheFontsThatPrintIt) {
  const std::string symbols = "—…●→·♀♂";
  const auto dictionary = embedded::ocr_dictionary();
  ASSERT_TRUE(dictionary.ok());
  const auto pokedex = embedded::pokedex_csv();
  ASSERT_TRUE(pokedex.ok());
  EXPECT_EQ(missing(fonts.body, symbols + *dictionary + ui_text::all_fixed_texts()), "");
  EXPECT_EQ(missing(fonts.heading, symbols + *dictionary), "");
  for (ImFont* small : {fonts.small, fonts.size12, fonts.size11, fonts.bold, fonts.monospace})
    EXPECT_EQ(missing(small, ui_text::all_fixed_texts() + *pokedex), "") << small->FontSize;
}

TEST_F(FontAtlas, AtlasStaysSmall) {
  // 40 MB as RGBA, which is how the renderer uploads it.
  EXPECT_LE(std::int64_t{width} * height * 4, std::int64_t{40} * 1000 * 1000) << width << "x" << height;
}

}  // namespace
