/*
 * Tests the resamplers, grey conversion, cropping and PNG coding of image.h on small bitmaps whose
 * right results can be worked out apart from the production code. Resizing is compared with a slow
 * double-precision evaluation over seeded noise, while the crop tests number their pixels so that
 * a value tells where it came from. The PNG tests decode fixture files below VELLUMARK_TEST_DATA
 * and also read back what the encoder has just written. Pixels are row-major bytes, three to a
 * pixel for RGB, and the tests index them directly.
 */
#include "image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

namespace {

// Binary mode keeps line-end bytes as they are on disk. A file that cannot be opened gives an
// empty vector, since its stream buffer is at the end from the first read.
std::vector<std::uint8_t> read_fixture(const std::string& name) {
  std::ifstream file(std::string(VELLUMARK_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

GrayBitmap noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  GrayBitmap g(w, h);
  std::mt19937 rng(seed);
  // The standard fixes the sequence of mt19937 but not the results of its distributions, so a
  // plain remainder gives the same picture on each platform.
  for (auto& p : g.pixels) p = static_cast<std::uint8_t>(rng() % 256);
  return g;
}

// Straightforward 2-D evaluation of a separable filter in double precision, before rounding: an independent
// check of the pass order, support widening and normalisation of the production resampler.
std::vector<double> reference_values(const GrayBitmap& src, std::uint32_t w, std::uint32_t h, bool lanczos) {
  const auto kernel = [lanczos](double x) {
    if (!lanczos) return std::max(0.0, 1.0 - std::abs(x));
    if (std::abs(x) >= 3.0) return 0.0;
    // At t == 0 the quotient would be 0/0, and one NaN weight would spoil the whole sum. It
    // happens when an output pixel is centred on a source pixel: 7 pixels to 3 puts output 1 on
    // source 3.
    const auto sinc = [](double t) { return t == 0.0 ? 1.0 : std::sin(t * std::numbers::pi) / (t * std::numbers::pi); };
    return sinc(x) * sinc(x / 3.0);
  };
  const double support = lanczos ? 3.0 : 1.0;
  // Weights of all n source pixels for output pixel o of m along one axis. Both n and m must be at
  // least 1.
  const auto weights = [&](std::uint32_t n, std::uint32_t m, std::uint32_t o) {
    const double ratio = double(n) / double(m);
    // Shrinking stretches the kernel by the ratio so that no source pixel is skipped; enlarging
    // leaves it at its own width. From 40 to 17 the scale is 2.35, from 13 to 30 it is 1.
    const double scale = std::max(1.0, ratio);
    const double centre = (o + 0.5) * ratio;
    std::vector<double> ws(n, 0.0);
    double sum = 0.0;
    // The window is cut to the source and holds at least one pixel. For 40 to 17 with the
    // triangle, output 0 has its centre at 1.18 and reaches from -1.18 to 3.53, which leaves
    // pixels 0 to 3. Keeping left at n - 1 or below also keeps the bounds of the next clamp in
    // order.
    const long left = std::clamp<long>(long(std::floor(centre - support * scale)), 0, long(n) - 1);
    const long right = std::clamp<long>(long(std::ceil(centre + support * scale)), left + 1, long(n));
    for (long i = left; i < right; ++i)
      sum += ws[static_cast<std::size_t>(i)] = kernel((static_cast<double>(i) - (centre - 0.5)) / scale);
    // Dividing by the sum of the weights left after the cut makes them add up to 1, so edge pixels
    // do not turn darker.
    for (auto& x : ws) x /= sum;
    return ws;
  };
  std::vector<double> out;
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto wy = weights(src.height, h, y);
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto wx = weights(src.width, w, x);
      // Weights outside the window are 0, so summing over the whole source is slow but changes
      // nothing. The value stays unrounded and unclamped for the caller.
      double v = 0.0;
      for (std::uint32_t j = 0; j < src.height; ++j)
        for (std::uint32_t i = 0; i < src.width; ++i) v += wy[j] * wx[i] * src.at(i, j);
      out.push_back(v);
    }
  }
  return out;
}

TEST(Resize, AgreesWithATwoDimensionalReference) {
  // The pairs mix the directions: width shrinks while height grows, both grow, width stays, both
  // shrink.
  const struct {
    std::uint32_t sw, sh, w, h;
  } sizes[] = {{40, 12, 17, 48}, {13, 9, 30, 48}, {30, 48, 30, 20}, {128, 114, 39, 39}, {7, 7, 3, 11}};
  for (const bool lanczos : {false, true}) {
    for (const auto& s : sizes) {
      const GrayBitmap src = noise(s.sw, s.sh, s.sw * 31 + s.h);
      const GrayBitmap got = lanczos ? image::resize_lanczos3(src, s.w, s.h) : image::resize_triangle(src, s.w, s.h);
      const std::vector<double> want = reference_values(src, s.w, s.h, lanczos);
      ASSERT_EQ(got.pixels.size(), want.size());
      for (std::size_t i = 0; i < got.pixels.size(); ++i) {
        // Clamping comes after rounding because Lanczos has negative lobes, so exact values can
        // lie below 0 or above 255.
        const int rounded = static_cast<int>(std::clamp(std::round(want[i]), 0.0, 255.0));
        // Single precision may tip a value that lies next to a half either way; any other value must round
        // exactly as the exact one does, which rounding between the passes would not.
        const bool next_to_half = std::abs(want[i] - std::floor(want[i]) - 0.5) < 0.01;
        ASSERT_LE(std::abs(int(got.pixels[i]) - rounded), next_to_half ? 1 : 0)
            << (lanczos ? "lanczos3 " : "triangle ") << s.sw << "x" << s.sh << " -> " << s.w << "x" << s.h
            << " at " << i << " (exact " << want[i] << ")";
      }
    }
  }
}

TEST(Resize, KeepsFlatImagesFlatAndTheSameSizeUntouched) {
  RgbBitmap flat(20, 10);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 3) {
    // Three different values, so that mixed-up channels would show as well as a drift in
    // brightness.
    flat.pixels[i] = 200; flat.pixels[i + 1] = 100; flat.pixels[i + 2] = 7;
  }
  for (const RgbBitmap& out : {image::resize_triangle(flat, 392, 392), image::resize_lanczos3(flat, 3, 60)}) {
    for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
      ASSERT_EQ(out.pixels[i], 200);
      ASSERT_EQ(out.pixels[i + 1], 100);
      ASSERT_EQ(out.pixels[i + 2], 7);
    }
  }
  const GrayBitmap src = noise(30, 48, 1);
  EXPECT_EQ(image::resize_lanczos3(src, 30, 48), src);
  // A source without pixels gives a black bitmap of the wanted size.
  const GrayBitmap empty;
  const GrayBitmap zeros = image::resize_lanczos3(empty, 30, 48);
  EXPECT_EQ(zeros.width, 30u);
  EXPECT_EQ(zeros.pixels, std::vector<std::uint8_t>(30 * 48, 0));
}

