// The three built-in template strips: each unpacks, is a PNG of the size and pixel form the
// readers cut their cells from, and holds cells that a nearest-template search can tell apart.
#include "embedded.h"
#include "image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

// The colour type also picks the decoder in cells_of, and with it one or three bytes per pixel.
struct StripCase {
  const char* label;
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t png_colour_type;  // 0 gray, 2 RGB
  std::uint32_t cell_width;
};

// Each width is a whole number of cells: 360 / 30 = 12, 300 / 60 = 5, 874 / 46 = 19. The entry for
// hp_digits.gz must stay first, because a later test takes kStrips[0].
const StripCase kStrips[] = {
    {"hp_digits.gz", 360, 48, 0, 30},
    {"order_digits.gz", 300, 114, 2, 60},
    {"type_icons.gz", 874, 46, 2, 46},
};

// A failure is recorded without ending the test and gives an empty vector, so callers must check
// the size before indexing.
std::vector<std::uint8_t> unpack(const char* label) {
  const auto packed = embedded::compressed(label);
  EXPECT_TRUE(packed.has_value()) << label << " is not in the asset table";
  if (!packed) return {};
  auto bytes = embedded::gunzip(*packed, label);
  EXPECT_TRUE(bytes.ok()) << label << ": " << (bytes.ok() ? "" : bytes.error().whole_chain());
  return bytes.ok() ? std::move(bytes).value() : std::vector<std::uint8_t>{};
}

// PNG stores integers with the highest byte first: 0, 0, 1, 104 gives 256 + 104 = 360. The range
// is not checked, so b must hold at least at + 4 bytes.
std::uint32_t big_endian(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// One cell of a decoded strip as raw bytes, `channels` bytes per pixel.
std::vector<std::uint8_t> cell(const std::vector<std::uint8_t>& pixels, std::uint32_t strip_width,
                               std::uint32_t height, std::uint32_t x0, std::uint32_t cell_width, int channels) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto pixel_bytes = static_cast<std::size_t>(channels);
    // With 60-pixel cells in a 300-pixel RGB strip, row 1 of the second cell starts at byte (300 +
    // 60) * 3 = 1080 and takes 180 bytes. A cell reaching past the strip's width would run into
    // the next row.
    const auto first = pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * strip_width + x0) * pixel_bytes);
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(std::size_t{cell_width} * pixel_bytes));
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> cells_of(const StripCase& strip, const std::vector<std::uint8_t>& png) {
  std::vector<std::vector<std::uint8_t>> cells;
  if (strip.png_colour_type == 0) {
    auto gray = image::decode_png_gray(png);
    // A failed decode gives no cells, which the count checks in the tests then report.
    if (!gray.ok()) return cells;
    for (std::uint32_t x = 0; x < gray->width; x += strip.cell_width)
      cells.push_back(cell(gray->pixels, gray->width, gray->height, x, strip.cell_width, 1));
  } else {
    auto rgb = image::decode_png_rgb(png);
    if (!rgb.ok()) return cells;
    for (std::uint32_t x = 0; x < rgb->width; x += strip.cell_width)
      cells.push_back(cell(rgb->pixels, rgb->width, rgb->height, x, strip.cell_width, 3));
  }
  return cells;
}

TEST(Strips, UnpackToPngsOfTheirSizeAndPixelForm) {
  for (const StripCase& strip : kStrips) {
    SCOPED_TRACE(strip.label);
    const auto png = unpack(strip.label);
    // Byte 25 is the last one read directly below, so a shorter or empty result has to end the
    // test here.
    ASSERT_GE(png.size(), 26u);
    // The signature takes 8 bytes and the first chunk's length and name 8 more, so the width
    // starts at byte 16.
    EXPECT_EQ(big_endian(png, 16), strip.width);
    EXPECT_EQ(big_endian(png, 20), strip.height);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], strip.png_colour_type) << "colour type";

    if (strip.png_colour_type == 0) {
      auto gray = image::decode_png_gray(png);
      ASSERT_TRUE(gray.ok()) << gray.error().whole_chain();
      EXPECT_EQ(gray->width, strip.width);
      EXPECT_EQ(gray->height, strip.height);
    } else {
      auto rgb = image::decode_png_rgb(png);
      ASSERT_TRUE(rgb.ok()) << rgb.error().whole_chain();
      EXPECT_EQ(rgb->width, strip.width);
      EXPECT_EQ(rgb->height, strip.height);
    }
  }
}

TEST(Strips, CellsAreDistinctSoTheNearestTemplateIsUnambiguous) {
  for (const StripCase& strip : kStrips) {
    SCOPED_TRACE(strip.label);
    const auto cells = cells_of(strip, unpack(strip.label));
    ASSERT_EQ(cells.size(), strip.width / strip.cell_width);
    // Each pair is compared once. Two equal cells would be equally near to any picture.
    for (std::size_t i = 0; i < cells.size(); ++i)
      for (std::size_t j = i + 1; j < cells.size(); ++j) EXPECT_NE(cells[i], cells[j]) << "cells " << i << " and " << j;
  }
}

TEST(Strips, HpGlyphsAreWhiteOnBlack) {
  const auto cells = cells_of(kStrips[0], unpack("hp_digits.gz"));
  ASSERT_EQ(cells.size(), 12u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::size_t white = 0, black = 0;
    for (std::uint8_t v : cells[i]) {
      // Values between 0 and 255 count as neither, so soft edges are allowed.
      white += v == 255;
      black += v == 0;
    }
    EXPECT_GT(white, 0u) << "cell " << i;
    EXPECT_GT(black, 0u) << "cell " << i;
  }
}

}  // namespace
