// The sprite matcher: template cutting, icon and order reading, candidate ranking with the type
// promotion, the database checks, and whole-frame recognition through ONNX Runtime with tiny models
// (tools/embedder/make_test_models.py) whose embeddings are known exactly.
#include "matcher.h"
#include "json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

using matcher::Point;

// A file that cannot be opened only records a test failure here; the caller still gets a vector,
// an empty one, and runs on. The bytes are returned as they are, so the built-in test also uses
// this to load PNG crops.
std::vector<std::uint8_t> test_model(const std::string& name) {
  std::ifstream file(std::string(VELLUMARK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Pixels are packed as three bytes each, r, g, b, without row padding, so one loop in steps of 3
// covers the whole image whatever its shape.
RgbBitmap filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbBitmap out(width, height);
  for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
    out.pixels[i] = r;
    out.pixels[i + 1] = g;
    out.pixels[i + 2] = b;
  }
  return out;
}

// There is no clipping: the tile must lie wholly inside the frame at this corner, as a 60x114 card
// at {1860, 966} just does in a 1920x1080 frame. A later paste overwrites an earlier one, which
// the tests use to change a cell in place.
void paste(RgbBitmap& frame, const RgbBitmap& tile, Point at) {
  for (std::uint32_t y = 0; y < tile.height; ++y)
    for (std::uint32_t x = 0; x < tile.width; ++x) {
      const std::uint8_t* from = tile.at(x, y);
      std::uint8_t* to = frame.at(at.x + x, at.y + y);
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
}

// What the mean-colour test model gives for a crop of one colour.
std::vector<float> normalised(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Some tests compare these results with the preprocessing by exact equality, so the arithmetic
  // has to stay in float and in this order: divide by 255, subtract the mean, divide by the
  // deviation. Red 255, for example, gives (1 - 0.485) / 0.229, about 2.249.
  const float mean[] = {0.485f, 0.456f, 0.406f};
  const float std_dev[] = {0.229f, 0.224f, 0.225f};
  const std::uint8_t v[] = {r, g, b};
  std::vector<float> out;
  for (int c = 0; c < 3; ++c) out.push_back((static_cast<float>(v[c]) / 255.0f - mean[c]) / std_dev[c]);
  return out;
}

// Scales a vector to length 1, summing in double to lose less to rounding. A vector of zeros would
// turn into NaN, but no byte colour normalises to zero: that would need red at 123.675.
std::vector<float> unit(std::vector<float> v) {
  double squares = 0;
  for (float x : v) squares += double{x} * double{x};
  for (float& x : v) x = static_cast<float>(double{x} / std::sqrt(squares));
  return v;
}

// Both lists go in side by side without any check that they fit together. Vector i belongs to name
// i modulo the number of names, so several vectors per name are written as whole rounds over the
// names.
std::string database_json(const std::vector<std::string>& names, const std::vector<std::vector<float>>& vectors) {
  Json doc = {{"version", 2}, {"names", names}, {"backgrounds", Json::array()}, {"vectors", vectors}};
  return doc.dump();
}

std::vector<std::string> names_of(const std::vector<Candidate>& candidates) {
  std::vector<std::string> names;
  for (const Candidate& c : candidates) names.push_back(c.name);
  return names;
}

// --- templates -------------------------------------------------------------------------------

// A strip whose cell i is filled with the grey level 10 * (i + 1).
std::vector<std::uint8_t> striped_png(std::uint32_t width, std::uint32_t height, std::uint32_t cell_width) {
  RgbBitmap strip(width, height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // With cells 60 wide, x = 59 gives level 10 and x = 60 gives level 20. The level has to fit
      // a byte, so a strip may have at most 25 cells; the widest one here has 19 and ends at 190.
      const auto level = static_cast<std::uint8_t>(10 * (x / cell_width + 1));
      std::uint8_t* p = strip.at(x, y);
      p[0] = p[1] = p[2] = level;
    }
  return *image::encode_png(strip);
}

// The grey level tells which cell a template was cut from, so a swapped, shifted or overlapping
// cut shows up as a wrong colour. 300 columns make five order cells of 60, and 874 make nineteen
// icon cells of 46.
TEST(Templates, CutsTheCellsOfAStripInOrder) {
  const auto orders = matcher::cut_order_templates(striped_png(300, 114, 60));
  ASSERT_EQ(orders.size(), 5u);
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const auto level = static_cast<std::uint8_t>(10 * (i + 1));
    EXPECT_EQ(orders[i], filled(60, 114, level, level, level)) << i;
  }

  const auto icons = matcher::cut_type_icon_templates(striped_png(874, 46, 46));
  ASSERT_EQ(icons.size(), 19u);
  EXPECT_EQ(icons.front().name, "강철");
  EXPECT_EQ(icons[7].name, "물");
  EXPECT_EQ(icons.back().name, "(없음)");
  // The last of the nineteen cells has the level 10 * 19 = 190.
  EXPECT_EQ(icons[18].icon, filled(46, 46, 190, 190, 190));
}

TEST(Templates, ClampsCellsToAShortStripAndDropsAnUndecodableOne) {
  // 250 wide: cell 4 keeps 10 columns; a strip lower than a cell gives lower cells.
  const auto orders = matcher::cut_order_templates(striped_png(250, 100, 60));
  // The count stays at five even when the strip is too short, so an index keeps its meaning as a
  // card. Cell 4 starts at column 240 and has 10 of the 250 columns left.
  ASSERT_EQ(orders.size(), 5u);
  EXPECT_EQ(orders[3].width, 60u);
  EXPECT_EQ(orders[4].width, 10u);
  EXPECT_EQ(orders[4].height, 100u);
  // 100 wide: cells 2 to 4 start at the strip's end and hold nothing.
  const auto narrow = matcher::cut_order_templates(striped_png(100, 114, 60));
  ASSERT_EQ(narrow.size(), 5u);
  // Cell 1 covers columns 60 to 99, which leaves 40 of its 60.
  EXPECT_EQ(narrow[1].width, 40u);
  EXPECT_EQ(narrow[2].width, 0u);
  EXPECT_TRUE(narrow[4].pixels.empty());

  // These bytes begin like a PNG but break off inside the signature. A strip that fails to decode
  // gives an empty list, unlike a short strip, which gives a full list with narrowed or empty
  // cells.
  const std::vector<std::uint8_t> garbage = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_TRUE(matcher::cut_order_templates(garbage).empty());
  EXPECT_TRUE(matcher::cut_type_icon_templates(garbage).empty());
}

TEST(Templates, BuiltInStripsGiveFiveOrderCellsAndNineteenIcons) {
  const auto& orders = matcher::order_templates();
  ASSERT_EQ(orders.size(), 5u);
  for (const RgbBitmap& t : orders) {
    EXPECT_EQ(t.width, 60u);
    EXPECT_EQ(t.height, 114u);
  }
  const auto& icons = matcher::type_icon_templates();
  ASSERT_EQ(icons.size(), 19u);
  for (std::size_t i = 0; i < icons.size(); ++i) {
    // The names are attached by position alone, so the order of type_icon_names and the order of
    // the cells in the strip must be changed together.
    EXPECT_EQ(icons[i].name, matcher::type_icon_names[i]);
    EXPECT_EQ(icons[i].icon.width, 46u);
    EXPECT_EQ(icons[i].icon.height, 46u);
  }
}

// --- pixel comparisons and readers ------------------------------------------------------------

TEST(SquaredDifference, SumsChannelSquaresOverTheSharedPixels) {
  RgbBitmap a = filled(2, 1, 10, 20, 30);
  RgbBitmap b = filled(3, 1, 13, 16, 30);
  EXPECT_EQ(matcher::squared_difference(a, a), 0.0);
  // Each shared pixel adds 3 * 3 + 4 * 4 + 0 = 25, and two pixels are shared.
  EXPECT_EQ(matcher::squared_difference(a, b), 2 * (9.0 + 16.0));  // b's third pixel has no partner
  // Without a shared pixel the sum is 0, the smallest distance there can be. A distance of 0
  // therefore means equal images only when the sizes agree.
  EXPECT_EQ(matcher::squared_difference(RgbBitmap(), b), 0.0);
  // The largest distance one pixel can have: 255 * 255 = 65,025 for each of three channels.
  EXPECT_EQ(matcher::squared_difference(filled(1, 1, 0, 0, 0), filled(1, 1, 255, 255, 255)), 3 * 65025.0);
}

RgbBitmap preview_frame() { return filled(1920, 1080, 12, 20, 40); }

// Templates 0 to 3 stand for orders 1 to 4, and template 4 is the cell of a sprite that was not
// picked. Recognising that cell yields no order, just as a cell outside the frame does.
TEST(SelectionOrder, ReadsTheNearestCardAndNothingForTheUnselectedCell) {
  RgbBitmap frame = preview_frame();
  const auto& cards = matcher::order_templates();
  for (std::uint32_t order = 1; order <= 4; ++order) {
    paste(frame, cards[order - 1], {292, 157});
    EXPECT_EQ(matcher::read_selection_order(frame, {292, 157}), order);
  }
  paste(frame, cards[4], {292, 157});
  EXPECT_EQ(matcher::read_selection_order(frame, {292, 157}), std::nullopt);
  // The cell must lie wholly inside the frame.
  paste(frame, cards[2], {1860, 966});
  // 1860 + 60 = 1920 and 966 + 114 = 1080, so this is the last corner where the cell fits. One
  // pixel further right or down gives nothing, although nearly the whole card is still visible.
  EXPECT_EQ(matcher::read_selection_order(frame, {1860, 966}), 3u);
  EXPECT_EQ(matcher::read_selection_order(frame, {1861, 966}), std::nullopt);
  EXPECT_EQ(matcher::read_selection_order(frame, {1860, 967}), std::nullopt);
  // The smallest frame that can be read is one exactly as large as the cell.
  const RgbBitmap card_only = cards[1];
  EXPECT_EQ(matcher::read_selection_order(card_only, {0, 0}), 2u);
}

// The reference points into the built-in template list, so nothing is copied. An unknown name
// records a failure and falls back to the first icon, since a reference has to refer to something.
const matcher::TypeIconTemplate& icon_named(std::string_view name) {
  for (const auto& t : matcher::type_icon_templates())
    if (t.name == name) return t;
  ADD_FAILURE() << "no icon " << name;
  return matcher::type_icon_templates().front();
}

TEST(TypeIcon, ReadsTheNearestIconAndNothingForTheEmptyPlace) {
  RgbBitmap frame = preview_frame();
  for (std::string_view name : {"물", "강철", "풀"}) {
    paste(frame, icon_named(name).icon, {485, 167});
    EXPECT_EQ(matcher::read_type_icon(frame, {485, 167}), std::string(name));
  }
  paste(frame, icon_named("(없음)").icon, {485, 167});
  // The last template is the empty place: it takes part in the comparison like the others, but its
  // match is reported as no type.
  EXPECT_EQ(matcher::read_type_icon(frame, {485, 167}), std::nullopt);
  // The icon is 46 pixels square: 1875 + 46 = 1921 is one column too far, and in the next check
  // 1035 + 46 = 1081 is one row too far.
  EXPECT_EQ(matcher::read_type_icon(frame, {1875, 167}), std::nullopt);
  EXPECT_EQ(matcher::read_type_icon(frame, {485, 1035}), std::nullopt);
  EXPECT_EQ(matcher::read_type_icon(icon_named("불꽃").icon, {0, 0}), "불꽃");
}

// The water icon with `channels` of its channel values moved 125 away, preferably away from the other
// icons' mean so that it stays nearest to the water icon: 2,560 of them put it 40,000,000 away.
RgbBitmap moved_water_icon(std::size_t channels) {
  // Each moved channel value adds 125 * 125 = 15,625 to the squared distance, and 2,560 * 15,625 =
  // 40,000,000. The direction of a move does not matter for that sum, only for the distance to the
  // other icons.
  const auto& templates = matcher::type_icon_templates();
  RgbBitmap patch = icon_named("물").icon;
  std::size_t moved = 0;
  for (std::size_t i = 0; i < patch.pixels.size() && moved < channels; ++i) {
    double others = 0;
    for (const auto& t : templates) others += t.name == "물" ? 0 : t.icon.pixels[i];
    const int v = patch.pixels[i];
    // The water icon itself added 0 to the sum, so the mean is taken over one template fewer.
    int step = v >= others / static_cast<double>(templates.size() - 1) ? 125 : -125;
    // A move must not leave the byte range, as the cast would wrap it and change the distance. A
    // value of 200 cannot rise by 125, so it drops to 75 for the same 15,625.
    if (v + step < 0 || v + step > 255) step = -step;
    if (v + step < 0 || v + step > 255) continue;
    patch.pixels[i] = static_cast<std::uint8_t>(v + step);
    ++moved;
  }
  // The distance is right only if the image had enough values to move; a 46x46 icon has 6,348.
  EXPECT_EQ(moved, channels);
  return patch;
}

// The limit is inclusive: a nearest icon at exactly 40,000,000 is still read, and one at
// 40,000,001 is not. The assertions first establish that water is the nearest template, so that
// the limit alone decides the outcome.
TEST(TypeIcon, ReadsUpToADistanceOfFortyMillion) {
  RgbBitmap patch = moved_water_icon(2560);
  ASSERT_EQ(matcher::squared_difference(patch, icon_named("물").icon), 40'000'000.0);
  for (const auto& t : matcher::type_icon_templates())
    if (t.name != "물") {
      ASSERT_GT(matcher::squared_difference(patch, t.icon), 40'000'001.0) << t.name;
    }
  EXPECT_EQ(matcher::read_type_icon(patch, {0, 0}), "물");
  // One channel one step further from the water icon.
  for (std::uint8_t& v : patch.pixels)
    if (v == icon_named("물").icon.pixels[static_cast<std::size_t>(&v - patch.pixels.data())] && v < 255) {
      ++v;
      break;
    }
  ASSERT_EQ(matcher::squared_difference(patch, icon_named("물").icon), 40'000'001.0);
  EXPECT_EQ(matcher::read_type_icon(patch, {0, 0}), std::nullopt);
}

// Two equal icons collapse into one type and unread places add nothing, so the set holds zero, one
// or two types. An empty set later means that nothing was observed, which leaves the ranking as it
// is.
TEST(TypeIcon, ObservedTypesFormASortedSetOfWhatWasRead) {
  RgbBitmap frame = preview_frame();
  paste(frame, icon_named("풀").icon, {485, 167});
  paste(frame, icon_named("독").icon, {536, 167});
  EXPECT_EQ(matcher::observed_types(frame, {485, 167}, {536, 167}), (std::set<std::string>{"독", "풀"}));
  paste(frame, icon_named("풀").icon, {536, 167});
  EXPECT_EQ(matcher::observed_types(frame, {485, 167}, {536, 167}), (std::set<std::string>{"풀"}));
  paste(frame, icon_named("(없음)").icon, {485, 167});
  paste(frame, icon_named("(없음)").icon, {536, 167});
  EXPECT_TRUE(matcher::observed_types(frame, {485, 167}, {536, 167}).empty());
}

TEST(TypesConsistent, NeedsOneFormWithEveryObservedType) {
  // Each number maps to its forms, and each form to its types. The observed types must all be
  // found in a single form; an empty observation or a number missing from the table rules nothing
  // out, whereas a listed number without forms does.
  const embedded::TypesByDex table = {
      {"0006", {{"드래곤", "불꽃"}, {"불꽃", "비행"}}},
      {"0479", {{"전기"}, {"물", "전기"}}},
      {"0999", {}},
  };
  struct Case {
    const char* key;
    std::set<std::string> observed;
    bool consistent;
  } cases[] = {
      {"0006", {"불꽃"}, true},
      {"0006", {"불꽃", "비행"}, true},
      {"0006", {"드래곤", "비행"}, false},  // two forms each hold one of them
      {"0006", {"물"}, false},
      {"0479", {"물"}, true},
      {"0006", {}, true},
      {"1234", {"물"}, true},  // unknown number
      {"", {"물"}, true},
      {"0999", {"물"}, false},  // a number without forms fits nothing
  };
  for (const Case& c : cases) EXPECT_EQ(matcher::types_consistent_in(table, c.key, c.observed), c.consistent) << c.key;
  // With an empty table every number is unknown, so everything is consistent.
  EXPECT_TRUE(matcher::types_consistent_in({}, "0006", {"물"}));
  // The built-in table.
  EXPECT_TRUE(matcher::types_consistent("0006", {"비행"}));
  EXPECT_FALSE(matcher::types_consistent("0006", {"물"}));
}

// --- ranking ----------------------------------------------------------------------------------

// A database vector whose cosine with the query {1, 0} is `score`.
std::vector<float> scoring(float score) { return {score, std::sqrt(1.0f - score * score)}; }
// The query has length 1 and lies along the first axis, so a score is simply the first value of
// the database vector.
const std::vector<float> kQuery = {1.0f, 0.0f};

// A name takes the score of its best vector and appears once. Here 0006 has 0.5, 0.9 and 0.2, and
// 0009 has 0.6, 0.1 and 0.7, which gives 0.9 before 0.7.
TEST(RankCandidates, SkipsRepeatedNamesAndKeepsFiveBestFirst) {
  // 2 names and 6 vectors: vectors 0, 2, 4 belong to a, 1, 3, 5 to b.
  const std::vector<std::string> names = {"0006.png", "0009.png"};
  const std::vector<std::vector<float>> vectors = {scoring(0.5f), scoring(0.6f), scoring(0.9f),
                                                   scoring(0.1f), scoring(0.2f), scoring(0.7f)};
  const auto ranked = matcher::rank_candidates(kQuery, names, vectors, {});
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].name, "0006.png");
  EXPECT_FLOAT_EQ(static_cast<float>(ranked[0].score), 0.9f);
  EXPECT_EQ(ranked[1].name, "0009.png");
  EXPECT_FLOAT_EQ(static_cast<float>(ranked[1].score), 0.7f);
  EXPECT_TRUE(ranked[0].sprite.empty());

  std::vector<std::string> many;
  std::vector<std::vector<float>> descending;
  for (int i = 0; i < 40; ++i) {
    many.push_back("name" + std::to_string(i));
    descending.push_back(scoring(0.9f - 0.01f * static_cast<float>(i)));
  }
  EXPECT_EQ(names_of(matcher::rank_candidates(kQuery, many, descending, {})),
            (std::vector<std::string>{"name0", "name1", "name2", "name3", "name4"}));
}

