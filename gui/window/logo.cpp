#include "logo.h"

#include <algorithm>
#include <cmath>

namespace logo {

namespace {

// Coverage of a point by a disc, smoothed over one pixel for clean edges.
float disc(float x, float y, float cx, float cy, float radius) {
  const float distance = std::hypot(x - cx, y - cy);
  return std::clamp(radius - distance + 0.5f, 0.0f, 1.0f);
}

}  // namespace

// A rounded dark tile with a blue ring and a red-and-white split ball, the program's mark.
std::vector<std::uint8_t> rgba_pixels() {
  std::vector<std::uint8_t> pixels(std::size_t{kSize} * kSize * 4, 0);
  const float centre = static_cast<float>(kSize) / 2.0f;
  for (std::uint32_t y = 0; y < kSize; ++y) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float fx = static_cast<float>(x) + 0.5f;
      const float fy = static_cast<float>(y) + 0.5f;
      const float tile = disc(fx, fy, centre, centre, 62.0f);
      float r = 28.0f, g = 30.0f, b = 36.0f;
      const float ring = std::min(disc(fx, fy, centre, centre, 54.0f), 1.0f - disc(fx, fy, centre, centre, 46.0f));
      r = r + (70.0f - r) * ring;
      g = g + (130.0f - g) * ring;
      b = b + (200.0f - b) * ring;
      const float ball = disc(fx, fy, centre, centre, 38.0f);
      const bool upper = fy < centre;
      const float band = std::abs(fy - centre) < 4.0f ? 1.0f : 0.0f;
      const float br = band > 0.0f ? 28.0f : upper ? 220.0f : 236.0f;
      const float bg = band > 0.0f ? 30.0f : upper ? 90.0f : 236.0f;
      const float bb = band > 0.0f ? 36.0f : upper ? 84.0f : 240.0f;
      r = r + (br - r) * ball;
      g = g + (bg - g) * ball;
      b = b + (bb - b) * ball;
      const float button = disc(fx, fy, centre, centre, 11.0f);
      const float button_edge = disc(fx, fy, centre, centre, 15.0f) - button;
      r = r + (28.0f - r) * button_edge + (245.0f - r) * button;
      g = g + (30.0f - g) * button_edge + (245.0f - g) * button;
      b = b + (36.0f - b) * button_edge + (250.0f - b) * button;
      auto* pixel = &pixels[(std::size_t{y} * kSize + x) * 4];
      pixel[0] = static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
      pixel[1] = static_cast<std::uint8_t>(std::clamp(g, 0.0f, 255.0f));
      pixel[2] = static_cast<std::uint8_t>(std::clamp(b, 0.0f, 255.0f));
      pixel[3] = static_cast<std::uint8_t>(std::clamp(tile * 255.0f, 0.0f, 255.0f));
    }
  }
  return pixels;
}

}  // namespace logo
