#include "digits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image.h"

namespace {

constexpr std::string_view kCharacters = "0123456789/%";

// ---- a fixture with templates that match exactly ----
//
// Each test glyph is a stripe pattern that is the same in every column: 8 bands, the top and bottom band
// white, 3 of the 6 middle bands white by the glyph's own code. Its template is the glyph rescaled to
// 30x48, so a glyph cut at its own columns matches its template, and two different glyphs are far apart.

constexpr std::uint32_t kGlyphHeight = 24;

// The first twelve 3-of-6 codes, framed by a white band on each side.
std::vector<std::vector<bool>> band_codes() {
  std::vector<std::vector<bool>> codes;
  for (int mask = 0; mask < 64 && codes.size() < kCharacters.size(); ++mask) {
    if (__builtin_popcount(static_cast<unsigned>(mask)) != 3) continue;
    std::vector<bool> bands = {true};
    for (int b = 0; b < 6; ++b) bands.push_back((mask >> b) & 1);
    bands.push_back(true);
    codes.push_back(bands);
  }
  return codes;
}

const std::vector<bool>& white_bands(std::size_t index) {
  static const std::vector<std::vector<bool>> codes = band_codes();
  return codes[index];
}

bool stripe_lit(char c, std::uint32_t row) { return white_bands(kCharacters.find(c))[row * 8 / kGlyphHeight]; }

std::uint32_t expected_width(char c, std::uint32_t height) {
  const double ratio = c == '%' ? 0.667 : c == '/' ? 0.33 : c == '1' ? 0.53 : 0.9;
  return static_cast<std::uint32_t>(std::round(ratio * height));
}

std::vector<digits::GlyphTemplate> stripe_templates() {
  std::vector<digits::GlyphTemplate> templates;
  for (char c : kCharacters) {
    GrayBitmap glyph(expected_width(c, kGlyphHeight), kGlyphHeight);
    for (std::uint32_t y = 0; y < glyph.height; ++y)
      for (std::uint32_t x = 0; x < glyph.width; ++x) glyph.at(x, y) = stripe_lit(c, y) ? 255 : 0;
    templates.push_back({c, image::resize_lanczos3(glyph, 30, 48)});
  }
  return templates;
}

constexpr std::uint8_t kBackground = 40;
constexpr std::uint32_t kBlockWidth = 22;  // a digit's width at 24 rows

// Draws glyphs left to right, `gap` blank columns apart; '#' is a white block as wide as a digit, '.' a
// white speck `speck` columns wide. `white` is the glyphs' colour.
RgbBitmap draw(std::string_view text, std::uint32_t gap = 1, std::uint32_t speck = 5,
               std::array<std::uint8_t, 3> white = {255, 255, 255}) {
  constexpr std::uint32_t kMargin = 4;
  const auto width_of = [&](char c) {
    return c == '#' ? kBlockWidth : c == '.' ? speck : expected_width(c, kGlyphHeight);
  };
  std::uint32_t width = 2 * kMargin;
  for (char c : text) width += width_of(c) + gap;
  RgbBitmap crop(width, kGlyphHeight + 2 * kMargin);
  std::fill(crop.pixels.begin(), crop.pixels.end(), kBackground);
  std::uint32_t x = kMargin;
  for (char c : text) {
    for (std::uint32_t y = 0; y < kGlyphHeight; ++y) {
      if (c != '#' && c != '.' && !stripe_lit(c, y)) continue;
      for (std::uint32_t dx = 0; dx < width_of(c); ++dx)
        std::copy(white.begin(), white.end(), crop.at(x + dx, kMargin + y));
    }
    x += width_of(c) + gap;
  }
  return crop;
}

class DigitReader : public ::testing::Test {
 protected:
  const std::vector<digits::GlyphTemplate> templates = stripe_templates();