// The names are deliberately not in alphabetical order: c and b tie at 0.5, and c has to stay
// ahead because it comes first in the database.
TEST(RankCandidates, EqualScoresKeepDatabaseOrder) {
  const std::vector<std::string> names = {"c", "a", "b"};
  const std::vector<std::vector<float>> vectors = {scoring(0.5f), scoring(0.8f), scoring(0.5f)};
  EXPECT_EQ(names_of(matcher::rank_candidates(kQuery, names, vectors, {})), (std::vector<std::string>{"a", "c", "b"}));
}

TEST(RankCandidates, ComparesOverTheShorterLengthAndScoresMissingValuesAsZero) {
  const std::vector<std::string> names = {"long", "short", "empty"};
  const std::vector<std::vector<float>> vectors = {{0.6f, 0.8f, 100.0f}, {0.9f}, {}};
  // The query has two values, so the 100 in the first vector is never read. The empty vector
  // shares nothing with the query and scores 0, yet it remains a candidate.
  const auto ranked = matcher::rank_candidates(std::vector<float>{1.0f, 0.0f}, names, vectors, {});
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(names_of(ranked), (std::vector<std::string>{"short", "long", "empty"}));
  EXPECT_FLOAT_EQ(static_cast<float>(ranked[0].score), 0.9f);
  EXPECT_FLOAT_EQ(static_cast<float>(ranked[1].score), 0.6f);
  EXPECT_EQ(ranked[2].score, 0.0);
  // A query as long as the longest vector: the shorter ones only use its first values.
  const auto longer = matcher::rank_candidates(std::vector<float>{3.0f, 0.0f, 4.0f}, names, vectors, {});
  // The score is divided by the length of the whole query, sqrt(9 + 16) = 5, even for a vector
  // that uses only its first value: 0.9 * 3 / 5 = 0.54. Database vectors are not scaled, so they
  // must already be of unit length for a score to be a cosine.
  EXPECT_EQ(names_of(longer), (std::vector<std::string>{"long", "short", "empty"}));
  EXPECT_FLOAT_EQ(static_cast<float>(longer[0].score), (1.8f + 400.0f) / 5.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(longer[1].score), 2.7f / 5.0f);
}

