// Reads remembered by crop: a crop that shows what a remembered one showed is read once, whatever
// noise, brightness drift or one-pixel shift lies between them; anything else goes to the recogniser.
#include "recent_reads.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "file_io.h"
#include "json.h"

namespace {

// Answers with a text made of the crop's brightest value and its width and counts how often it was
// asked; a crop without any bright pixel fails.
class CountingRecognizer final : public TextRecognizer {
 public:
  Result<std::string> recognize(const RgbBitmap& crop) const override {
    ++calls;
    const auto brightest = crop.pixels.empty() ? 0 : *std::max_element(crop.pixels.begin(), crop.pixels.end());
    if (brightest < 128) return Error("read failed");
    return "text " + std::to_string(brightest) + " " + std::to_string(crop.width);
  }
  std::string name() const override { return "counting"; }
  mutable int calls = 0;
};

// A dark crop with a bright bar of 6x6 pixels whose left edge is at `x`.
RgbBitmap bar_at(std::uint32_t x, std::uint32_t width = 40, std::uint8_t bright = 230) {
  RgbBitmap crop(width, 20);
  std::fill(crop.pixels.begin(), crop.pixels.end(), std::uint8_t{30});
  for (std::uint32_t y = 7; y < 13; ++y)
    for (std::uint32_t dx = 0; dx < 6; ++dx) std::fill_n(crop.at(x + dx, y), 3, bright);
  return crop;
}

RgbBitmap with_pixel(RgbBitmap crop, std::uint32_t x, std::uint32_t y, std::uint8_t value) {
  std::fill_n(crop.at(x, y), 3, value);
  return crop;
}

// The crop with a bright square mark of `side` pixels at (x, y).
RgbBitmap with_mark(RgbBitmap crop, std::uint32_t x, std::uint32_t y, std::uint32_t side) {
  for (std::uint32_t dy = 0; dy < side; ++dy)
    for (std::uint32_t dx = 0; dx < side; ++dx) crop = with_pixel(std::move(crop), x + dx, y + dy, 230);
  return crop;
}

TEST(RecentReads, TheRecogniserIsAskedOnlyAboutCropsNotSeenBefore) {
  const RgbBitmap a = bar_at(10);
  const struct {
    const char* what;
    std::vector<RgbBitmap> crops;  // read in this order
    int calls;                     // how often the recogniser was asked
  } cases[] = {
      {"one crop three times", {a, a, a}, 1},
      {"one pixel a little brighter", {a, with_pixel(a, 20, 2, 50)}, 1},
      {"shifted by one pixel", {a, bar_at(11)}, 1},
      {"a bar far away", {a, bar_at(24)}, 2},
      {"a speck of 2x2 pixels is noise", {a, with_mark(a, 30, 4, 2)}, 1},
      {"a mark of 3x3 pixels is new", {a, with_mark(a, 30, 4, 3)}, 2},
      {"same pixels, other shape", {bar_at(10, 40), bar_at(10, 42)}, 2},
      {"back to an earlier crop", {a, bar_at(24), a}, 2},
      {"oldest forgotten past the capacity of 2", {a, bar_at(24), bar_at(30), a}, 4},
      {"a read used again is kept over a newer one", {a, bar_at(24), a, bar_at(30), a}, 3},
      {"a failed read is asked again", {bar_at(10, 40, 90), bar_at(10, 40, 90)}, 2},
  };
  for (const auto& c : cases) {
    CountingRecognizer inner;
    RecentReads reads(2);
    const RememberingRecognizer remembering(inner, reads);
    for (const RgbBitmap& crop : c.crops) {
      const Result<std::string> direct = CountingRecognizer().recognize(crop);
      const Result<std::string> read = remembering.recognize(crop);
      ASSERT_EQ(read.ok(), direct.ok()) << c.what;
    }
    EXPECT_EQ(inner.calls, c.calls) << c.what;
  }
}

TEST(RecentReads, AnEnlargedReadIsRememberedForItsScaleOnly) {
  CountingRecognizer inner;
  RecentReads reads(4);
  const RememberingRecognizer remembering(inner, reads);
  const RgbBitmap a = bar_at(10);
  const Result<std::string> direct = CountingRecognizer().recognize_scaled(a, 3);
  ASSERT_TRUE(direct.ok());
  // The recogniser saw the crop enlarged.
  EXPECT_EQ(*direct, *CountingRecognizer().recognize(image::resize_lanczos3(a, a.width * 3, a.height * 3)));
  for (const std::uint32_t x : {10u, 11u}) {  // the same bar, then shifted by a pixel
    const Result<std::string> read = remembering.recognize_scaled(bar_at(x), 3);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, *direct);
  }
  EXPECT_EQ(inner.calls, 1);
  ASSERT_TRUE(remembering.recognize(a).ok());
  EXPECT_EQ(inner.calls, 2);
}

