#include "image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>

namespace image {

GrayBitmap to_gray(const RgbBitmap& rgb) {
  GrayBitmap gray(rgb.width, rgb.height);
  for (std::size_t i = 0; i < gray.pixels.size(); ++i) {
    const std::uint8_t* p = &rgb.pixels[i * 3];
    gray.pixels[i] = luma(p[0], p[1], p[2]);
  }
  return gray;
}

namespace {

// ---- PNG ----

struct PngSource {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

struct PngFailure {
  std::string message;
};

void on_png_error(png_structp png, png_const_charp message) {
  static_cast<PngFailure*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->offset + length > source->bytes.size()) png_error(png, "PNG data ends early");
  std::memcpy(out, source->bytes.data() + source->offset, length);
  source->offset += length;
}

// Decoded pixels with 1 to 4 channels of 8 bits.
struct RawImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
};

Result<RawImage> decode_png_raw(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return Error("not a PNG image");
  PngFailure failure;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  if (!png) return Error("PNG decoder could not start");
  png_infop info = png_create_info_struct(png);
  RawImage raw;
  std::vector<png_bytep> rows;
  PngSource source{bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Error("PNG decoding failed: " + failure.message);
  }
  png_set_read_fn(png, &source, read_from_memory);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_packing(png);
  png_read_update_info(png, info);
  raw.width = png_get_image_width(png, info);
  raw.height = png_get_image_height(png, info);
  raw.channels = png_get_channels(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  raw.pixels.resize(stride * raw.height);
  rows.resize(raw.height);
  for (std::uint32_t y = 0; y < raw.height; ++y) rows[y] = raw.pixels.data() + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return raw;
}

void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void flush_nothing(png_structp) {}

// ---- resampling ----

using Kernel = float (*)(float);

float triangle_kernel(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? 1.0f - a : 0.0f;
}

float sinc(float t) {
  if (t == 0.0f) return 1.0f;
  const float a = t * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}

float lanczos3_kernel(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

struct Filter {
  Kernel kernel;
  float support;
};
constexpr Filter kTriangle{triangle_kernel, 1.0f};
constexpr Filter kLanczos3{lanczos3_kernel, 3.0f};

// Weights of the source samples that make up each output sample along one axis.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> taps_for(std::uint32_t source, std::uint32_t target, const Filter& filter) {
  std::vector<Taps> all(target);
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float support = filter.support * sratio;
  for (std::uint32_t out = 0; out < target; ++out) {
    const float centre = (static_cast<float>(out) + 0.5f) * ratio;
    const std::int64_t left = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0,
                                                       std::int64_t{source} - 1);
    const std::int64_t right = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)),
                                                        left + 1, std::int64_t{source});
    Taps& taps = all[out];
    taps.first = static_cast<std::uint32_t>(left);
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      const float w = filter.kernel((static_cast<float>(i) - (centre - 0.5f)) / sratio);
      taps.weights.push_back(w);
      sum += w;
    }
    if (sum != 0.0f)
      for (float& w : taps.weights) w /= sum;
  }
  return all;
}

std::uint8_t round_clamped(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<std::uint8_t>(std::round(v));
}

std::vector<std::uint8_t> resample(const std::vector<std::uint8_t>& src, std::uint32_t width, std::uint32_t height,
                                   int channels, std::uint32_t new_width, std::uint32_t new_height,
                                   const Filter& filter) {
  const std::size_t ch = static_cast<std::size_t>(channels);
  if (width == new_width && height == new_height) return src;
  std::vector<std::uint8_t> out(std::size_t{new_width} * new_height * ch, 0);
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return out;

  std::vector<float> column(std::size_t{width} * new_height * ch, 0.0f);
  const auto row_taps = taps_for(height, new_height, filter);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const Taps& t = row_taps[y];
    float* row = &column[std::size_t{y} * width * ch];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const std::uint8_t* source = &src[(std::size_t{t.first} + k) * width * ch];
      const float w = t.weights[k];
      for (std::size_t i = 0; i < std::size_t{width} * ch; ++i) row[i] += static_cast<float>(source[i]) * w;
    }
  }
  const auto taps = taps_for(width, new_width, filter);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const float* row = &column[std::size_t{y} * width * ch];
    std::uint8_t* target = &out[std::size_t{y} * new_width * ch];
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const Taps& t = taps[x];
      for (std::size_t c = 0; c < ch; ++c) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < t.weights.size(); ++k) sum += row[(t.first + k) * ch + c] * t.weights[k];
        target[x * ch + c] = round_clamped(sum);
      }
    }
  }
  return out;
}

