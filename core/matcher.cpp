/*
 * Recognises the sprites of twelve party slots in a frame and reads the order marks and type icons
 * beside them. A sprite crop is resized and normalised, turned into a vector by the model, scored
 * against the stored vectors and reduced to distinct names, after which the observed type icons
 * may move one candidate to the front. Marks and icons are instead matched by pixel distance to
 * templates that are cut once, on first use. A SpriteMatcher gets its session, names and vectors
 * from a factory function, and recognition only reads them.
 */
#include "matcher.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "json.h"
#include "numeric.h"
#include "text_helpers.h"

namespace matcher {
namespace {

constexpr std::uint32_t kSpriteWidth = 128;
constexpr std::uint32_t kSpriteHeight = 114;
constexpr std::uint32_t kOrderWidth = 60;
constexpr std::uint32_t kOrderHeight = 114;
constexpr std::uint32_t kIconSide = 46;
constexpr std::size_t kOrderCells = 5;
// A sum over 46 * 46 * 3 = 6348 channel values, so the limit corresponds to a typical difference
// of about 79 levels per value.
constexpr double kIconMaxDistance = 40'000'000.0;
constexpr std::size_t kDistinctNames = 30;
constexpr std::size_t kKeptCandidates = 5;
// A candidate whose types fit may overtake the best one when it scores at most this much lower.
constexpr double kTypePromotionMargin = 0.05;

// Mean and deviation per channel in RGB order, on a 0..1 scale: a red value of 255 becomes (1 -
// 0.485) / 0.229, about 2.25.
constexpr std::array<float, 3> kMean = {0.485f, 0.456f, 0.406f};
constexpr std::array<float, 3> kStd = {0.229f, 0.224f, 0.225f};

// The same taps when no output sample has more than three (any upscale), padded with zero weights
// to exactly three: adding a zero product leaves a sum of non-negative terms as it was, and a fixed
// count lets the compiler keep the three channels' sums side by side.
struct ThreeTaps {
  std::vector<std::array<std::uint32_t, 3>> first;
  std::vector<std::array<float, 3>> weights;

  static std::optional<ThreeTaps> of(const std::vector<image::ResampleTaps>& taps) {
    ThreeTaps three;
    for (const image::ResampleTaps& tap : taps) {
      const std::size_t count = tap.weights.size();
      // One output sample outside one to three taps rejects the whole axis, and preprocess then
      // takes its general loop.
      if (count == 0 || count > 3) return std::nullopt;
      std::array<std::uint32_t, 3> first{};
      std::array<float, 3> weights{};
      for (std::size_t k = 0; k < 3; ++k) {
        // Padding repeats the last real index, so the extra reads stay inside the row: two taps
        // from sample 9 become 9, 10, 10 with a zero third weight.
        first[k] = tap.first + static_cast<std::uint32_t>(std::min(k, count - 1));
        weights[k] = k < count ? tap.weights[k] : 0.0f;
      }
      three.first.push_back(first);
      three.weights.push_back(weights);
    }
    return three;
  }
};

// A resampled value rounded (halves away from zero) and clamped to 0..255, as the image library
// stores it. The whole part and the fraction of a float below 2^23 are exact, so this equals
// std::round without its library call.
std::uint8_t round_to_level(float v) {
  // The negated test also catches NaN, which must not reach the integer conversion.
  if (!(v > 0.0f)) return 0;
  if (v > 255.0f) return 255;
  // For 12.5 the whole part is 12 and the fraction 0.5, which gives 13.
  const auto whole = static_cast<std::uint32_t>(v);
  return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1u : 0u));
}

// Cell i of a strip of equal-width cells, clamped to the strip.
RgbBitmap cell(const RgbBitmap& strip, std::size_t i, std::uint32_t cell_width, std::uint32_t cell_height) {
  // The product is taken in 64 bits so that it cannot wrap back into the strip before it is
  // clamped.
  const std::uint64_t left = std::min<std::uint64_t>(strip.width, std::uint64_t{i} * cell_width);
  const auto x = static_cast<std::uint32_t>(left);
  return image::crop_inside(strip, x, 0, cell_width, cell_height);
}

