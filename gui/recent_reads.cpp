#include "recent_reads.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>

namespace recent_reads {
namespace {

// Shifts tried, in pixels either way. With the tolerance of the neighbourhood ranges below, crops
// that moved by up to two pixels against each other still line up.
constexpr int kMostShift = 1;
// Levels by which a pixel may lie outside the range of its neighbours in the other crop and still
// count as the same: codec noise at the edges of letters reaches about 30.
constexpr int kTolerance = 40;
// Changed pixels that still count as the same crop. On captured crops (tools/eval/reuse_crops.py)
// the same text under noise, brightness drift and shifts of a pixel changes at most 2 pixels; one
// changed syllable or printed character at least 57, one hit-point digit at least 23 in a double
// battle's maximum, but only 9 in the smaller maximum of a single battle (153 and 183).
constexpr std::size_t kMostChangedPixels = 4;

// The smallest (or largest) value within one pixel of each pixel, edges included: along the rows,
// then down the columns, each in one pass over whole rows that the compiler turns into vector code.
template <typename Pick>
GrayBitmap neighbourhood(const GrayBitmap& gray, Pick pick) {
  const std::size_t width = gray.width;
  GrayBitmap across(gray.width, gray.height);
  if (width == 0 || gray.height == 0) return across;
  for (std::uint32_t y = 0; y < gray.height; ++y) {
    const std::uint8_t* in = &gray.pixels[y * width];
    std::uint8_t* out = &across.pixels[y * width];
    out[0] = width > 1 ? pick(in[0], in[1]) : in[0];
    for (std::size_t x = 1; x + 1 < width; ++x) out[x] = pick(pick(in[x - 1], in[x]), in[x + 1]);
    if (width > 1) out[width - 1] = pick(in[width - 2], in[width - 1]);
  }
  GrayBitmap out(gray.width, gray.height);
  for (std::uint32_t y = 0; y < gray.height; ++y) {
    const std::uint8_t* above = &across.pixels[(y > 0 ? y - 1 : y) * width];
    const std::uint8_t* row = &across.pixels[y * width];
    const std::uint8_t* below = &across.pixels[(y + 1 < gray.height ? y + 1 : y) * width];
    std::uint8_t* target = &out.pixels[y * width];
    for (std::size_t x = 0; x < width; ++x) target[x] = pick(pick(above[x], row[x]), below[x]);
  }
  return out;
}

// Whether `value` (of one sketch, brightness already matched) lies outside the neighbourhood range
// [low, high] of the other by more than noise.
bool outside(int value, int low, int high) { return value > high + kTolerance || value < low - kTolerance; }

// Changed pixels with `b` moved by (dx, dy) against `a`, counted until `limit` is passed.
std::size_t changed_at(const Sketch& a, const Sketch& b, int dx, int dy, std::size_t limit) {
  const int width = static_cast<int>(a.gray.width);
  const int height = static_cast<int>(a.gray.height);
  const int offset = b.mean - a.mean;
  std::size_t changed = 0;
  // The outermost ring is left out: there a shift brings in what lay outside the crop.
  for (int y = std::max(1, 1 - dy); y < std::min(height, height - dy) - 1; ++y) {
    const std::size_t row_a = static_cast<std::size_t>(y + dy) * a.gray.width;
    const std::size_t row_b = static_cast<std::size_t>(y) * b.gray.width;
    for (int x = std::max(1, 1 - dx); x < std::min(width, width - dx) - 1; ++x) {
      const std::size_t in_a = row_a + static_cast<std::size_t>(x + dx);
      const std::size_t in_b = row_b + static_cast<std::size_t>(x);
      const int value_b = b.gray.pixels[in_b] - offset;
      const int value_a = a.gray.pixels[in_a] + offset;
      changed += static_cast<std::size_t>(outside(value_b, a.low.pixels[in_a], a.high.pixels[in_a]) |
                                          outside(value_a, b.low.pixels[in_b], b.high.pixels[in_b]));
    }
    if (changed > limit) break;
  }
  return changed;
}

// The fewest changed pixels over the shifts, no shift first; the search stops as soon as a shift
// has at most `enough`.
std::size_t fewest_changed(const Sketch& a, const Sketch& b, std::size_t enough) {
  if (a.crop_width != b.crop_width || a.crop_height != b.crop_height || a.way != b.way)
    return std::numeric_limits<std::size_t>::max();
  std::size_t fewest = changed_at(a, b, 0, 0, std::numeric_limits<std::size_t>::max());
  for (int distance = 1; distance <= kMostShift && fewest > enough; ++distance)
    for (int dy = -distance; dy <= distance; ++dy)
      for (int dx = -distance; dx <= distance; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != distance) continue;
        fewest = std::min(fewest, changed_at(a, b, dx, dy, fewest));
      }
  return fewest;
}

}  // namespace