TEST(Resize, LanczosOvershootIsClampedPerPixel) {
  GrayBitmap step(8, 1);
  // Columns 0 to 3 are black and 4 to 7 white, so after enlarging by four the edge lies between
  // columns 15 and 16.
  for (std::uint32_t x = 4; x < 8; ++x) step.at(x, 0) = 255;
  const GrayBitmap up = image::resize_lanczos3(step, 32, 1);
  EXPECT_EQ(up.at(0, 0), 0);
  EXPECT_EQ(up.at(31, 0), 255);
  // The ringing next to the edge dips to about -30 and peaks near 285 (computed in double precision);
  // those pixels are clamped while the small lobe in range before them is kept as it is.
  const std::vector<std::uint8_t> around_edge(up.pixels.begin() + 7, up.pixels.begin() + 22);
  // The list starts at column 7, which puts the edge between 89 and 166. The kernel is symmetric,
  // so pixels at equal distance from the edge add up to 255: 89 + 166 and 23 + 232.
  EXPECT_EQ(around_edge, (std::vector<std::uint8_t>{4, 8, 5, 0, 0, 0, 0, 23, 89, 166, 232, 255, 255, 255, 255}));
}

TEST(Gray, UsesTheTruncatedRec709Formula) {
  EXPECT_EQ(image::luma(255, 255, 255), 255);
  EXPECT_EQ(image::luma(255, 0, 0), 54);   // 1063*255/5000 = 54.2
  EXPECT_EQ(image::luma(0, 255, 0), 182);  // 182.3
  EXPECT_EQ(image::luma(0, 0, 255), 18);   // 18.4
  EXPECT_EQ(image::luma(10, 20, 30), 18);  // (10630 + 71520 + 10830) / 5000 = 18.6
}

// A 4x3 bitmap whose pixel (x, y) holds 10 * y + x + 1 in every channel (0 stays for padding).
RgbBitmap numbered() {
  RgbBitmap image(4, 3);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      std::fill_n(image.at(x, y), 3, static_cast<std::uint8_t>(10 * y + x + 1));
  return image;
}

std::vector<std::uint8_t> first_channel(const RgbBitmap& image) {
  std::vector<std::uint8_t> out;
  // One byte of three is enough for numbered(), which writes the same value to all channels.
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) out.push_back(image.pixels[i]);
  return out;
}