std::vector<RgbBitmap> cut_cells(std::span<const std::uint8_t> png, std::size_t count, std::uint32_t cell_width,
                                 std::uint32_t cell_height) {
  auto strip = image::decode_png_rgb(png);
  // With no cells the template lists stay empty, nearest finds nothing, and the readers report no
  // mark or icon.
  if (!strip) return {};
  std::vector<RgbBitmap> cells;
  for (std::size_t i = 0; i < count; ++i) cells.push_back(cell(*strip, i, cell_width, cell_height));
  return cells;
}

// The index of the template nearest to `patch`, the first of equals, with its distance.
template <typename Templates, typename Pixels>
std::optional<std::pair<std::size_t, double>> nearest(const RgbBitmap& patch, const Templates& templates,
                                                      Pixels pixels_of) {
  // `pixels_of` gets the bitmap out of a template, so plain bitmaps and named icons share this
  // search. An empty list gives no result.
  std::optional<std::pair<std::size_t, double>> best;
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const double d = squared_difference(patch, pixels_of(templates[i]));
    if (!best || d < best->second) best = std::pair{i, d};
  }
  return best;
}

bool fits(const RgbBitmap& frame, Point p, std::uint32_t width, std::uint32_t height) {
  // 64-bit sums keep a corner near the 32-bit limit from wrapping to a small value and passing. A
  // rectangle that ends exactly at the edge fits.
  return std::uint64_t{p.x} + width <= frame.width && std::uint64_t{p.y} + height <= frame.height;
}

struct Score {
  float score;
  std::size_t index;
};

// Dot products of `query` with eight vectors at once, each over the shorter length and summed in
// index order; the eight independent sums keep the processor busy where one sum would wait on itself.
constexpr std::size_t kLanes = 8;

std::array<float, kLanes> dots_over_shorter(std::span<const std::vector<float>, kLanes> vectors,
                                            std::span<const float> query) {
  std::array<float, kLanes> sums{};
  // The shared loop runs over the length that all eight vectors and the query have; the second
  // loop finishes the longer ones. With a query of 4 and vectors of 3 and 4 values, it covers
  // three, and the longer vector then adds its fourth.
  std::size_t common = query.size();
  for (const auto& v : vectors) common = std::min(common, v.size());
  for (std::size_t k = 0; k < common; ++k)
    for (std::size_t j = 0; j < kLanes; ++j) sums[j] += vectors[j][k] * query[k];
  for (std::size_t j = 0; j < kLanes; ++j)
    for (std::size_t k = common; k < std::min(vectors[j].size(), query.size()); ++k) sums[j] += vectors[j][k] * query[k];
  return sums;
}

float dot_over_shorter(std::span<const float> a, std::span<const float> b) {
  // Same order of additions as one lane of dots_over_shorter, so a vector's score does not depend
  // on whether it falls in a block of eight or in the remainder.
  const std::size_t n = std::min(a.size(), b.size());
  float sum = 0.0f;
  for (std::size_t k = 0; k < n; ++k) sum += a[k] * b[k];
  return sum;
}

std::vector<Score> cosine_scores(std::span<const float> query, const std::vector<std::vector<float>>& vectors) {
  // Only the query's length is divided out. The scores are true cosines if the stored vectors have
  // length 1, which is not checked here.
  float squares = 0.0f;
  for (float v : query) squares += v * v;
  const float norm = std::sqrt(squares);
  std::vector<Score> scores(vectors.size());
  // Indexes are filled in before the early return, so even a query without direction gives a
  // complete list, all at zero.
  for (std::size_t i = 0; i < vectors.size(); ++i) scores[i] = {0.0f, i};
  // A query without direction matches nothing better than anything else; dividing by its zero
  // length would write NaN scores that make the saved battle unreadable.
  if (!(norm > 0.0f && std::isfinite(norm))) return scores;
  std::size_t i = 0;
  // Twenty vectors make two blocks of eight, and the last four are scored one at a time below.
  for (; i + kLanes <= vectors.size(); i += kLanes) {
    const auto dots = dots_over_shorter(std::span<const std::vector<float>, kLanes>(&vectors[i], kLanes), query);
    for (std::size_t j = 0; j < kLanes; ++j) scores[i + j].score = dots[j] / norm;
  }
  for (; i < vectors.size(); ++i) scores[i].score = dot_over_shorter(vectors[i], query) / norm;
  return scores;
}