TEST(RankCandidates, ScoresEveryVectorOfAMixedLengthDatabaseOverItsOwnShorterLength) {
  // Vectors of lengths 0 to 19 against a query of 12 values: each score is the plain cosine over the
  // shared values, whatever group of vectors it is computed with.
  const std::vector<float> query = {0.3f, -1.2f, 0.8f, 0.05f, 2.0f, -0.7f, 0.1f, 0.9f, -0.4f, 1.1f, 0.6f, -0.2f};
  std::vector<std::string> names;
  std::vector<std::vector<float>> vectors;
  for (int n = 0; n < 20; ++n) {
    names.push_back("v" + std::to_string(n));
    std::vector<float> v;
    // Fixed values that differ from vector to vector. Vector n has n values, so lengths below,
    // equal to and above the query's 12 all occur.
    for (int k = 0; k < n; ++k) v.push_back(std::sin(static_cast<float>(3 * n + k)));
    vectors.push_back(v);
  }
  float squares = 0.0f;
  for (float x : query) squares += x * x;
  std::vector<std::pair<float, std::string>> expected;
  for (std::size_t n = 0; n < 20; ++n) {
    float dot = 0.0f;
    // Vector 5 contributes five products and vector 15 only the first twelve, while the divisor
    // below is the length of the full query in both cases.
    for (std::size_t k = 0; k < std::min<std::size_t>(n, query.size()); ++k) dot += vectors[n][k] * query[k];
    expected.emplace_back(dot / std::sqrt(squares), names[n]);
  }
  // The sort has to be stable because the ranking keeps database order for equal scores.
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const auto ranked = matcher::rank_candidates(query, names, vectors, {});
  ASSERT_EQ(ranked.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(ranked[i].name, expected[i].second);
    // This is an exact comparison: the ranking has to reach the same float as the plain loop
    // above, which adds the products from the first value on. Summing in another order or
    // precision can change the last bits and fail here.
    EXPECT_EQ(ranked[i].score, expected[i].first);
  }
}