  std::optional<std::string> read(const RgbBitmap& crop) const { return digits::read_glyphs(crop, templates); }
  std::optional<std::uint32_t> number_before(std::string_view text, char separator) const {
    return digits::read_number_before(draw(text), separator, templates);
  }
};

TEST_F(DigitReader, ReadsDigitsAndAtMostOneSignAfterThem) {
  struct Case {
    std::string_view drawn;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"123/", "123/"},     {"87%", "87%"},     {"1010", "1010"}, {"/45", "45"},  // a sign before any digit is dropped
      {"12/3", "12/"},                                                            // the sign ends the reading
      {"%/", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read(draw(c.drawn)), c.read) << c.drawn;
}

TEST_F(DigitReader, GroupsThatMatchNoGlyphAreSkippedBeforeTheNumberAndEndItAfter) {
  EXPECT_EQ(read(draw("#45/", 3)), "45/");
  EXPECT_EQ(read(draw("45#6/", 3)), "45");
  EXPECT_EQ(read(draw("#", 3)), std::nullopt);
}

TEST_F(DigitReader, SpecksNarrowerThanAQuarterOfTheBandAreIgnored) {
  // The band is 24 rows, so groups narrower than 6 columns are dropped; a kept speck is no glyph and
  // ends the number.
  EXPECT_EQ(read(draw("7.%", 3, 5)), "7%");
  EXPECT_EQ(read(draw("7.%", 3, 6)), "7");
}

TEST_F(DigitReader, OnlyPixelsWhiteInAllThreeChannelsCount) {
  EXPECT_EQ(read(draw("87%", 1, 5, {255, 255, 190})), std::nullopt);
  EXPECT_EQ(read(draw("87%", 1, 5, {191, 191, 191})), "87%");
}

TEST_F(DigitReader, AGlyphMayReachThreeColumnsPastItsGroup) {
  // The game's italic digits leave their last columns almost empty. A 0 (22 columns at 24 rows) whose
  // right columns hold no white still reads as 0: with 5 blank columns its group is 17 wide, and the
  // narrowest 0 tried (20 columns) ends exactly 3 columns past it.
  for (std::uint32_t blank : {3u, 5u}) {
    RgbBitmap crop = draw("0%");
    for (std::uint32_t y = 0; y < crop.height; ++y)
      for (std::uint32_t x = 4 + kBlockWidth - blank; x < 4 + kBlockWidth; ++x)
        std::fill_n(crop.at(x, y), 3, kBackground);
    EXPECT_EQ(read(crop), "0%") << blank << " blank columns";
  }
}

TEST(DigitSearch, EachGlyphCostsSoOneWideGlyphBeatsTwoThinOnes) {
  // Only 1 and 8 are white; a white block as wide as an 8 fits one 8 or two 1s equally well, and the 1s
  // are tried first. The fixed cost per glyph makes the single 8 win.
  std::vector<digits::GlyphTemplate> templates;
  for (char c : kCharacters) {
    GrayBitmap image(30, 48);
    if (c == '1' || c == '8') std::fill(image.pixels.begin(), image.pixels.end(), 255);
    templates.push_back({c, image});
  }
  EXPECT_EQ(digits::read_glyphs(draw("#"), templates), "8");
}

TEST_F(DigitReader, NothingReadsWithoutTemplates) { EXPECT_EQ(digits::read_glyphs(draw("87%"), {}), std::nullopt); }

TEST_F(DigitReader, NumberBeforeNeedsTheSeparatorRightAfterTheDigits) {
  EXPECT_EQ(number_before("123/", '/'), 123u);
  EXPECT_EQ(number_before("123", '/'), std::nullopt);
  EXPECT_EQ(number_before("123%", '/'), std::nullopt);
  EXPECT_EQ(number_before("87%", '%'), 87u);
  EXPECT_EQ(number_before("/", '/'), std::nullopt);
}

TEST_F(DigitReader, LeadingNumberTextIsTheDigitsBeforeAnySign) {
  EXPECT_EQ(digits::leading_number_text(draw("118"), templates), "118");
  EXPECT_EQ(digits::leading_number_text(draw("45%"), templates), "45");
  EXPECT_EQ(digits::leading_number_text(draw("%"), templates), std::nullopt);
}

// ---- the steps ----

TEST(DigitSteps, ANumberThatDoesNotFit32BitsIsRefused) {
  struct Case {
    std::string_view digits;
    std::optional<std::uint32_t> number;
  };
  const Case cases[] = {
      {"0", 0u},
      {"007", 7u},
      {"123", 123u},
      {"4294967295", 4294967295u},
      {"0004294967295", 4294967295u},  // leading zeros add nothing
      {"4294967296", std::nullopt},
      {"9999999999", std::nullopt},
      {"42949672950", std::nullopt},
      {"18446744073709551616", std::nullopt},  // past 64 bits too: no wrap back into range
      {"", std::nullopt},
      {"12/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(digits::number_from_digits(c.digits), c.number) << c.digits;
}

TEST(DigitSteps, WhiteMaskNeedsAllThreeChannelsAt191) {
  RgbBitmap crop(4, 1);
  const std::uint8_t pixels[] = {191, 191, 191, 190, 255, 255, 255, 190, 255, 255, 255, 255};
  std::copy(std::begin(pixels), std::end(pixels), crop.pixels.begin());
  EXPECT_EQ(digits::white_mask(crop).pixels, (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

GrayBitmap mask_with_rows(std::uint32_t height, std::vector<std::pair<std::uint32_t, std::uint32_t>> row_counts) {
  GrayBitmap mask(50, height);
  for (auto [row, count] : row_counts)
    for (std::uint32_t x = 0; x < count; ++x) mask.at(x, row) = 255;
  return mask;
}

TEST(DigitSteps, TheBandRunsBetweenRowsWithAQuarterOfTheBusiestRow) {
  struct Case {
    const char* what;
    GrayBitmap mask;
    std::optional<digits::TextBand> band;
  };
  const Case cases[] = {
      {"empty", mask_with_rows(20, {}), std::nullopt},
      {"rows in between need not count", mask_with_rows(30, {{5, 3}, {8, 12}, {9, 40}, {20, 10}, {25, 9}}),
       digits::TextBand{8, 20}},
      {"a busiest row of 3 makes every row count", mask_with_rows(30, {{12, 3}}), digits::TextBand{0, 29}},
  };
  for (const Case& c : cases) EXPECT_EQ(digits::find_text_band(c.mask), c.band) << c.what;
}

TEST(DigitSteps, OneBlankColumnKeepsAGroupTogetherTwoSplitIt) {
  GrayBitmap mask(80, 48);
  const auto ink = [&](std::uint32_t x0, std::uint32_t x1) {
    for (std::uint32_t x = x0; x < x1; ++x) mask.at(x, 20) = 255;
  };
  ink(0, 12);
  ink(13, 25);  // one blank column before: same group
  ink(27, 39);  // two blank columns before: new group
  ink(45, 56);  // 11 wide: below the 12 of a 48-row band
  ink(60, 72);
  EXPECT_EQ(digits::column_groups(mask, {0, 47}), (std::vector<digits::ColumnGroup>{{0, 24}, {27, 38}, {60, 71}}));
  // A band of 10 rows keeps groups from 3 columns (a quarter would be 2).
  GrayBitmap thin(20, 10);
  for (std::uint32_t x : {0u, 1u, 2u, 10u, 11u}) thin.at(x, 5) = 255;
  EXPECT_EQ(digits::column_groups(thin, {0, 9}), (std::vector<digits::ColumnGroup>{{0, 2}}));
}

// Band height limits, with templates that are all white so that any white block reads as "0".
TEST(DigitSteps, BandsOf10To200RowsAreRead) {
  std::vector<digits::GlyphTemplate> white;
  for (char c : kCharacters) {
    GrayBitmap image(30, 48);
    std::fill(image.pixels.begin(), image.pixels.end(), 255);
    white.push_back({c, image});
  }
  for (std::uint32_t height : {9u, 10u, 200u, 201u}) {
    RgbBitmap crop(expected_width('0', height) + 10, height + 4);
    for (std::uint32_t y = 2; y < height + 2; ++y)
      for (std::uint32_t x = 5; x < 5 + expected_width('0', height); ++x) std::fill_n(crop.at(x, y), 3, 255);
    const bool readable = height >= 10 && height <= 200;
    EXPECT_EQ(digits::read_glyphs(crop, white), readable ? std::optional<std::string>("0") : std::nullopt) << height;
  }
}

// ---- templates ----

// A gray strip whose cell i is filled with the value 10 * (i + 1).
RgbBitmap numbered_strip(std::uint32_t width) {
  RgbBitmap strip(width, 48);
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      std::fill_n(strip.at(x, y), 3, static_cast<std::uint8_t>(10 * (x / 30 + 1)));
  return strip;
}

TEST(DigitTemplates, CellsOf30x48AreCutInTheOrderOfTheCharacters) {
  auto png = image::encode_png(numbered_strip(360));
  ASSERT_TRUE(png.ok());
  const auto templates = digits::glyph_templates_from_strip(*png);
  ASSERT_EQ(templates.size(), 12u);
  for (std::size_t i = 0; i < templates.size(); ++i) {
    EXPECT_EQ(templates[i].character, kCharacters[i]);
    EXPECT_EQ(templates[i].image.width, 30u);
    EXPECT_EQ(templates[i].image.height, 48u);
    EXPECT_EQ(templates[i].image.pixels.front(), 10 * (i + 1));
    EXPECT_EQ(templates[i].image.pixels.back(), 10 * (i + 1));
  }
}

TEST(DigitTemplates, ColourStripsBecomeGrayAndShortStripsGiveSmallerCells) {
  RgbBitmap colour(100, 40);
  for (std::size_t i = 0; i < colour.pixels.size(); i += 3) {
    colour.pixels[i] = 200;
    colour.pixels[i + 1] = 100;
    colour.pixels[i + 2] = 50;
  }
  auto png = image::encode_png(colour);
  ASSERT_TRUE(png.ok());
  const auto templates = digits::glyph_templates_from_strip(*png);
  ASSERT_EQ(templates.size(), 12u);
  EXPECT_EQ(templates[0].image.pixels.front(), image::luma(200, 100, 50));
  EXPECT_EQ(templates[2].image.width, 30u);
  EXPECT_EQ(templates[3].image.width, 10u);
  EXPECT_EQ(templates[4].image.width, 0u);
  EXPECT_EQ(templates[3].image.height, 40u);
}

TEST(DigitTemplates, AStripThatIsNoImageGivesNoTemplates) {
  const std::vector<std::uint8_t> garbage = {0x89, 'P', 'N', 'G', 0, 1, 2};
  EXPECT_TRUE(digits::glyph_templates_from_strip(garbage).empty());
}

TEST(DigitTemplates, TheBuiltInStripGivesTwelveTemplates) {
  const auto& templates = digits::hp_glyph_templates();
  ASSERT_EQ(templates.size(), 12u);
  for (std::size_t i = 0; i < templates.size(); ++i) {
    EXPECT_EQ(templates[i].character, kCharacters[i]);
    EXPECT_EQ(templates[i].image.width, 30u);
    EXPECT_EQ(templates[i].image.height, 48u);
  }
  EXPECT_EQ(&templates, &digits::hp_glyph_templates());
}

}  // namespace