std::vector<Candidate> distinct_best(std::vector<Score> scores, const std::vector<std::string>& names) {
  // Comparing raw floats with a NaN among them would break the ordering the sort relies on, hence
  // the key. Stability keeps equal scores in database order.
  std::stable_sort(scores.begin(), scores.end(), [](const Score& a, const Score& b) {
    return numeric::total_order_key(a.score) > numeric::total_order_key(b.score);
  });
  std::vector<Candidate> candidates;
  for (const Score& s : scores) {
    // More names are kept here than are finally returned, so that a type match well below the top
    // five can still be promoted before the list is cut.
    if (candidates.size() == kDistinctNames) break;
    // The remainder lets the database hold several rounds of vectors over one list of names: with
    // 100 names, vector 230 belongs to name 30. `names` must not be empty.
    const std::string& name = names[s.index % names.size()];
    const bool seen = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.name == name; });
    // Scores come in descending order, so the first time a name appears is its best score.
    if (!seen) candidates.push_back({name, "", static_cast<double>(s.score)});
  }
  return candidates;
}

// Moves the first candidate whose types fit to the front when it is close enough to the best.
void promote_type_match(std::vector<Candidate>& candidates, const std::set<std::string>& observed) {
  if (candidates.empty() || observed.empty()) return;
  // A name whose number is absent from the type table counts as fitting, so a leader without type
  // data keeps its place.
  const auto fit = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
    return types_consistent(battle_events::leading_digits(c.name), observed);
  });
  if (fit == candidates.end() || fit == candidates.begin()) return;
  // With a best score of 0.82, a fitting candidate at 0.78 is promoted and one at 0.76 is not.
  if (candidates.front().score - fit->score > kTypePromotionMargin) return;
  // Only the fitting candidate moves and the others keep their order: A, B, C with C fitting
  // becomes C, A, B.
  std::rotate(candidates.begin(), fit, fit + 1);
}

struct Database {
  std::vector<std::string> names;
  std::vector<std::vector<float>> vectors;
};

std::vector<float> vector_from(const Json& value) {
  // An unusable entry becomes an empty vector instead of being dropped, because a vector's
  // position decides its name. It scores zero.
  if (!value.is_array()) return {};
  std::vector<float> v;
  v.reserve(value.size());
  // A non-number becomes 0, which keeps the later values at their own positions.
  for (const Json& x : value) v.push_back(x.is_number() ? static_cast<float>(x.get<double>()) : 0.0f);
  return v;
}

Result<Database> parse_database(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    return Error(e.what());
  }
  const Json* names = doc.is_object() && doc.contains("names") ? &doc["names"] : nullptr;
  if (!names || !names->is_array()) return Error("DB 에 names 가 없습니다 (v2 포맷이 필요합니다)");
  // The check on names has already returned for anything but an object, so this lookup needs no
  // second test.
  const Json* vectors = doc.contains("vectors") ? &doc["vectors"] : nullptr;
  if (!vectors || !vectors->is_array()) return Error("DB 에 vectors 가 없습니다");
  Database db;
  // A name that is not text is stored as an empty string; skipping it would shift every later name
  // onto another vector.
  for (const Json& name : *names) db.names.push_back(name.is_string() ? name.get<std::string>() : std::string());
  for (const Json& vector : *vectors) db.vectors.push_back(vector_from(vector));
  if (db.names.empty()) return Error("DB 가 비어 있습니다");
  return db;
}

constexpr std::array<std::uint32_t, 6> kSlotYs = {157, 285, 410, 535, 660, 785};
constexpr std::uint32_t kMySpriteX = 352;
constexpr std::uint32_t kMyOrderX = 292;
constexpr std::array<std::uint32_t, 2> kMyIconXs = {485, 536};
constexpr std::uint32_t kOppSpriteX = 1382;
constexpr std::array<std::uint32_t, 2> kOppIconXs = {1517, 1568};
constexpr std::uint32_t kIconDrop = 10;  // icons sit this far below the sprite's top

struct SlotGeometry {
  Point sprite;
  Point first_icon;
  Point second_icon;
};

SlotGeometry slot_geometry(std::uint32_t sprite_x, const std::array<std::uint32_t, 2>& icon_xs, std::uint32_t slot) {
  // Slots count from 1 to 6, and any other number would index outside the table. Slot 2 has its
  // sprite at y = 285 and its icons at 295.
  const std::uint32_t y = kSlotYs[slot - 1];
  return {{sprite_x, y}, {icon_xs[0], y + kIconDrop}, {icon_xs[1], y + kIconDrop}};
}