// A query of length 0 would lead to 0 / 0, and NaN breaks the ordering a sort relies on. With
// every score at 0 the database order remains, so a comes first although b would fit a real query
// better.
TEST(RankCandidates, AQueryWithoutLengthScoresZeroInsteadOfNaN) {
  const std::vector<std::string> names = {"a", "b"};
  const std::vector<std::vector<float>> vectors = {scoring(0.3f), scoring(0.8f)};
  for (const std::vector<float>& query : {std::vector<float>{0.0f, 0.0f}, std::vector<float>{}}) {
    const auto ranked = matcher::rank_candidates(query, names, vectors, {});
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].name, "a");
    EXPECT_EQ(ranked[0].score, 0.0);
  }
}

TEST(RankCandidates, ATypeMatchWithinFiveHundredthsMovesToTheFront) {
  // 0006 is fire/flying or dragon/fire, 0009 water, 0130 water/flying; a water icon was read.
  const std::set<std::string> water = {"물"};
  const std::vector<std::string> names = {"0006.png", "0009.png", "0130.png"};
  struct Case {
    float second;
    float third;
    std::set<std::string> observed;
    std::vector<std::string> expected;
  } cases[] = {
      {0.77f, 0.76f, water, {"0009.png", "0006.png", "0130.png"}},
      // 0.05 below as the widened scores tell it: 0.80f - 0.75f is a little more than 0.05.
      {std::nextafter(0.75f, 1.0f), 0.74f, water, {"0009.png", "0006.png", "0130.png"}},
      {0.75f, 0.74f, water, {"0006.png", "0009.png", "0130.png"}},
      {0.74f, 0.73f, water, {"0006.png", "0009.png", "0130.png"}},
      // Water and flying: 0009 does not fit and is passed over, 0130 does.
      {0.78f, 0.77f, {"물", "비행"}, {"0130.png", "0006.png", "0009.png"}},
  };
  // The candidate that moves up is the first one in rank order that fits the observed types and is
  // close enough to the best score. In the first case both 0009 and 0130 fit water, and 0009 wins
  // because it ranks higher; the others keep their order behind it.
  for (const Case& c : cases) {
    const std::vector<std::vector<float>> vectors = {scoring(0.80f), scoring(c.second), scoring(c.third)};
    EXPECT_EQ(names_of(matcher::rank_candidates(kQuery, names, vectors, c.observed)), c.expected) << c.second;
  }
  // Without an observed type there is no promotion, although 0009 at 0.77 is close enough for one.
  const std::vector<std::vector<float>> vectors = {scoring(0.80f), scoring(0.77f), scoring(0.5f)};
  EXPECT_EQ(names_of(matcher::rank_candidates(kQuery, names, vectors, {})),
            (std::vector<std::string>{"0006.png", "0009.png", "0130.png"}));
  // 0006 has a fire and flying form and already leads, and neither of the others has both types,
  // so the order stays.
  EXPECT_EQ(names_of(matcher::rank_candidates(kQuery, names, vectors, {"불꽃", "비행"})),
            (std::vector<std::string>{"0006.png", "0009.png", "0130.png"}));
}

