/*
 * Reads printed digits out of a picture of white text by fitting glyph templates. A colour crop
 * becomes a black-and-white mask, the mask gives a band of rows, the band gives groups of inked
 * columns, and a memoised search splits each group into the cheapest run of glyphs. read_glyphs
 * runs these steps in that order, and the functions after it turn its text into a digit string or
 * a number. When a step finds nothing usable the result is empty, not zero. The built-in templates
 * are decoded once and shared by the overloads that take no templates.
 */
#include "digits.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string_view>

#include "embedded.h"
#include "text_helpers.h"

namespace digits {
namespace {

// The order is that of the cells in the strip: "/" has index 10, so its cell starts at column 300.
constexpr std::string_view kGlyphCharacters = "0123456789/%";
// Slices are rescaled to this same cell size, so that slice and template can be compared pixel by
// pixel.
constexpr std::uint32_t kCellWidth = 30;
constexpr std::uint32_t kCellHeight = 48;
constexpr std::uint8_t kWhiteMin = 191;
constexpr std::uint32_t kMinBandHeight = 10;
constexpr std::uint32_t kMaxBandHeight = 200;
constexpr double kGlyphCost = 2.0;  // per glyph, so that fewer, better-fitting glyphs win
// Compared with the mean cost, which includes kGlyphCost: a mean squared distance of up to 28
// million passes, about 430 of the 1,440 pixels being fully opposite.
constexpr double kMaxCostPerGlyph = 30.0;

// The best split of the rest of a group.
struct Split {
  // Zero cost with zero glyphs means nothing was left to split; infinite cost means no sequence of
  // glyphs fits.
  double cost = 0.0;
  std::uint32_t count = 0;
  std::string text;
};

// One group of inked columns being split, with its memo of solved start offsets.
struct GroupSearch {
  const GrayBitmap& mask;
  TextBand band;
  // Column of the mask where the group starts; search offsets count from here.
  std::uint32_t x = 0;
  std::uint32_t width = 0;
  std::span<const GlyphTemplate> templates;
  std::vector<std::optional<Split>> memo;  // per start offset 0..width
};

// Glyph width as a share of the band height.
double width_ratio(char c) {
  switch (c) {
    case '%':
      return 0.667;
    case '/':
      return 0.33;
    case '1':
      return 0.53;
    default:
      return 0.9;
  }
}

std::int64_t expected_width(char c, std::uint32_t band_height) {
  // For a band 48 rows high, "1" gives 0.53 * 48 = 25.44, so 25 columns. The clamp keeps the
  // conversion to an integer defined.
  const double rounded = std::round(width_ratio(c) * band_height);
  return static_cast<std::int64_t>(
      std::clamp<double>(rounded, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The mask rectangle at (x, y) of the given size, clamped to the mask.
GrayBitmap cut(const GrayBitmap& mask, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  return image::crop_inside(mask, x, y, width, height);
}

// Exact in integers: 1,440 squares of at most 255^2 stay far below 2^53.
double squared_distance(const GrayBitmap& a, const GrayBitmap& b) {
  const std::size_t n = std::min(a.pixels.size(), b.pixels.size());
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int d = int{a.pixels[i]} - int{b.pixels[i]};
    sum += d * d;
  }
  return static_cast<double>(sum);
}

// Glyph slices at one offset, rescaled once per width inside the group (many templates share widths).
class ScaledSlices {
 public:
  ScaledSlices(const GroupSearch& search, std::uint32_t offset) : search_(search), offset_(offset) {}

  const GrayBitmap& of_width(std::uint32_t inside) {
    // A linear search is enough, as the few widths tried per glyph overlap heavily between
    // templates.
    for (const auto& [width, scaled] : slices_)
      if (width == inside) return scaled;
    const GrayBitmap slice = cut(search_.mask, search_.x + offset_, search_.band.top, inside, search_.band.height());
    slices_.emplace_back(inside, image::resize_lanczos3(slice, kCellWidth, kCellHeight));
    return slices_.back().second;
  }

 private:
  const GroupSearch& search_;
  std::uint32_t offset_;
  std::deque<std::pair<std::uint32_t, GrayBitmap>> slices_;  // keeps references valid while growing
};

// The cheapest split of the group from `offset` on into template glyphs.
Split match_glyphs(GroupSearch& search, std::uint32_t offset) {
  // This test must come before the memo lookup: a glyph may end up to three columns past the
  // group, where the memo has no entry.
  if (offset + 2 >= search.width) return {};  // two columns or fewer remain
  if (search.memo[offset]) return *search.memo[offset];
  Split best{std::numeric_limits<double>::infinity(), 0, ""};
  ScaledSlices slices(search, offset);
  const std::uint32_t band_height = search.band.height();
  for (const GlyphTemplate& glyph : search.templates) {
    const std::int64_t expected = expected_width(glyph.character, band_height);
    // Five widths are tried around the expected one, so 23 to 27 for an expected 25.
    for (std::int64_t w = expected - 2; w <= expected + 2; ++w) {
      // Each glyph moves the search on by at least three columns, so the recursion ends and the
      // memo is filled from the right.
      if (w < 3) continue;
      const std::int64_t end = std::int64_t{offset} + w;
      if (end > std::int64_t{search.width} + 3) continue;  // a glyph may reach three columns past the group
      // Only columns of the group are compared. In a group 24 wide, a glyph of 27 from offset 0 is
      // allowed, but its slice holds 24 columns.
      const std::int64_t inside = std::min<std::int64_t>(search.width, end) - offset;
      if (inside < 3 || inside < static_cast<std::int64_t>(0.6 * static_cast<double>(w))) continue;
      const double distance = squared_distance(slices.of_width(static_cast<std::uint32_t>(inside)), glyph.image);
      // If the rest cannot be split its cost is infinite, so this choice can never beat the
      // current best.
      const Split rest = match_glyphs(search, static_cast<std::uint32_t>(end));
      const double cost = distance / 1'000'000.0 + kGlyphCost + rest.cost;
      // On equal cost the earlier template, or the narrower width, stays.
      if (cost < best.cost) best = {cost, rest.count + 1, glyph.character + rest.text};
    }
  }
  search.memo[offset] = best;
  return best;
}

std::uint32_t min_group_width(std::uint32_t band_height) {
  // A quarter of the band height, but at least 3: a band of 48 rows needs 12 columns, one of 10
  // rows needs 3.
  const double quarter = std::floor(0.25 * band_height);
  const auto width = static_cast<std::uint32_t>(std::min<double>(quarter, std::numeric_limits<std::uint32_t>::max()));
  return width < 4 ? 3 : width;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<GlyphTemplate> glyph_templates_from_strip(std::span<const std::uint8_t> png) {
  const auto strip = image::decode_png_gray(png);
  if (!strip) return {};
  std::vector<GlyphTemplate> templates;
  for (std::size_t i = 0; i < kGlyphCharacters.size(); ++i) {
    const std::uint32_t x = static_cast<std::uint32_t>(std::min<std::size_t>(strip->width, i * kCellWidth));
    templates.push_back({kGlyphCharacters[i], cut(*strip, x, 0, kCellWidth, kCellHeight)});
  }
  return templates;
}

const std::vector<GlyphTemplate>& hp_glyph_templates() {
  // Built on the first call and kept for the whole run. If decoding fails the list stays empty,
  // and then every group is rejected.
  static const std::vector<GlyphTemplate> templates = glyph_templates_from_strip(embedded::hp_digits_png());
  return templates;
}

GrayBitmap white_mask(const RgbBitmap& crop) {
  GrayBitmap mask(crop.width, crop.height);
  for (std::size_t i = 0; i < mask.pixels.size(); ++i) {
    const std::uint8_t* p = &crop.pixels[i * 3];
    // All three channels must reach the limit, so bright but coloured pixels drop out: (255, 255,
    // 190) becomes 0.
    mask.pixels[i] = p[0] >= kWhiteMin && p[1] >= kWhiteMin && p[2] >= kWhiteMin ? 255 : 0;
  }
  return mask;
}

std::optional<std::uint32_t> number_from_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit value cannot overflow however long the text is.
    // "4294967295" passes, "4294967296" gives nothing.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<TextBand> find_text_band(const GrayBitmap& mask) {
  std::vector<std::uint32_t> counts(mask.height, 0);
  for (std::uint32_t y = 0; y < mask.height; ++y)
    for (std::uint32_t x = 0; x < mask.width; ++x) counts[y] += mask.at(x, y) != 0;
  const std::uint32_t busiest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  if (busiest == 0) return std::nullopt;
  // Rows with few white pixels are treated as stray specks: if the busiest row has 40, a row needs
  // 10 to count.
  const std::uint32_t needed = busiest / 4;
  std::optional<TextBand> band;
  for (std::uint32_t y = 0; y < mask.height; ++y) {
    if (counts[y] < needed) continue;
    if (!band) band = TextBand{y, y};
    // The band runs from the first to the last qualifying row, so sparser rows between them are
    // kept.
    band->bottom = y;
  }
  return band;
}

std::vector<ColumnGroup> column_groups(const GrayBitmap& mask, const TextBand& band) {
  std::vector<ColumnGroup> groups;
  for (std::uint32_t x = 0; x < mask.width; ++x) {
    bool inked = false;
    for (std::uint32_t y = band.top; y <= band.bottom && !inked; ++y) inked = mask.at(x, y) != 0;
    if (!inked) continue;
    // One blank column inside a glyph is bridged, two split the group: after column 10, column 12
    // joins and column 13 starts a new group.
    if (!groups.empty() && x - groups.back().last < 3)
      groups.back().last = x;
    else
      groups.push_back({x, x});
  }
  const std::uint32_t min_width = min_group_width(band.height());
  // Narrow groups are dropped only after joining, so that fragments of one glyph are measured
  // together.
  std::erase_if(groups, [&](const ColumnGroup& g) { return g.width() < min_width; });
  return groups;
}

std::optional<std::string> read_glyphs(const RgbBitmap& crop) { return read_glyphs(crop, hp_glyph_templates()); }

std::optional<std::string> read_glyphs(const RgbBitmap& crop, std::span<const GlyphTemplate> templates) {
  const GrayBitmap mask = white_mask(crop);
  const auto band = find_text_band(mask);
  if (!band || band->height() < kMinBandHeight || band->height() > kMaxBandHeight) return std::nullopt;
  std::string output;
  for (const ColumnGroup& group : column_groups(mask, *band)) {
    GroupSearch search{mask, *band, group.first, group.width(), templates, {}};
    // Sized before the search, which indexes it by offset without growing it.
    search.memo.resize(std::size_t{group.width()} + 1);
    const Split split = match_glyphs(search, 0);
    // The count is tested first, which also avoids dividing by zero.
    const bool rejected = split.count == 0 || split.cost / split.count > kMaxCostPerGlyph;
    if (rejected) {
      if (!output.empty()) break;  // the number has ended
      continue;                    // noise before the number
    }
    for (char c : split.text) {
      if (is_digit(c)) {
        // Digits of successive groups are joined, while signs before the first digit are skipped:
        // "/12" and "3%" in two groups read as "123%".
        output += c;
      } else if (!output.empty()) {
        output += c;  // the sign after the digits ends the reading
        return output;
      }
    }
  }
  if (output.empty()) return std::nullopt;
  return output;
}

std::optional<std::uint32_t> read_number_before(const RgbBitmap& crop, char separator) {
  return read_number_before(crop, separator, hp_glyph_templates());
}

std::optional<std::uint32_t> read_number_before(const RgbBitmap& crop, char separator,
                                                std::span<const GlyphTemplate> templates) {
  const auto text = read_glyphs(crop, templates);
  if (!text) return std::nullopt;
  const std::string digits = battle_events::leading_digits(*text);
  // The separator must directly follow the digits: "123/" gives 123 for "/", but nothing for "%",
  // and bare "123" gives nothing.
  if (digits.empty() || digits.size() >= text->size() || (*text)[digits.size()] != separator) return std::nullopt;
  return number_from_digits(digits);
}

std::optional<std::string> leading_number_text(const RgbBitmap& crop) {
  return leading_number_text(crop, hp_glyph_templates());
}

std::optional<std::string> leading_number_text(const RgbBitmap& crop, std::span<const GlyphTemplate> templates) {
  const auto text = read_glyphs(crop, templates);
  if (!text) return std::nullopt;
  std::string digits = battle_events::leading_digits(*text);
  if (digits.empty()) return std::nullopt;
  // Returned as text, so leading zeros survive and the 32-bit limit does not apply here.
  return digits;
}

std::optional<std::uint32_t> read_leading_number(const RgbBitmap& crop) {
  const auto digits = leading_number_text(crop);
  if (!digits) return std::nullopt;
  // The limit applies here, so a digit string too large for 32 bits gives nothing although
  // leading_number_text returned it.
  return number_from_digits(*digits);
}

}  // namespace digits