SlotGeometry my_slot(std::uint32_t slot) { return slot_geometry(kMySpriteX, kMyIconXs, slot); }
SlotGeometry opp_slot(std::uint32_t slot) { return slot_geometry(kOppSpriteX, kOppIconXs, slot); }
Point my_order_corner(std::uint32_t slot) { return {kMyOrderX, kSlotYs[slot - 1]}; }

}  // namespace

std::vector<RgbBitmap> cut_order_templates(std::span<const std::uint8_t> png) {
  return cut_cells(png, kOrderCells, kOrderWidth, kOrderHeight);
}

std::vector<TypeIconTemplate> cut_type_icon_templates(std::span<const std::uint8_t> png) {
  auto cells = cut_cells(png, type_icon_names.size(), kIconSide, kIconSide);
  std::vector<TypeIconTemplate> templates;
  // Names are assigned by position, so the strip must hold its icons in the order of
  // type_icon_names.
  for (std::size_t i = 0; i < cells.size(); ++i) templates.push_back({std::string(type_icon_names[i]), std::move(cells[i])});
  return templates;
}

const std::vector<RgbBitmap>& order_templates() {
  // The static is initialised once, even when several threads arrive together, and the returned
  // reference stays good until the process ends.
  static const std::vector<RgbBitmap> templates = cut_order_templates(embedded::order_digits_png());
  return templates;
}

const std::vector<TypeIconTemplate>& type_icon_templates() {
  static const std::vector<TypeIconTemplate> templates = cut_type_icon_templates(embedded::type_icons_png());
  return templates;
}

std::vector<float> preprocess(const RgbBitmap& crop) {
  // Every channel value has one normalised value: look them up instead of dividing 460,992 times.
  static const auto normalised = [] {
    // 3 * 256 entries, built on the first call and only read afterwards.
    std::array<std::array<float, 256>, 3> table{};
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t v = 0; v < 256; ++v) table[c][v] = (static_cast<float>(v) / 255.0f - kMean[c]) / kStd[c];
    return table;
  }();
  const std::size_t plane = std::size_t{kInputSide} * kInputSide;
  // The layout is planar: all red values, then all green, then all blue, each plane in row order.
  // The tensor shape in embed_batch depends on this.
  std::vector<float> input(plane * 3);
  // At the target size the resize would return the pixels unchanged, so they are only looked up
  // and reordered.
  if (crop.width == kInputSide && crop.height == kInputSide) {
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t i = 0; i < plane; ++i) input[c * plane + i] = normalised[c][crop.pixels[i * 3 + c]];
    return input;
  }
  // An empty crop is treated as all black, as the resize would make it. This must come before the
  // taps are computed, since they need at least one source sample.
  if (crop.width == 0 || crop.height == 0) {
    for (std::size_t c = 0; c < 3; ++c) std::fill_n(&input[c * plane], plane, normalised[c][0]);
    return input;
  }
  // The triangle resize of image::resize_triangle with the same sums in the same order, written
  // straight into the three planes: this is most of the time of embedding a crop.
  const std::vector<image::ResampleTaps> rows = image::triangle_taps(crop.height, kInputSide);
  const std::vector<image::ResampleTaps> columns = image::triangle_taps(crop.width, kInputSide);
  // Holds a value when each output column needs at most three source columns; otherwise the
  // general loop below does the work.
  const auto three = ThreeTaps::of(columns);
  const std::size_t line = std::size_t{crop.width} * 3;
  std::vector<float> column(line);
  for (std::uint32_t y = 0; y < kInputSide; ++y) {
    // The buffer holds one mixed row of interleaved RGB floats and is reused for each output row,
    // so the sums must start from zero.
    std::fill(column.begin(), column.end(), 0.0f);
    for (std::size_t k = 0; k < rows[y].weights.size(); ++k) {
      const std::uint8_t* source = &crop.pixels[(std::size_t{rows[y].first} + k) * line];
      const float w = rows[y].weights[k];
      for (std::size_t i = 0; i < line; ++i) column[i] += static_cast<float>(source[i]) * w;
    }
    // Points at row y of the red plane; adding c * plane reaches the same row of the other two.
    float* out = &input[std::size_t{y} * kInputSide];
    if (three) {
      for (std::uint32_t x = 0; x < kInputSide; ++x) {
        const float* a = &column[std::size_t{three->first[x][0]} * 3];
        const float* b = &column[std::size_t{three->first[x][1]} * 3];
        const float* d = &column[std::size_t{three->first[x][2]} * 3];
        const auto& w = three->weights[x];
        for (std::size_t c = 0; c < 3; ++c) {
          // Float addition depends on order, so the terms are added from zero in tap order, just
          // as the general loop does.
          float sum = 0.0f;
          sum += a[c] * w[0];
          sum += b[c] * w[1];
          sum += d[c] * w[2];
          // Rounding to a byte level before the lookup gives the same input as resizing to a
          // bitmap first and normalising afterwards.
          out[c * plane + x] = normalised[c][round_to_level(sum)];
        }
      }
      continue;
    }
    for (std::uint32_t x = 0; x < kInputSide; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        float sum = 0.0f;
        // Used when a column needs more than three taps: narrowing a crop to a third takes seven,
        // away from the edges.
        for (std::size_t k = 0; k < columns[x].weights.size(); ++k)
          sum += column[(std::size_t{columns[x].first} + k) * 3 + c] * columns[x].weights[k];
        out[c * plane + x] = normalised[c][round_to_level(sum)];
      }
    }
  }
  return input;
}

