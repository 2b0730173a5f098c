// Reads remembered by crop: an identical crop is read once, anything else goes to the recogniser.
#include "recent_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers with a text made of the crop's first pixel value and counts how often it was asked;
// a crop whose first value is 0 fails.
class CountingRecognizer final : public TextRecognizer {
 public:
  Result<std::string> recognize(const RgbBitmap& crop) const override {
    ++calls;
    const int first = crop.pixels.empty() ? -1 : crop.pixels.front();
    if (first == 0) return Error("read failed");
    return "text " + std::to_string(first) + " " + std::to_string(crop.width);
  }
  std::string name() const override { return "counting"; }
  mutable int calls = 0;
};

RgbBitmap filled(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  RgbBitmap crop(width, height);
  std::fill(crop.pixels.begin(), crop.pixels.end(), value);
  return crop;
}

RgbBitmap with_last_pixel(RgbBitmap crop, std::uint8_t value) {
  crop.pixels.back() = value;
  return crop;
}

TEST(RecentReads, TheRecogniserIsAskedOnlyAboutCropsNotSeenBefore) {
  const RgbBitmap a = filled(8, 4, 7);
  const struct {
    const char* what;
    std::vector<RgbBitmap> crops;  // read in this order
    int calls;                     // how often the recogniser was asked
  } cases[] = {
      {"one crop three times", {a, a, a}, 1},
      {"one pixel differs", {a, with_last_pixel(a, 8)}, 2},
      {"same pixels, other shape", {filled(8, 4, 7), filled(4, 8, 7)}, 2},
      {"back to an earlier crop", {a, filled(8, 4, 9), a}, 2},
      {"oldest forgotten past the capacity of 2", {a, filled(8, 4, 9), filled(8, 4, 10), a}, 4},
      {"a failed read is asked again", {filled(8, 4, 0), filled(8, 4, 0)}, 2},
  };
  for (const auto& c : cases) {
    CountingRecognizer inner;
    RecentReads reads(2);
    const RememberingRecognizer remembering(inner, reads);
    for (const RgbBitmap& crop : c.crops) {
      const Result<std::string> direct = CountingRecognizer().recognize(crop);
      const Result<std::string> read = remembering.recognize(crop);
      ASSERT_EQ(read.ok(), direct.ok()) << c.what;
      if (read.ok()) {
        EXPECT_EQ(*read, *direct) << c.what;  // the text the recogniser gives
      }
    }
    EXPECT_EQ(inner.calls, c.calls) << c.what;
  }
}

TEST(RecentReads, NothingIsRememberedWithoutCapacity) {
  CountingRecognizer inner;
  RecentReads reads(0);
  const RememberingRecognizer remembering(inner, reads);
  const RgbBitmap a = filled(3, 3, 5);
  ASSERT_TRUE(remembering.recognize(a).ok());
  ASSERT_TRUE(remembering.recognize(a).ok());
  EXPECT_EQ(inner.calls, 2);
  EXPECT_EQ(reads.size(), 0u);
  EXPECT_EQ(remembering.name(), "counting");
}

}  // namespace