TEST(RecentReads, NothingIsRememberedWithoutCapacity) {
  CountingRecognizer inner;
  RecentReads reads(0);
  const RememberingRecognizer remembering(inner, reads);
  const RgbBitmap a = bar_at(3);
  ASSERT_TRUE(remembering.recognize(a).ok());
  ASSERT_TRUE(remembering.recognize(a).ok());
  EXPECT_EQ(inner.calls, 2);
  EXPECT_EQ(reads.size(), 0u);
  EXPECT_EQ(remembering.name(), "counting");
}

// The rows of a strip of tests/data/reuse_crops.json, with its labels and the scale it is read at.
struct Strip {
  std::vector<RgbBitmap> rows;
  std::vector<std::string> labels;
  std::uint32_t scale = 1;
};

Strip load_strip(const std::string& region) {
  const std::string folder = VELLUMARK_TEST_DATA;
  auto manifest_text = file_io::read_file(folder + "/reuse_crops.json");
  EXPECT_TRUE(manifest_text.ok());
  if (!manifest_text) return {};
  const Json manifest = Json::parse(*manifest_text);
  const Json& strip = manifest["strips"][region];
  auto bytes = file_io::read_file(folder + "/" + strip["file"].get<std::string>());
  EXPECT_TRUE(bytes.ok()) << region;
  if (!bytes) return {};
  auto image =
      image::decode_png_rgb(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  EXPECT_TRUE(image.ok()) << region;
  if (!image) return {};
  Strip out;
  out.labels = manifest["rows"].get<std::vector<std::string>>();
  out.scale = strip["scale"].get<std::uint32_t>();
  const auto width = strip["width"].get<std::uint32_t>();
  const auto height = strip["height"].get<std::uint32_t>();
  EXPECT_EQ(image->height, height * out.labels.size()) << region;
  for (std::uint32_t row = 0; row < out.labels.size(); ++row)
    out.rows.push_back(image::crop_inside(*image, 0, row * height, width, height));
  return out;
}

// Regions cut from battle frames that went through one H.264 stream with capture noise
// (tools/eval/reuse_crops.py): rows with the same label show the same text under noise, brightness
// drift or a one-pixel shift; other labels differ by one syllable of a name or message, one
// hit-point digit or one printed character. Names are read enlarged three times but compared as cut.
TEST(RecentReads, CapturedCropsAreTheSameExactlyWhenTheyShowTheSameText) {
  for (const char* region : {"double_my1_name", "double_opp1_name", "double_my1_hp_current", "double_my1_hp_max",
                             "double_opp1_hp", "double_message", "double_opp_banner", "single_my_hp_current",
                             "single_my_hp_max", "single_opp_hp"}) {
    const Strip strip = load_strip(region);
    ASSERT_FALSE(strip.rows.empty()) << region;
    std::vector<recent_reads::Sketch> sketches;
    for (const RgbBitmap& row : strip.rows) sketches.push_back(recent_reads::sketch(row, strip.scale));
    for (std::size_t i = 0; i < sketches.size(); ++i)
      for (std::size_t j = i + 1; j < sketches.size(); ++j) {
        const bool same = strip.labels[i] == strip.labels[j];
        EXPECT_EQ(recent_reads::nearly_same(sketches[i], sketches[j]), same)
            << region << " rows " << i << " and " << j << ": "
            << recent_reads::changed_pixels(sketches[i], sketches[j]) << " changed pixels";
      }
  }
}

// Captured maximum hit points of a single battle, the smallest digits read: the number of a crop
// that shows the same digits is taken from the store, a changed digit is read again.
TEST(RecentReads, HitPointNumbersAreReadAgainOnlyWhenADigitChanged) {
  const Strip strip = load_strip("single_my_hp_max");
  ASSERT_FALSE(strip.rows.empty());
  RecentReads reads(4);
  const RememberingNumberReader numbers(reads);
  const region::NumberReader direct;
  std::set<std::string> labels_seen;
  for (std::size_t row = 0; row < strip.rows.size(); ++row) {
    const auto expected = direct.leading_number(strip.rows[row]);
    ASSERT_TRUE(expected.has_value()) << "row " << row;
    EXPECT_EQ(numbers.leading_number(strip.rows[row]), expected) << "row " << row;
    labels_seen.insert(strip.labels[row]);
    EXPECT_EQ(reads.size(), labels_seen.size()) << "row " << row;  // one read per number shown
  }
  // The same crop read as a number before a slash is another read.
  EXPECT_EQ(numbers.number_before(strip.rows[0], '/'), direct.number_before(strip.rows[0], '/'));
  EXPECT_EQ(reads.size(), labels_seen.size() + 1);
}

}  // namespace