double squared_difference(const RgbBitmap& a, const RgbBitmap& b) {
  // Pixels are paired by buffer position over the shorter buffer and sizes are not compared, so
  // the distance means something only for bitmaps of equal width.
  const std::size_t n = std::min(a.pixels.size(), b.pixels.size()) / 3;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // One pixel adds at most 3 * 255 * 255 = 195,075, a whole number that a double holds exactly,
    // so the total does not depend on rounding.
    std::int64_t pixel = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::int64_t d = std::int64_t{a.pixels[i * 3 + c]} - b.pixels[i * 3 + c];
      pixel += d * d;
    }
    sum += static_cast<double>(pixel);
  }
  return sum;
}

std::optional<std::uint32_t> read_selection_order(const RgbBitmap& frame, Point corner) {
  if (!fits(frame, corner, kOrderWidth, kOrderHeight)) return std::nullopt;
  // A frame smaller than the screen reads black where the screen would be, never past its buffer.
  const RgbBitmap patch = image::crop_padded(frame, corner.x, corner.y, kOrderWidth, kOrderHeight);
  // The lambda names a reference as its return type; without it, each template would be copied for
  // each comparison.
  const auto best = nearest(patch, order_templates(), [](const RgbBitmap& t) -> const RgbBitmap& { return t; });
  if (!best || best->first >= 4) return std::nullopt;  // the fifth cell is the unselected slot
  return static_cast<std::uint32_t>(best->first + 1);
}

std::vector<SelectionEntry> read_picks(const RgbBitmap& frame) {
  std::vector<SelectionEntry> picks;
  for (std::uint32_t slot = 1; slot <= 6; ++slot)
    if (const auto order = read_selection_order(frame, my_order_corner(slot))) picks.push_back({*order, slot, "", ""});
  // Slots are visited from 1 to 6, so if two read the same number the stable sort puts the lower
  // slot first. Names are still empty here and are filled in by recognize_party.
  std::stable_sort(picks.begin(), picks.end(),
                   [](const SelectionEntry& a, const SelectionEntry& b) { return a.order < b.order; });
  return picks;
}

std::optional<std::string> read_type_icon(const RgbBitmap& frame, Point point) {
  if (!fits(frame, point, kIconSide, kIconSide)) return std::nullopt;
  const RgbBitmap patch = image::crop_padded(frame, point.x, point.y, kIconSide, kIconSide);
  const auto& templates = type_icon_templates();
  const auto best = nearest(patch, templates, [](const TypeIconTemplate& t) -> const RgbBitmap& { return t.icon; });
  // Some template is always nearest, even to plain background, so a match that is too far away is
  // discarded.
  if (!best || best->second > kIconMaxDistance) return std::nullopt;
  const std::string& name = templates[best->first].name;
  // The last template takes part in the search like the others, but a match with it is reported as
  // no type.
  if (name == type_icon_names.back()) return std::nullopt;
  return name;
}