TEST(RankCandidates, APromotedTwelfthCandidateIsKeptBeforeTheFirstFour) {
  // Twelve fire Pokémon numbers, then 0009 (water) at 0.03 below the best.
  const char* fire[] = {"0004", "0005", "0037", "0038", "0058", "0059", "0077", "0078", "0126", "0136", "0146"};
  std::vector<std::string> names;
  std::vector<std::vector<float>> vectors;
  // The scores fall from 0.90 to 0.88 in eleven steps of rank, which puts 0009 at 0.87 in twelfth
  // place and 0.03 below the best, inside the allowed 0.05.
  for (int i = 0; i < 11; ++i) {
    names.push_back(std::string(fire[i]) + ".png");
    vectors.push_back(scoring(0.90f - 0.002f * static_cast<float>(i)));
  }
  names.push_back("0009.png");
  vectors.push_back(scoring(0.87f));
  const auto ranked = matcher::rank_candidates(kQuery, names, vectors, {"물"});
  // The promotion has to come before the list is cut to five; cutting first would drop 0009
  // unseen. The promoted name takes one of the five places, so only four of the fire names remain.
  EXPECT_EQ(names_of(ranked), (std::vector<std::string>{"0009.png", "0004.png", "0005.png", "0037.png", "0038.png"}));
  EXPECT_FLOAT_EQ(static_cast<float>(ranked[0].score), 0.87f);
}

TEST(RankCandidates, WalksOnlyThirtyDistinctNames) {
  // The one water Pokémon ranks 31st: it is not among the candidates, so nothing moves.
  std::vector<std::string> names;
  std::vector<std::vector<float>> vectors;
  for (int i = 0; i < 30; ++i) {
    // The names differ but share the number 0004, so the types must be looked up without the
    // suffix. A number such as 0004_0 would be unknown, fit every type and keep 0009 from the
    // front in the second check.
    names.push_back("0004_" + std::to_string(i) + ".png");
    vectors.push_back(scoring(0.90f - 0.0001f * static_cast<float>(i)));
  }
  names.push_back("0009.png");
  // Only 0.01 below the best, so it is the limit of thirty names and not the score gap that keeps
  // this one from moving up.
  vectors.push_back(scoring(0.89f));
  EXPECT_EQ(matcher::rank_candidates(kQuery, names, vectors, {"물"}).front().name, "0004_0.png");
  // The name and its vector are removed at the same index so that the remaining ones still belong
  // together. 0009 then ranks 30th and is just reached.
  names.erase(names.begin() + 29);
  vectors.erase(vectors.begin() + 29);
  EXPECT_EQ(matcher::rank_candidates(kQuery, names, vectors, {"물"}).front().name, "0009.png");
}

// --- the matcher through ONNX Runtime -------------------------------------------------------

SpriteMatcher mean_colour_matcher(const std::vector<std::string>& names, const std::vector<std::vector<float>>& vectors) {
  // This model returns three values per crop, the mean of each normalised colour plane. A crop of
  // one colour thus has the embedding normalised() computes, and a test can choose its database
  // vectors to match.
  auto built = SpriteMatcher::from_data(test_model("matcher_mean_rgb.onnx"), database_json(names, vectors));
  if (!built) ADD_FAILURE() << built.error().whole_chain();
  return std::move(built).value();
}

// The parts are checked in a fixed order: names, then vectors, then whether names has any entry,
// so a document lacking everything reports the names. A part of the wrong JSON type counts as
// missing, and the value of version is not checked.
TEST(SpriteMatcherDatabase, ReportsAMissingOrEmptyDatabasePart) {
  const auto model = test_model("matcher_mean_rgb.onnx");
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"vectors": [[1]]})", "DB 에 names 가 없습니다 (v2 포맷이 필요합니다)"},
      {R"({})", "DB 에 names 가 없습니다 (v2 포맷이 필요합니다)"},
      {R"({"names": "0001.png", "vectors": [[1]]})", "DB 에 names 가 없습니다 (v2 포맷이 필요합니다)"},
      {R"([["0001.png"]])", "DB 에 names 가 없습니다 (v2 포맷이 필요합니다)"},
      {R"({"names": ["0001.png"]})", "DB 에 vectors 가 없습니다"},
      {R"({"names": ["0001.png"], "vectors": {"0": [1]}})", "DB 에 vectors 가 없습니다"},
      {R"({"version": "any", "names": [], "vectors": [[1]]})", "DB 가 비어 있습니다"},
  };
  for (const Case& c : cases) {
    auto built = SpriteMatcher::from_data(model, c.json);
    ASSERT_FALSE(built.ok()) << c.json;
    EXPECT_EQ(built.error().whole_chain(), c.error) << c.json;
  }
  auto broken = SpriteMatcher::from_data(model, R"({"names": [)");
  ASSERT_FALSE(broken.ok());
  // Only a fragment is compared here, because the rest of the message comes from the JSON parser.
  EXPECT_NE(broken.error().whole_chain().find("parse error"), std::string::npos) << broken.error().whole_chain();
}

