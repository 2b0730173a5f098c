/*
 * Converts, crops, decodes, encodes and resizes 8-bit bitmaps. PNG input goes through one raw
 * decoder that keeps the file's own channels, and the RGB and gray decoders convert from its
 * buffer. A resize computes weights for each axis, mixes whole source rows into float rows, then
 * mixes along those rows and rounds to bytes. The float rows and the cache of weights are
 * thread-local, so resizes on different threads share no changing state.
 */
#include "image.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "file_io.h"

namespace image {

GrayBitmap to_gray(const RgbBitmap& rgb) {
  GrayBitmap gray(rgb.width, rgb.height);
  for (std::size_t i = 0; i < gray.pixels.size(); ++i) {
    const std::uint8_t* p = &rgb.pixels[i * 3];
    // The weights add up to the divisor 5000, so white stays at 255. Pure red gives 1063 * 255 /
    // 5000 = 54.2, stored as 54.
    gray.pixels[i] = luma(p[0], p[1], p[2]);
  }
  return gray;
}

namespace {

// Copies the part of the rectangle inside `image` into `out` at its top-left corner.
template <typename Bitmap>
void copy_inside(const Bitmap& image, std::uint32_t x, std::uint32_t y, std::size_t channels, Bitmap& out) {
  // Clamping the corner first keeps the unsigned subtractions below from wrapping: x = 120 in an
  // image 100 wide gives x0 = 100 and zero columns.
  const std::uint32_t x0 = std::min(x, image.width);
  const std::uint32_t y0 = std::min(y, image.height);
  const std::uint32_t columns = std::min(out.width, image.width - x0);
  const std::uint32_t rows = std::min(out.height, image.height - y0);
  if (columns == 0) return;  // nothing to copy, and no pixel to point at
  // y0 + row stays below the image height, so the 32-bit sum cannot wrap; the products are widened
  // because a byte offset may need more than 32 bits.
  for (std::uint32_t row = 0; row < rows; ++row)
    std::copy_n(&image.pixels[(std::size_t{y0 + row} * image.width + x0) * channels], std::size_t{columns} * channels,
                &out.pixels[std::size_t{row} * out.width * channels]);
}

template <typename Bitmap>
Bitmap crop_inside_of(const Bitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                      std::size_t channels) {
  // The result is cut to what exists: 50 columns asked for at x = 80 of a 100-wide image give 20.
  // With the size already reduced, copy_inside fills the whole result.
  const std::uint32_t x0 = std::min(x, image.width);
  const std::uint32_t y0 = std::min(y, image.height);
  Bitmap out(std::min(width, image.width - x0), std::min(height, image.height - y0));
  copy_inside(image, x0, y0, channels, out);
  return out;
}

// ---- PNG ----

// libpng's simplified interface keeps its error jumps inside the library; the control structure is
// released by its owner on every path.
struct PngImage {
  // libpng expects a cleared structure with its version set before a read or write begins.
  // Clearing also makes the control pointer null, so freeing an image that was never begun does
  // nothing.
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  // A copy would hold the same control pointer, and both destructors would free it.
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  ~PngImage() { png_image_free(&image); }
  std::string message() const { return image.message; }
};

// Decoded pixels with 1 to 4 channels of 8 bits.
struct RawImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t channels = 0;
  // Rows are packed without padding: width * height * channels bytes.
  std::vector<std::uint8_t> pixels;
};

Result<RawImage> decode_png_raw(std::span<const std::uint8_t> bytes) {
  // The size test comes first because the signature comparison reads eight bytes.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return Error("not a PNG image");
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
    return Error("PNG decoding failed: " + png.message());
  // The file's own channels, 8 bits each: palettes are expanded, alpha is kept for the caller to drop.
  const bool colour = (png.image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  const bool alpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Each of the four formats is plain 8-bit, so 16-bit and palette files are converted while they
  // are read. A palette file with transparency becomes RGBA, four bytes per pixel.
  png.image.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  RawImage raw;
  raw.width = png.image.width;
  raw.height = png.image.height;
  raw.channels = PNG_IMAGE_PIXEL_CHANNELS(png.image.format);
  // The buffer size and the channel count both derive from the format, so they must be computed
  // after it is set.
  raw.pixels.resize(PNG_IMAGE_SIZE(png.image));
  // No background colour is needed because alpha is kept rather than blended away. A row stride of
  // 0 asks for packed rows.
  if (!png_image_finish_read(&png.image, nullptr, raw.pixels.data(), 0, nullptr))
    return Error("PNG decoding failed: " + png.message());
  return raw;
}

// ---- resampling ----

using Kernel = float (*)(float);

float triangle_kernel(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? 1.0f - a : 0.0f;
}

float sinc(float t) {
  // sin(0) / 0 would be NaN, so the limit value is returned directly.
  if (t == 0.0f) return 1.0f;
  const float a = t * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}

float lanczos3_kernel(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

struct Filter {
  // The pointer is also the filter's identity in the cache of taps, so a kernel must always go
  // with the same support.
  Kernel kernel;
  float support;
};
constexpr Filter kTriangle{triangle_kernel, 1.0f};
constexpr Filter kLanczos3{lanczos3_kernel, 3.0f};

using Taps = ResampleTaps;

std::vector<Taps> taps_for(std::uint32_t source, std::uint32_t target, const Filter& filter) {
  // `source` must be at least 1, or the clamp bounds below cross. Shrinking 4 samples to 2 with
  // the triangle gives support 2; output 0 has its centre at 1 and takes samples 0 to 2 with 0.75,
  // 0.75 and 0.25, divided by 1.75.
  std::vector<Taps> all(target);
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float support = filter.support * sratio;
  for (std::uint32_t out = 0; out < target; ++out) {
    // Source sample i is centred at i + 0.5, hence the 0.5 taken off again when the kernel
    // distance is computed.
    const float centre = (static_cast<float>(out) + 0.5f) * ratio;
    const std::int64_t left = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0,
                                                       std::int64_t{source} - 1);
    // The lower bound left + 1 guarantees at least one tap, and the upper bound keeps first +
    // count within the source.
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
    // Dividing by the sum keeps a flat area at its level, also at the borders, where part of the
    // window is cut off.
    if (sum != 0.0f)
      for (float& w : taps.weights) w /= sum;
  }
  return all;
}

std::uint8_t round_clamped(float v) {
  // Written as a negation so that NaN also ends here; converting NaN or an out-of-range float to a
  // byte is undefined.
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  return static_cast<std::uint8_t>(std::round(v));
}

// The taps of the last axes resampled on this thread. The readers resize the same crop sizes on every
// pass (the digit reader some thirty glyph widths), and the Lanczos weights take a sine per tap.
const std::vector<Taps>& cached_taps(std::uint32_t source, std::uint32_t target, const Filter& filter) {
  struct Entry {
    std::uint32_t source;
    std::uint32_t target;
    Kernel kernel;
    std::vector<Taps> taps;
  };
  constexpr std::size_t kKept = 64;
  // The returned reference points into this vector, so it holds only until the next call that
  // misses: the erase and the push_back can both move or destroy entries.
  thread_local std::vector<Entry> cache;
  for (const Entry& entry : cache)
    if (entry.source == source && entry.target == target && entry.kernel == filter.kernel) return entry.taps;
  // The oldest insertion goes, however recently it was used, since a hit does not move an entry.
  if (cache.size() >= kKept) cache.erase(cache.begin());
  cache.push_back({source, target, filter.kernel, taps_for(source, target, filter)});
  return cache.back().taps;
}

template <std::size_t Channels>
void resample_rows(const std::vector<float>& column, std::uint32_t width, std::uint32_t new_width,
                   std::uint32_t new_height, const std::vector<Taps>& taps, std::uint8_t* out) {
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const float* row = &column[std::size_t{y} * width * Channels];
    std::uint8_t* target = &out[std::size_t{y} * new_width * Channels];
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const Taps& t = taps[x];
      // The taps were built for `width` source samples, so the whole window lies inside this row.
      const float* first = row + std::size_t{t.first} * Channels;
      std::array<float, Channels> sums{};
      for (std::size_t k = 0; k < t.weights.size(); ++k)
        for (std::size_t c = 0; c < Channels; ++c) sums[c] += first[k * Channels + c] * t.weights[k];
      for (std::size_t c = 0; c < Channels; ++c) target[x * Channels + c] = round_clamped(sums[c]);
    }
  }
}