std::set<std::string> observed_types(const RgbBitmap& frame, Point first, Point second) {
  // Two icons of one type collapse into one entry, and an unreadable icon adds none, which makes
  // the later type check looser, not stricter.
  std::set<std::string> types;
  for (Point p : {first, second})
    if (auto type = read_type_icon(frame, p)) types.insert(std::move(*type));
  return types;
}

bool types_consistent_in(const embedded::TypesByDex& table, std::string_view key, const std::set<std::string>& observed) {
  // Missing evidence never rules a candidate out: no icons read, no table or an unknown key all
  // count as consistent.
  if (observed.empty() || table.empty()) return true;
  const auto forms = table.find(std::string(key));
  if (forms == table.end()) return true;
  return std::any_of(forms->second.begin(), forms->second.end(), [&](const embedded::TypeSet& form) {
    // A single form must have all observed types: A alone fits a form with A and B, while A and C
    // together do not. std::includes needs both sides sorted alike.
    return std::includes(form.begin(), form.end(), observed.begin(), observed.end());
  });
}

bool types_consistent(std::string_view key, const std::set<std::string>& observed) {
  return types_consistent_in(embedded::types_by_dex(), key, observed);
}

std::vector<Candidate> rank_candidates(std::span<const float> query, const std::vector<std::string>& names,
                                       const std::vector<std::vector<float>>& vectors,
                                       const std::set<std::string>& observed) {
  // Guards the remainder by names.size() in distinct_best.
  if (names.empty()) return {};
  std::vector<Candidate> candidates = distinct_best(cosine_scores(query, vectors), names);
  // Promotion has to come before the cut to five, or a fitting candidate further down would
  // already be gone.
  promote_type_match(candidates, observed);
  if (candidates.size() > kKeptCandidates) candidates.resize(kKeptCandidates);
  return candidates;
}

}  // namespace matcher

namespace {

constexpr char kModelLabel[] = "DINOv2 모델";
constexpr char kDatabaseLabel[] = "임베딩 DB";

}  // namespace

Result<ort::Session> matcher::load_dinov2_session() {
  auto options = ort::SessionOptions::program_defaults();
  if (!options) return std::move(options).error();
  auto model = embedded::unpack(kModelLabel);
  if (!model) return std::move(model).error();
  return ort::Session::create(*options, *model);
}

SpriteMatcher::SpriteMatcher(ort::Session session, std::vector<std::string> names,
                             std::vector<std::vector<float>> vectors)
    : session_(std::move(session)), names_(std::move(names)), vectors_(std::move(vectors)) {}

Result<SpriteMatcher> SpriteMatcher::create(const std::string& model_path, const std::string&) {
  // Model and database both come from the embedded data; `model_path` serves only to complete the
  // error text.
  auto database_bytes = embedded::unpack(kDatabaseLabel);
  if (!database_bytes) return std::move(database_bytes).error();
  const std::string_view text(reinterpret_cast<const char*>(database_bytes->data()), database_bytes->size());
  auto database = matcher::parse_database(text);
  if (!database) return std::move(database).error();
  // Assigning a new vector releases the memory before the model is loaded, where clearing would
  // keep it. `text` points into the released bytes and must not be used from here on.
  database_bytes = std::vector<std::uint8_t>();  // the parsed copy is all that is kept
  auto session = matcher::load_dinov2_session();
  if (!session) return std::move(session).error().context(ort::kSessionFailure + model_path);
  return SpriteMatcher(std::move(*session), std::move(database->names), std::move(database->vectors));
}

Result<SpriteMatcher> SpriteMatcher::from_data(std::span<const std::uint8_t> model, std::string_view database_json) {
  auto options = ort::SessionOptions::program_defaults();
  if (!options) return std::move(options).error();
  return from_data(model, database_json, *options);
}

Result<SpriteMatcher> SpriteMatcher::from_data(std::span<const std::uint8_t> model, std::string_view database_json,
                                               const ort::SessionOptions& options) {
  // The database is parsed first, so a malformed one is reported without building a session.
  auto database = matcher::parse_database(database_json);
  if (!database) return std::move(database).error();
  auto session = ort::Session::create(options, model);
  if (!session) return std::move(session).error();
  return SpriteMatcher(std::move(*session), std::move(database->names), std::move(database->vectors));
}

