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

// Coverage of a thick line segment, smoothed over one pixel.
float stroke(float x, float y, float ax, float ay, float bx, float by, float half_width) {
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  const float distance = std::hypot(x - (ax + t * dx), y - (ay + t * dy));
  return std::clamp(half_width - distance + 0.5f, 0.0f, 1.0f);
}

// A dark round tile with a blue ring and a white "V" over a short blue baseline: the program's mark.
std::vector<std::uint8_t> rgba_pixels() {
  std::vector<std::uint8_t> pixels(std::size_t{kSize} * kSize * 4, 0);
  const float centre = static_cast<float>(kSize) / 2.0f;
  auto blend = [](float& r, float& g, float& b, float cover, float tr, float tg, float tb) {
    r += (tr - r) * cover;
    g += (tg - g) * cover;
    b += (tb - b) * cover;
  };
  for (std::uint32_t y = 0; y < kSize; ++y) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float fx = static_cast<float>(x) + 0.5f;
      const float fy = static_cast<float>(y) + 0.5f;
      const float tile = disc(fx, fy, centre, centre, 62.0f);
      float r = 28.0f, g = 30.0f, b = 36.0f;
      const float ring = std::min(disc(fx, fy, centre, centre, 58.0f), 1.0f - disc(fx, fy, centre, centre, 52.0f));
      blend(r, g, b, ring, 70.0f, 130.0f, 200.0f);
      const float vee = std::max(stroke(fx, fy, 38.0f, 36.0f, 64.0f, 90.0f, 8.0f), stroke(fx, fy, 90.0f, 36.0f, 64.0f, 90.0f, 8.0f));
      blend(r, g, b, vee, 240.0f, 242.0f, 246.0f);
      const float line = stroke(fx, fy, 44.0f, 100.0f, 84.0f, 100.0f, 2.5f);
      blend(r, g, b, line, 110.0f, 175.0f, 225.0f);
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