template <typename Bitmap>
Bitmap resize_with(const Bitmap& src, std::uint32_t width, std::uint32_t height, int channels, const Filter& f) {
  Bitmap out;
  out.width = width;
  out.height = height;
  out.pixels = resample(src.pixels, src.width, src.height, channels, width, height, f);
  return out;
}

}  // namespace

Result<RgbBitmap> decode_png_rgb(std::span<const std::uint8_t> bytes) {
  auto raw = decode_png_raw(bytes);
  if (!raw) return std::move(raw).error();
  RgbBitmap rgb(raw->width, raw->height);
  const std::size_t n = std::size_t{raw->width} * raw->height;
  const int ch = raw->channels;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &raw->pixels[i * ch];
    std::uint8_t* q = &rgb.pixels[i * 3];
    if (ch >= 3) {
      q[0] = p[0]; q[1] = p[1]; q[2] = p[2];
    } else {
      q[0] = q[1] = q[2] = p[0];
    }
  }
  return rgb;
}

Result<GrayBitmap> decode_png_gray(std::span<const std::uint8_t> bytes) {
  auto raw = decode_png_raw(bytes);
  if (!raw) return std::move(raw).error();
  GrayBitmap gray(raw->width, raw->height);
  const int ch = raw->channels;
  for (std::size_t i = 0; i < gray.pixels.size(); ++i) {
    const std::uint8_t* p = &raw->pixels[i * ch];
    gray.pixels[i] = ch >= 3 ? luma(p[0], p[1], p[2]) : p[0];
  }
  return gray;
}

Result<std::vector<std::uint8_t>> encode_png(const RgbBitmap& rgb) {
  if (rgb.width == 0 || rgb.height == 0) return Error("cannot encode an empty image as PNG");
  if (rgb.pixels.size() != std::size_t{rgb.width} * rgb.height * 3)
    return Error("image buffer does not match its size");
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  if (!png) return Error("PNG encoder could not start");
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> out;
  std::vector<png_const_bytep> rows(rgb.height);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Error("PNG encoding failed: " + failure.message);
  }
  png_set_write_fn(png, &out, write_to_vector, flush_nothing);
  png_set_IHDR(png, info, rgb.width, rgb.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < rgb.height; ++y) rows[y] = rgb.at(0, y);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Result<void> write_png_file(const std::string& path, const RgbBitmap& rgb) {
  auto bytes = encode_png(rgb);
  if (!bytes) return std::move(bytes).error();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return Error(path + ": " + std::strerror(errno));
  file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  file.close();
  if (!file) return Error(path + ": write failed");
  return {};
}

RgbBitmap resize_triangle(const RgbBitmap& src, std::uint32_t width, std::uint32_t height) {
  return resize_with(src, width, height, 3, kTriangle);
}
RgbBitmap resize_lanczos3(const RgbBitmap& src, std::uint32_t width, std::uint32_t height) {
  return resize_with(src, width, height, 3, kLanczos3);
}
GrayBitmap resize_lanczos3(const GrayBitmap& src, std::uint32_t width, std::uint32_t height) {
  return resize_with(src, width, height, 1, kLanczos3);
}
GrayBitmap resize_triangle(const GrayBitmap& src, std::uint32_t width, std::uint32_t height) {
  return resize_with(src, width, height, 1, kTriangle);
}

}  // namespace image