TEST(Crop, InsideKeepsThePartWithinTheBitmapAndPaddedFillsTheRestBlack) {
  const struct {
    const char* what;
    std::uint32_t x, y, w, h;
    std::uint32_t inside_w, inside_h;
    std::vector<std::uint8_t> inside, padded;
  } cases[] = {
      {"within", 1, 1, 2, 2, 2, 2, {12, 13, 22, 23}, {12, 13, 22, 23}},
      {"over the right and bottom edges", 3, 2, 2, 2, 1, 1, {24}, {24, 0, 0, 0}},
      {"wholly outside", 9, 9, 2, 1, 0, 0, {}, {0, 0}},
      {"empty rectangle", 1, 1, 0, 0, 0, 0, {}, {}},
  };
  const RgbBitmap image = numbered();
  for (const auto& c : cases) {
    const RgbBitmap inside = image::crop_inside(image, c.x, c.y, c.w, c.h);
    EXPECT_EQ(inside.width, c.inside_w) << c.what;
    EXPECT_EQ(inside.height, c.inside_h) << c.what;
    EXPECT_EQ(first_channel(inside), c.inside) << c.what;
    const RgbBitmap padded = image::crop_padded(image, c.x, c.y, c.w, c.h);
    EXPECT_EQ(padded.width, c.w) << c.what;
    EXPECT_EQ(padded.height, c.h) << c.what;
    EXPECT_EQ(first_channel(padded), c.padded) << c.what;
  }
  // The rectangle is cut to columns 2 and 3 and rows 1 and 2; the first pixel left is 10 * 1 + 2 +
  // 1 = 13.
  const GrayBitmap gray = image::crop_inside(image::to_gray(image), 2, 1, 5, 5);
  EXPECT_EQ(gray.width, 2u);
  EXPECT_EQ(gray.height, 2u);
  EXPECT_EQ(gray.pixels, (std::vector<std::uint8_t>{13, 14, 23, 24}));  // equal channels keep their value
}

TEST(Png, EncodesAndDecodesRgb) {
  RgbBitmap rgb(5, 3);
  // The factor 17 is odd, so the 45 bytes stay distinct even after wrapping at 256, and a swapped
  // channel or row cannot go unnoticed.
  for (std::size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<std::uint8_t>(i * 17);
  auto bytes = image::encode_png(rgb);
  ASSERT_TRUE(bytes.ok());
  auto back = image::decode_png_rgb(*bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, rgb);
  auto gray = image::decode_png_gray(*bytes);
  ASSERT_TRUE(gray.ok());
  EXPECT_EQ(*gray, image::to_gray(rgb));
  EXPECT_FALSE(image::encode_png(RgbBitmap()).ok());
  RgbBitmap short_buffer(5, 3);
  // A 5x3 RGB bitmap needs 45 bytes; a buffer that disagrees with the dimensions is refused.
  short_buffer.pixels.resize(10);
  EXPECT_FALSE(image::encode_png(short_buffer).ok());
}

TEST(Png, DecodesEveryColourTypeIntoTheWantedForm) {
  auto gray = image::decode_png_gray(read_fixture("png_gray.png"));
  ASSERT_TRUE(gray.ok());
  EXPECT_EQ(gray->pixels, (std::vector<std::uint8_t>{0, 10, 20, 200, 250, 255}));
  auto gray_rgb = image::decode_png_rgb(read_fixture("png_gray.png"));
  ASSERT_TRUE(gray_rgb.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(gray_rgb->pixels.begin(), gray_rgb->pixels.begin() + 6),
            (std::vector<std::uint8_t>{0, 0, 0, 10, 10, 10}));

  // Alpha is dropped, not composited.
  auto rgba = image::decode_png_rgb(read_fixture("png_rgba.png"));
  ASSERT_TRUE(rgba.ok());
  EXPECT_EQ(rgba->pixels, (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}));
  auto gray_alpha = image::decode_png_gray(read_fixture("png_gray_alpha.png"));
  ASSERT_TRUE(gray_alpha.ok());
  EXPECT_EQ(gray_alpha->pixels, (std::vector<std::uint8_t>{100, 200}));

  auto palette = image::decode_png_rgb(read_fixture("png_palette.png"));
  ASSERT_TRUE(palette.ok());
  EXPECT_EQ(palette->pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 200, 100, 50, 255, 255, 255}));
  auto palette_gray = image::decode_png_gray(read_fixture("png_palette.png"));
  ASSERT_TRUE(palette_gray.ok());
  // Palette entries are resolved to colours before the grey formula: (212600 + 357600 + 18050) /
  // 5000 = 117.65, cut to 117.
  EXPECT_EQ(palette_gray->pixels[2], image::luma(200, 100, 50));
}

TEST(Png, RejectsDamagedData) {
  EXPECT_FALSE(image::decode_png_rgb(std::vector<std::uint8_t>{1, 2, 3}).ok());
  auto bytes = read_fixture("png_rgba.png");
  // Half the file still begins as a PNG does, so the decoder has to notice that the rest is
  // absent.
  bytes.resize(bytes.size() / 2);
  EXPECT_FALSE(image::decode_png_rgb(bytes).ok());
}

}  // namespace