TEST(SpriteMatcherDatabase, ReadsOddElementsAsEmptyNamesAndZeros) {
  auto built = SpriteMatcher::from_data(test_model("matcher_mean_rgb.onnx"),
                                        R"({"names": ["0001.png", 7, null],
                                            "vectors": [[1, -2, 0.5, "x", null, true], 3, [], [18446744073709551615]]})");
  ASSERT_TRUE(built.ok()) << built.error().whole_chain();
  // An element that is not a string keeps its place as an empty name. Dropping it would shift all
  // later names against their vectors.
  EXPECT_EQ(built->names(), (std::vector<std::string>{"0001.png", "", ""}));
  ASSERT_EQ(built->vectors().size(), 4u);
  // Values that are not numbers become 0, and true is not taken for 1, so the vector keeps its
  // length and the other values their positions.
  EXPECT_EQ(built->vectors()[0], (std::vector<float>{1.0f, -2.0f, 0.5f, 0.0f, 0.0f, 0.0f}));
  // A row that is not an array becomes an empty vector instead of vanishing, because the position
  // of a row decides which name it belongs to.
  EXPECT_TRUE(built->vectors()[1].empty());
  EXPECT_TRUE(built->vectors()[2].empty());
  // 18446744073709551615 is 2^64 - 1, which a float cannot hold; the nearest float is 2^64.
  EXPECT_EQ(built->vectors()[3], (std::vector<float>{std::ldexp(1.0f, 64)}));
}

// An empty list of vectors passes the loading checks, unlike an empty list of names. The error
// appears only once a slot is matched, and recognize_party passes it on unchanged.
TEST(SpriteMatcherDatabase, BuildsWithoutVectorsButThenFindsNoCandidate) {
  SpriteMatcher matcher = mean_colour_matcher({"0001.png"}, {});
  auto entry = matcher.match_slot(preview_frame(), {352, 157}, {485, 167}, {536, 167});
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().whole_chain(), "후보가 비었습니다");
  auto party = matcher.recognize_party(preview_frame());
  ASSERT_FALSE(party.ok());
  EXPECT_EQ(party.error().whole_chain(), "후보가 비었습니다");
}

TEST(SpriteMatcherModel, ReportsRuntimeErrorsBehindTheRuntimePrefix) {
  const std::vector<std::uint8_t> not_a_model = {1, 2, 3, 4};
  auto built = SpriteMatcher::from_data(not_a_model, database_json({"0001.png"}, {{1.0f}}));
  ASSERT_FALSE(built.ok());
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test. The text after the prefix is the library's own and is left out of the comparison.
  EXPECT_EQ(built.error().whole_chain().rfind("ONNX Runtime: ", 0), 0u) << built.error().whole_chain();
}

TEST(Preprocess, ResizesToTheModelInputAndNormalisesEachPlane) {
  const auto input = matcher::preprocess(filled(128, 114, 255, 0, 128));
  // Three planes of 392 * 392 = 153,664 values, all of red first, then green, then blue.
  ASSERT_EQ(input.size(), 460'992u);
  const auto expected = normalised(255, 0, 128);
  const std::size_t plane = 392 * 392;
  // Checks the first and the last value of each plane, so an interleaved layout or an offset
  // between planes would be noticed.
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(input[c * plane], expected[c]);
    EXPECT_EQ(input[c * plane + plane - 1], expected[c]);
  }
  // An empty crop is a black image; a crop of the input size keeps its pixels where they are.
  const auto black = matcher::preprocess(RgbBitmap());
  EXPECT_EQ(black[plane], normalised(0, 0, 0)[1]);
  RgbBitmap exact = filled(392, 392, 0, 0, 0);
  exact.at(5, 7)[2] = 255;
  const auto kept = matcher::preprocess(exact);
  // The blue plane starts at 2 * plane, and the pixel in column 5 of row 7 lies 7 * 392 + 5 =
  // 2,749 values into it. Swapped axes or a blurring resize would fail here or at the neighbour
  // checked next.
  EXPECT_EQ(kept[2 * plane + 7 * 392 + 5], normalised(0, 0, 255)[2]);
  EXPECT_EQ(kept[2 * plane + 7 * 392 + 6], normalised(0, 0, 0)[2]);
}

TEST(Preprocess, EqualsTheTriangleResizeOfTheImageLibraryValueForValue) {
  // Crops up and down from the input size, odd sizes, one pixel, one side of the input size.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
      {128, 114}, {127, 113}, {1, 1}, {3, 500}, {392, 100}, {600, 450}, {130, 392}};
  // A fixed start makes the crops the same in every run. The arithmetic below is unsigned and
  // wraps at 2^32 by definition.
  std::uint32_t state = 12345;
  const std::size_t plane = 392 * 392;
  for (const auto& [width, height] : sizes) {
    RgbBitmap crop(width, height);
    for (auto& v : crop.pixels) {
      state = state * 1664525u + 1013904223u;
      // Takes the top byte, since the low bits of such a generator repeat after short periods.
      v = static_cast<std::uint8_t>(state >> 24);
    }
    const auto input = matcher::preprocess(crop);
    const RgbBitmap resized = image::resize_triangle(crop, 392, 392);
    ASSERT_EQ(input.size(), 3 * plane);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < plane; ++i) {
      // The resized image stores the three channels of a pixel side by side, while the model input
      // keeps them in separate planes: channel c of pixel i is at i * 3 + c in one and at c *
      // plane + i in the other.
      const auto expected = normalised(resized.pixels[i * 3], resized.pixels[i * 3 + 1], resized.pixels[i * 3 + 2]);
      // Mismatches are counted and checked once per crop size; an expectation for every value
      // could print up to 460,992 failures.
      for (std::size_t c = 0; c < 3; ++c) differing += input[c * plane + i] != expected[c];
    }
    EXPECT_EQ(differing, 0u) << width << "x" << height;
  }
}