Sketch sketch(const RgbBitmap& crop, std::uint32_t way) {
  Sketch s;
  s.crop_width = crop.width;
  s.crop_height = crop.height;
  s.way = way;
  s.gray = image::to_gray(crop);
  s.low = neighbourhood(s.gray, [](std::uint8_t p, std::uint8_t q) { return std::min(p, q); });
  s.high = neighbourhood(s.gray, [](std::uint8_t p, std::uint8_t q) { return std::max(p, q); });
  std::uint64_t sum = 0;
  for (std::uint8_t v : s.gray.pixels) sum += v;
  s.mean = s.gray.pixels.empty() ? 0 : static_cast<int>(sum / s.gray.pixels.size());
  return s;
}

std::size_t changed_pixels(const Sketch& a, const Sketch& b) { return fewest_changed(a, b, 0); }

bool nearly_same(const Sketch& a, const Sketch& b) {
  return fewest_changed(a, b, kMostChangedPixels) <= kMostChangedPixels;
}

}  // namespace recent_reads

const std::string* RecentReads::find(const recent_reads::Sketch& crop) {
  const auto it = std::find_if(reads_.rbegin(), reads_.rend(),
                               [&](const Read& read) { return recent_reads::nearly_same(read.crop, crop); });
  if (it == reads_.rend()) return nullptr;
  // Used now: the read moves to the back.
  Read used = std::move(*it);
  reads_.erase(std::next(it).base());
  reads_.push_back(std::move(used));
  return &reads_.back().text;
}

void RecentReads::remember(recent_reads::Sketch crop, std::string text) {
  if (capacity_ == 0) return;
  if (reads_.size() >= capacity_) reads_.pop_front();
  reads_.push_back(Read{std::move(crop), std::move(text)});
}

Result<std::string> RememberingRecognizer::recognize(const RgbBitmap& crop) const {
  return read(crop, 1, [&] { return inner_.recognize(crop); });
}

Result<std::string> RememberingRecognizer::recognize_scaled(const RgbBitmap& crop, std::uint32_t scale) const {
  return read(crop, scale, [&] { return inner_.recognize_scaled(crop, scale); });
}

template <typename Read>
Result<std::string> RememberingRecognizer::read(const RgbBitmap& crop, std::uint32_t scale, Read read_anew) const {
  recent_reads::Sketch sketched = recent_reads::sketch(crop, scale);
  if (const std::string* known = reads_.find(sketched)) return *known;
  auto text = read_anew();
  if (text) reads_.remember(std::move(sketched), *text);
  return text;
}

namespace {

// Ways of reading numbers, apart from the scales of text reads.
constexpr std::uint32_t kLeadingNumber = 0x100;
std::uint32_t number_before_way(char separator) { return kLeadingNumber + 1 + static_cast<unsigned char>(separator); }

}  // namespace

std::optional<std::uint32_t> RememberingNumberReader::number_before(const RgbBitmap& crop, char separator) const {
  return read(crop, number_before_way(separator), [&] { return NumberReader::number_before(crop, separator); });
}

std::optional<std::uint32_t> RememberingNumberReader::leading_number(const RgbBitmap& crop) const {
  return read(crop, kLeadingNumber, [&] { return NumberReader::leading_number(crop); });
}

// A number is remembered as its decimal text, no number as the empty text.
template <typename Read>
std::optional<std::uint32_t> RememberingNumberReader::read(const RgbBitmap& crop, std::uint32_t way,
                                                           Read read_anew) const {
  recent_reads::Sketch sketched = recent_reads::sketch(crop, way);
  if (const std::string* known = reads_.find(sketched)) {
    if (known->empty()) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(*known));
  }
  const std::optional<std::uint32_t> number = read_anew();
  reads_.remember(std::move(sketched), number ? std::to_string(*number) : std::string());
  return number;
}
