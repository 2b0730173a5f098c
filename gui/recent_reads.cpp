#include "recent_reads.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace {

std::uint64_t pixel_hash(const RgbBitmap& crop) {
  const std::string_view bytes(reinterpret_cast<const char*>(crop.pixels.data()), crop.pixels.size());
  return std::hash<std::string_view>{}(bytes) ^ (std::uint64_t{crop.width} << 32) ^ crop.height;
}

bool same_pixels(const RgbBitmap& a, const RgbBitmap& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

}  // namespace

const std::string* RecentReads::find(const RgbBitmap& crop) const {
  const std::uint64_t hash = pixel_hash(crop);
  const auto it = std::find_if(reads_.begin(), reads_.end(),
                               [&](const Read& read) { return read.hash == hash && same_pixels(read.crop, crop); });
  return it == reads_.end() ? nullptr : &it->text;
}

void RecentReads::remember(const RgbBitmap& crop, std::string text) {
  if (capacity_ == 0) return;
  if (reads_.size() >= capacity_) reads_.pop_front();
  reads_.push_back(Read{pixel_hash(crop), crop, std::move(text)});
}

Result<std::string> RememberingRecognizer::recognize(const RgbBitmap& crop) const {
  if (const std::string* known = reads_.find(crop)) return *known;
  auto text = inner_.recognize(crop);
  if (text) reads_.remember(crop, *text);
  return text;
}