TEST(SpriteMatcherModel, EmbedsBatchesInOrderAndChecksTheBatchSize) {
  SpriteMatcher matcher = mean_colour_matcher({"0001.png"}, {{1.0f}});
  // The two colours differ clearly, so results returned in the wrong order would be noticed.
  const std::vector<RgbBitmap> crops = {filled(128, 114, 200, 10, 10), filled(128, 114, 10, 200, 90)};
  auto vectors = matcher.embed_batch(crops);
  ASSERT_TRUE(vectors.ok()) << vectors.error().whole_chain();
  ASSERT_EQ(vectors->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto expected = normalised(crops[i].pixels[0], crops[i].pixels[1], crops[i].pixels[2]);
    ASSERT_EQ((*vectors)[i].size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR((*vectors)[i][c], expected[c], 2e-3);  // a float mean of 153,664 values
  }
  // An empty batch is refused with an error of its own rather than answered with an empty list.
  auto empty = matcher.embed_batch({});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().whole_chain(), "빈 배치");

  const std::string db = database_json({"0001.png"}, {{1.0f}});
  // This model's output has 1 as its first dimension however many crops go in. One crop therefore
  // works, with the remaining dimensions 3, 1, 1 flattened to three values, while two crops are
  // refused.
  auto pooled = SpriteMatcher::from_data(test_model("matcher_batch_of_one.onnx"), db);
  ASSERT_TRUE(pooled.ok()) << pooled.error().whole_chain();
  EXPECT_EQ(pooled->embed(crops[0])->size(), 3u);
  auto mismatch = pooled->embed_batch(crops);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().whole_chain(), "배치 크기가 안 맞습니다: [1, 3, 1, 1]");

  // An output without dimensions has no batch size to compare, so even a single crop is an error.
  auto scalar = SpriteMatcher::from_data(test_model("matcher_scalar.onnx"), db);
  ASSERT_TRUE(scalar.ok()) << scalar.error().whole_chain();
  auto no_dimension = scalar->embed(crops[0]);
  ASSERT_FALSE(no_dimension.ok());
  EXPECT_EQ(no_dimension.error().whole_chain(), "배치 크기가 안 맞습니다: []");

  // The first dimension, 2, does match the two crops here, but a vector without values is refused
  // under the same message.
  auto empty_vectors = SpriteMatcher::from_data(test_model("matcher_no_values.onnx"), db);
  ASSERT_TRUE(empty_vectors.ok()) << empty_vectors.error().whole_chain();
  auto no_values = empty_vectors->embed_batch(crops);
  ASSERT_FALSE(no_values.ok());
  EXPECT_EQ(no_values.error().whole_chain(), "배치 크기가 안 맞습니다: [2, 0]");
}

// Twelve slots of distinct colours; the database holds the colours' embeddings under sprite names.
struct ColourParty {
  // The three lists run in parallel: entry i of each describes the same colour. Entries 0 to 5
  // serve as the own slots and 6 to 11 as the opponent's.
  std::vector<std::string> names;
  std::vector<std::vector<float>> vectors;
  std::vector<std::array<std::uint8_t, 3>> colours;
};

ColourParty colour_party() {
  ColourParty party;
  for (int i = 0; i < 12; ++i) {
    // All channels stay within a byte for the twelve colours: the first is (10, 250, 0) and the
    // last, with i = 11, is (230, 85, 200).
    const std::array<std::uint8_t, 3> colour = {static_cast<std::uint8_t>(20 * i + 10),
                                                static_cast<std::uint8_t>(250 - 15 * i),
                                                static_cast<std::uint8_t>((i % 3) * 100)};
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", 100 + i);
    party.names.push_back(name);
    party.colours.push_back(colour);
    // The ranking does not scale database vectors, so they are brought to unit length here;
    // otherwise a perfect match would not score 1 and longer vectors would gain an advantage.
    party.vectors.push_back(unit(normalised(colour[0], colour[1], colour[2])));
  }
  return party;
}

TEST(SpriteMatcherParty, RecognisesBothPartiesAndThePicksInOrder) {
  const ColourParty colours = colour_party();
  SpriteMatcher matcher = mean_colour_matcher(colours.names, colours.vectors);
  RgbBitmap frame = preview_frame();
  const std::uint32_t ys[] = {157, 285, 410, 535, 660, 785};
  for (std::size_t slot = 0; slot < 6; ++slot) {
    const auto& mine = colours.colours[slot];
    const auto& theirs = colours.colours[6 + slot];
    paste(frame, filled(128, 114, mine[0], mine[1], mine[2]), {352, ys[slot]});
    paste(frame, filled(128, 114, theirs[0], theirs[1], theirs[2]), {1382, ys[slot]});
    // Every slot starts with the card for not picked, and the pastes after the loop overwrite four
    // of them. Slots 1 and 4 keep it and must not appear in the selection.
    paste(frame, matcher::order_templates()[4], {292, ys[slot]});
  }
  // Slot 5 picked first, slot 2 second, slots 3 and 6 both show card 3.
  paste(frame, matcher::order_templates()[0], {292, ys[4]});
  paste(frame, matcher::order_templates()[1], {292, ys[1]});
  paste(frame, matcher::order_templates()[2], {292, ys[5]});
  paste(frame, matcher::order_templates()[2], {292, ys[2]});

  auto party = matcher.recognize_party(frame);
  ASSERT_TRUE(party.ok()) << party.error().whole_chain();
  ASSERT_EQ(party->my_party.size(), 6u);
  ASSERT_EQ(party->opp_party.size(), 6u);
  for (std::size_t slot = 0; slot < 6; ++slot) {
    EXPECT_EQ(party->my_party[slot].name, colours.names[slot]);
    EXPECT_EQ(party->opp_party[slot].name, colours.names[6 + slot]);
    // The embedding and the database vector point the same way, so the cosine is 1 up to the
    // rounding of the model's mean.
    EXPECT_NEAR(party->my_party[slot].score, 1.0, 1e-4);
    EXPECT_EQ(party->my_party[slot].candidates.size(), 5u);
    EXPECT_EQ(party->my_party[slot].candidates.front().name, party->my_party[slot].name);
    EXPECT_EQ(party->my_party[slot].candidates.front().score, party->my_party[slot].score);
    EXPECT_TRUE(party->my_party[slot].sprite.empty());
  }
  // Entries hold the order, the slot counted from 1 and the name. They are sorted by order and,
  // where two slots show the same card, by slot: slot 3 precedes slot 6, and neither is dropped.
  const std::vector<SelectionEntry> expected = {
      {1, 5, colours.names[4], ""}, {2, 2, colours.names[1], ""}, {3, 3, colours.names[2], ""}, {3, 6, colours.names[5], ""}};
  EXPECT_EQ(party->my_selection, expected);
}