std::vector<std::uint8_t> resample(const std::vector<std::uint8_t>& src, std::uint32_t width, std::uint32_t height,
                                   int channels, std::uint32_t new_width, std::uint32_t new_height,
                                   const Filter& filter) {
  const std::size_t ch = static_cast<std::size_t>(channels);
  // This shortcut skips the filter entirely.
  if (width == new_width && height == new_height) return src;
  std::vector<std::uint8_t> out(std::size_t{new_width} * new_height * ch, 0);
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return out;

  // The intermediate rows stay allocated between calls on the same thread.
  thread_local std::vector<float> column;
  // The zeros matter, since the vertical pass adds into these rows.
  column.assign(std::size_t{width} * new_height * ch, 0.0f);
  const auto& row_taps = cached_taps(height, new_height, filter);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const Taps& t = row_taps[y];
    float* row = &column[std::size_t{y} * width * ch];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      // Whole source rows are scaled and added one after another, so memory is read in order
      // instead of column by column.
      const std::uint8_t* source = &src[(std::size_t{t.first} + k) * width * ch];
      const float w = t.weights[k];
      for (std::size_t i = 0; i < std::size_t{width} * ch; ++i) row[i] += static_cast<float>(source[i]) * w;
    }
  }
  // Fetched only now that the vertical pass has finished with `row_taps`, which this call may
  // invalidate.
  const auto& taps = cached_taps(width, new_width, filter);
  // Anything but 3 is handled as one channel; the callers pass 3 for RGB and 1 for gray.
  if (ch == 3)
    resample_rows<3>(column, width, new_width, new_height, taps, out.data());
  else
    resample_rows<1>(column, width, new_width, new_height, taps, out.data());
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