Result<std::vector<std::vector<float>>> SpriteMatcher::embed_batch(std::span<const RgbBitmap> crops) const {
  if (crops.empty()) return Error("빈 배치");
  const std::size_t per_image = std::size_t{3} * matcher::kInputSide * matcher::kInputSide;
  std::vector<float> input;
  input.reserve(per_image * crops.size());
  for (const RgbBitmap& crop : crops) {
    const std::vector<float> one = matcher::preprocess(crop);
    input.insert(input.end(), one.begin(), one.end());
  }
  const std::int64_t n = static_cast<std::int64_t>(crops.size());
  // Batch, channels, height, width, matching the planes that preprocess writes for each crop.
  const std::array<std::int64_t, 4> shape = {n, 3, matcher::kInputSide, matcher::kInputSide};
  auto outputs = session_.run("image", input, shape);
  if (!outputs) return std::move(outputs).error();
  auto embedding = outputs->float_tensor(0);
  if (!embedding) return std::move(embedding).error();
  // An output without a value per crop would give empty vectors that match nothing; no built-in
  // model gives one, so it is reported like a wrong batch size.
  if (embedding->shape.empty() || embedding->shape[0] != n || embedding->values.size() < crops.size())
    return Error("배치 크기가 안 맞습니다: " + ort::shape_text(embedding->shape));
  // Any dimensions after the batch are flattened: 768 values for two crops give each a vector of
  // 384.
  const std::size_t length = embedding->values.size() / crops.size();
  std::vector<std::vector<float>> vectors;
  for (std::size_t i = 0; i < crops.size(); ++i) {
    const auto first = embedding->values.begin() + static_cast<std::ptrdiff_t>(i * length);
    vectors.emplace_back(first, first + static_cast<std::ptrdiff_t>(length));
  }
  return vectors;
}

Result<std::vector<float>> SpriteMatcher::embed(const RgbBitmap& crop) const {
  auto vectors = embed_batch(std::span<const RgbBitmap>(&crop, 1));
  if (!vectors) return std::move(vectors).error();
  // embed_batch returns one vector per crop on success, so the front element exists.
  return std::move(vectors->front());
}

Result<PokemonEntry> SpriteMatcher::match_slot(const RgbBitmap& frame, matcher::Point sprite,
                                               matcher::Point first_icon, matcher::Point second_icon) const {
  // At the frame's edge this crop is smaller than asked for, and preprocess stretches it to the
  // input size; wholly outside, it is empty and is embedded as black.
  const RgbBitmap sprite_crop =
      image::crop_inside(frame, sprite.x, sprite.y, matcher::kSpriteWidth, matcher::kSpriteHeight);
  auto query = embed(sprite_crop);
  if (!query) return std::move(query).error();
  // The icons affect only the order of the candidates, so unreadable ones leave the ranking by
  // score as it is.
  const auto observed = matcher::observed_types(frame, first_icon, second_icon);
  std::vector<Candidate> candidates = matcher::rank_candidates(*query, names_, vectors_, observed);
  if (candidates.empty()) return Error("후보가 비었습니다");
  // Name and score are copied from the leader before the list is moved into the entry.
  PokemonEntry entry{candidates.front().name, "", candidates.front().score, {}};
  entry.candidates = std::move(candidates);
  return entry;
}

Result<PartyResult> SpriteMatcher::recognize_party(const RgbBitmap& frame) const {
  PartyResult party;
  for (std::uint32_t slot = 1; slot <= 6; ++slot) {
    const auto geometry = matcher::my_slot(slot);
    auto entry = match_slot(frame, geometry.sprite, geometry.first_icon, geometry.second_icon);
    // The first slot that fails ends the whole recognition, so a returned party always has six
    // entries on each side.
    if (!entry) return std::move(entry).error();
    party.my_party.push_back(std::move(*entry));
  }
  for (std::uint32_t slot = 1; slot <= 6; ++slot) {
    const auto geometry = matcher::opp_slot(slot);
    auto entry = match_slot(frame, geometry.sprite, geometry.first_icon, geometry.second_icon);
    if (!entry) return std::move(entry).error();
    party.opp_party.push_back(std::move(*entry));
  }
  party.my_selection = matcher::read_picks(frame);
  // Slots count from 1, so slot 3 takes its name from my_party[2]. This must follow the loop that
  // fills my_party in slot order.
  for (SelectionEntry& pick : party.my_selection) pick.name = party.my_party[pick.slot - 1].name;
  return party;
}