TEST(SpriteMatcherParty, TypeIconsPromoteACloseCandidateOfTheRightType) {
  // The slot's colour sits between a fire number's and a water number's colour, a little nearer the
  // fire one; a water icon beside the sprite tips it.
  const std::vector<std::string> names = {"0004.png", "0007.png"};
  const std::vector<std::vector<float>> vectors = {unit(normalised(200, 100, 100)), unit(normalised(185, 100, 115))};
  SpriteMatcher matcher = mean_colour_matcher(names, vectors);
  RgbBitmap frame = preview_frame();
  // Red and blue are each 5 away from the first database colour and 10 away from the second. The
  // scores come out near 0.998 and 0.986, a gap well inside the 0.05 that a fitting type may
  // bridge.
  paste(frame, filled(128, 114, 195, 100, 105), {352, 157});
  auto plain = matcher.match_slot(frame, {352, 157}, {485, 167}, {536, 167});
  ASSERT_TRUE(plain.ok()) << plain.error().whole_chain();
  EXPECT_EQ(plain->name, "0004.png");
  paste(frame, icon_named("물").icon, {485, 167});
  auto with_icon = matcher.match_slot(frame, {352, 157}, {485, 167}, {536, 167});
  ASSERT_TRUE(with_icon.ok());
  EXPECT_EQ(with_icon->name, "0007.png");
  EXPECT_EQ(with_icon->score, with_icon->candidates.front().score);
  EXPECT_EQ(with_icon->candidates[1].name, "0004.png");
  // A promotion changes the place but not the score, so the list is no longer sorted by score. The
  // entry reports the score of its front candidate, which can be lower than that of the next one.
  EXPECT_GT(with_icon->candidates[1].score, with_icon->score);
}

TEST(SpriteMatcherParty, ASmallFrameIsNoError) {
  const ColourParty colours = colour_party();
  SpriteMatcher matcher = mean_colour_matcher(colours.names, colours.vectors);
  // 400x260: own slot 1 is partly inside, every other sprite crop is empty (black), and no icon or
  // order cell fits.
  RgbBitmap frame = filled(400, 260, colours.colours[0][0], colours.colours[0][1], colours.colours[0][2]);
  auto party = matcher.recognize_party(frame);
  ASSERT_TRUE(party.ok()) << party.error().whole_chain();
  // The sprite crop at {352, 157} keeps 48 columns and 103 rows. They all have the one colour, so
  // the mean, and with it the match, is that of a full crop.
  EXPECT_EQ(party->my_party[0].name, colours.names[0]);
  // The first order cell would fit in width, 292 + 60 = 352, but needs 157 + 114 = 271 rows of the
  // 260.
  EXPECT_TRUE(party->my_selection.empty());
  // A black frame gives the reference result for a black crop, against which the slots lying
  // outside the frame are compared, scores included.
  auto black = matcher.match_slot(filled(400, 260, 0, 0, 0), {352, 157}, {485, 167}, {536, 167});
  ASSERT_TRUE(black.ok());
  EXPECT_EQ(party->my_party[1].name, black->name);
  for (const PokemonEntry& entry : party->opp_party) {
    EXPECT_EQ(entry.name, black->name);
    EXPECT_EQ(entry.score, black->score);
  }
}

// --- the built-in model and database ----------------------------------------------------------

// One test, because unpacking and parsing the 34 MB database is the slow part.
TEST(SpriteMatcherBuiltIn, HoldsEverySpriteAndRecognisesARenderedTeamPreview) {
  auto built = SpriteMatcher::create("ocr_tool/dinov2_vits14_392.onnx", "ocr_tool/pokemon_embeddings.json");
  ASSERT_TRUE(built.ok()) << built.error().whole_chain();
  const auto& names = built->names();
  ASSERT_EQ(names.size(), 235u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Looking only at neighbours finds every duplicate because the names were just shown to be
  // sorted.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  const std::regex sprite_name(R"(\d{4}(_\d{2})?\.png)");
  for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, sprite_name)) << name;
  // A name with a suffix, such as 0006_01.png, has 11 characters and one without has 8, so the
  // length alone tells them apart.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.size() == 11; }), 27);
  // Eighteen vectors for each name, 4,230 in all. The count has to be a whole multiple of the
  // names for every name to get its share.
  ASSERT_EQ(built->vectors().size(), 235u * 18);
  for (const auto& v : built->vectors()) {
    ASSERT_EQ(v.size(), 384u);
    double squares = 0;
    for (float x : v) squares += double{x} * double{x};
    // Scores are cosines only if the stored vectors have length 1, as the ranking divides by the
    // query's length alone. The assertion stops at the first bad vector instead of reporting
    // thousands.
    ASSERT_NEAR(squares, 1.0, 1e-5);
  }

  // The fixture holds the two columns of a rendered frame (tools/embedder/make_test_frame.py).
  std::ifstream truth_file(std::string(VELLUMARK_TEST_DATA) + "/matcher_preview.json");
  const Json truth = Json::parse(truth_file);
  RgbBitmap frame = filled(1920, 1080, 14, 22, 44);
  // Each entry maps a PNG file name to the x and y of the corner where it belongs in the frame.
  for (const auto& [file, corner] : truth["crops"].items()) {
    auto crop = image::decode_png_rgb(test_model(file));
    ASSERT_TRUE(crop.ok()) << file;
    paste(frame, *crop, {corner[0].get<std::uint32_t>(), corner[1].get<std::uint32_t>()});
  }
  auto party = built->recognize_party(frame);
  ASSERT_TRUE(party.ok()) << party.error().whole_chain();
  const auto my_names = truth["my_party"].get<std::vector<std::string>>();
  const auto opp_names = truth["opp_party"].get<std::vector<std::string>>();
  ASSERT_EQ(party->my_party.size(), 6u);
  ASSERT_EQ(party->opp_party.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(party->my_party[i].name, my_names[i]) << "own slot " << i + 1;
    EXPECT_EQ(party->opp_party[i].name, opp_names[i]) << "opponent slot " << i + 1;
    EXPECT_GT(party->my_party[i].score, 0.99);
    EXPECT_EQ(party->my_party[i].candidates.size(), 5u);
  }
  std::vector<SelectionEntry> expected;
  // The picks list own slots, counted from 1, in the order they were chosen. The order number
  // follows from the position in the list, and s - 1 turns the slot into an index into the names.
  for (const Json& slot : truth["picks"]) {
    const auto s = slot.get<std::uint32_t>();
    expected.push_back({static_cast<std::uint32_t>(expected.size() + 1), s, my_names[s - 1], ""});
  }
  EXPECT_EQ(party->my_selection, expected);
}

}  // namespace
