// Bitmaps, the gray conversion, PNG decoding and encoding, and the two resampling filters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "error.h"

// 8-bit packed RGB, rows top to bottom.
struct RgbBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3

  RgbBitmap() = default;
  RgbBitmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 3, 0) {}
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &pixels[(std::size_t{y} * width + x) * 3]; }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &pixels[(std::size_t{y} * width + x) * 3]; }
  bool operator==(const RgbBitmap&) const = default;
};

// 8-bit gray, rows top to bottom.
struct GrayBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height

  GrayBitmap() = default;
  GrayBitmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h, 0) {}
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
  std::uint8_t& at(std::uint32_t x, std::uint32_t y) { return pixels[std::size_t{y} * width + x]; }
  bool operator==(const GrayBitmap&) const = default;
};

namespace image {

// Rec. 709 luma in integer arithmetic, truncated.
inline std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((1063u * r + 3576u * g + 361u * b) / 5000u);
}
GrayBitmap to_gray(const RgbBitmap& rgb);

// The part of the rectangle at (x, y) of the given size that lies inside the bitmap (smaller, or
// empty, where the rectangle reaches past its edges).
RgbBitmap crop_inside(const RgbBitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height);
GrayBitmap crop_inside(const GrayBitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                       std::uint32_t height);
// The rectangle at its full size; pixels beyond the bitmap are black, so nothing is read outside it.
RgbBitmap crop_padded(const RgbBitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height);

// Decodes PNG bytes of any colour type; alpha is dropped, colour becomes gray by the luma formula.
Result<RgbBitmap> decode_png_rgb(std::span<const std::uint8_t> bytes);
Result<GrayBitmap> decode_png_gray(std::span<const std::uint8_t> bytes);

// An 8-bit RGB PNG; fails on an empty bitmap or one whose buffer does not match its size.
Result<std::vector<std::uint8_t>> encode_png(const RgbBitmap& rgb);
// Encodes and writes the file (created or truncated); the error is the encoder's or the system's.
Result<void> write_png_file(const std::filesystem::path& path, const RgbBitmap& rgb);

// Separable resampling as the screen readers expect it: vertical pass first with float intermediates,
// then horizontal, each output rounded and clamped. The support widens by the scale factor when shrinking.
// A bitmap already at the target size comes back unchanged; an empty one gives a bitmap of zeros.
// Weights of the source samples that make up one output sample along one axis: samples first,
// first + 1, … with these weights.
struct ResampleTaps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};
// The taps that resize_triangle uses to take an axis of `source` samples to `target`.
std::vector<ResampleTaps> triangle_taps(std::uint32_t source, std::uint32_t target);

RgbBitmap resize_triangle(const RgbBitmap& src, std::uint32_t width, std::uint32_t height);
RgbBitmap resize_lanczos3(const RgbBitmap& src, std::uint32_t width, std::uint32_t height);
GrayBitmap resize_lanczos3(const GrayBitmap& src, std::uint32_t width, std::uint32_t height);
GrayBitmap resize_triangle(const GrayBitmap& src, std::uint32_t width, std::uint32_t height);

}  // namespace image
