// The digit reader: reads the game's white hit-point numbers ("123/", "87%") by splitting the white
// pixels of a crop into glyphs that best match the built-in glyph templates. It never fails: a crop
// that does not read yields nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace digits {

// One glyph of the built-in strip: its character and its 30x48 picture.
struct GlyphTemplate {
  char character = 0;
  GrayBitmap image;
};

// The templates of "0123456789/%", cut once from the built-in strip; empty when the strip does not decode.
const std::vector<GlyphTemplate>& hp_glyph_templates();
// Cuts the twelve 30x48 cells of a glyph strip PNG; empty when it is no image.
std::vector<GlyphTemplate> glyph_templates_from_strip(std::span<const std::uint8_t> png);

// 255 where red, green and blue are each at least 191, else 0.
GrayBitmap white_mask(const RgbBitmap& crop);

// The glyph text of a crop: ASCII digits followed by at most one other template character.
std::optional<std::string> read_glyphs(const RgbBitmap& crop);
std::optional<std::string> read_glyphs(const RgbBitmap& crop, std::span<const GlyphTemplate> templates);

// The number whose digits are followed directly by `separator` ('/' or '%').
std::optional<std::uint32_t> read_number_before(const RgbBitmap& crop, char separator);
std::optional<std::uint32_t> read_number_before(const RgbBitmap& crop, char separator,
                                                std::span<const GlyphTemplate> templates);

// The leading digits of the glyph text, when there are any.
std::optional<std::string> leading_number_text(const RgbBitmap& crop);
std::optional<std::string> leading_number_text(const RgbBitmap& crop, std::span<const GlyphTemplate> templates);

// The leading number of the glyph text.
std::optional<std::uint32_t> read_leading_number(const RgbBitmap& crop);

// Steps of the reader, open for tests.

// The value of a run of ASCII digits; nothing when it is empty, holds another character or does not
// fit 32 bits (the reader's numbers are hit points, so a longer reading is a misread).
std::optional<std::uint32_t> number_from_digits(std::string_view digits);

// Rows [top, bottom] of the text: from the first to the last row with at least a quarter of the
// busiest row's white pixels. Nothing when the mask holds no white pixel.
struct TextBand {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  std::uint32_t height() const { return bottom - top + 1; }
  bool operator==(const TextBand&) const = default;
};
std::optional<TextBand> find_text_band(const GrayBitmap& mask);

// Columns [first, last] of a run of inked columns with at most one blank column inside.
struct ColumnGroup {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t width() const { return last - first + 1; }
  bool operator==(const ColumnGroup&) const = default;
};
// The groups of the band, specks narrower than max(3, band height / 4) left out.
std::vector<ColumnGroup> column_groups(const GrayBitmap& mask, const TextBand& band);

}  // namespace digits