std::vector<ResampleTaps> triangle_taps(std::uint32_t source, std::uint32_t target) {
  // Computed afresh, so the caller owns the result and no later resize can invalidate it.
  return taps_for(source, target, kTriangle);
}

RgbBitmap crop_inside(const RgbBitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height) {
  return crop_inside_of(image, x, y, width, height, 3);
}

GrayBitmap crop_inside(const GrayBitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                       std::uint32_t height) {
  return crop_inside_of(image, x, y, width, height, 1);
}

RgbBitmap crop_padded(const RgbBitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height) {
  // The constructor fills with zeros, and what copy_inside leaves untouched stays black: 60
  // columns asked for at x = 1900 of a 1920-wide frame are 20 copied and 40 black.
  RgbBitmap out(width, height);
  copy_inside(image, x, y, 3, out);
  return out;
}

Result<RgbBitmap> decode_png_rgb(std::span<const std::uint8_t> bytes) {
  auto raw = decode_png_raw(bytes);
  if (!raw) return std::move(raw).error();
  RgbBitmap rgb(raw->width, raw->height);
  const std::size_t n = std::size_t{raw->width} * raw->height;
  const std::size_t ch = raw->channels;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &raw->pixels[i * ch];
    std::uint8_t* q = &rgb.pixels[i * 3];
    // Three or four channels start with the colour, one or two with the gray level. Alpha is
    // skipped, not blended, so a transparent red pixel still comes out red.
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
  const std::size_t ch = raw->channels;
  for (std::size_t i = 0; i < gray.pixels.size(); ++i) {
    const std::uint8_t* p = &raw->pixels[i * ch];
    gray.pixels[i] = ch >= 3 ? luma(p[0], p[1], p[2]) : p[0];
  }
  return gray;
}

Result<std::vector<std::uint8_t>> encode_png(const RgbBitmap& rgb) {
  if (rgb.width == 0 || rgb.height == 0) return Error("cannot encode an empty image as PNG");
  // libpng reads as many bytes as width and height imply and cannot see the vector's real length.
  if (rgb.pixels.size() != std::size_t{rgb.width} * rgb.height * 3)
    return Error("image buffer does not match its size");
  PngImage png;
  png.image.width = rgb.width;
  png.image.height = rgb.height;
  png.image.format = PNG_FORMAT_RGB;
  // Every PNG the program writes is a captured frame or a crop of one for its own archive: fast
  // compression writes a 1080p frame about four times faster for files about a fifth larger.
  png.image.flags = PNG_IMAGE_FLAG_FAST;
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, rgb.pixels.data(), 0, nullptr))
    return Error("PNG encoding failed: " + png.message());
  std::vector<std::uint8_t> out(size);
  // `size` goes in as the buffer's capacity and comes back as the bytes written, to which the
  // vector is then trimmed.
  if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, rgb.pixels.data(), 0, nullptr))
    return Error("PNG encoding failed: " + png.message());
  out.resize(size);
  return out;
}

Result<void> write_png_file(const std::filesystem::path& path, const RgbBitmap& rgb) {
  // Encoding finishes before the file is opened, so an encoding failure leaves an existing file as
  // it was.
  auto bytes = encode_png(rgb);
  if (!bytes) return std::move(bytes).error();
  return file_io::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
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
