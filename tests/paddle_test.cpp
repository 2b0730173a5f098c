/*
 * Checks the text recognizer stage by stage and then as a whole. A brightness threshold separates
 * ink from background, ink rows form lines and ink columns bound them. Each line becomes a float
 * tensor of three 48 x 320 planes, the model scores classes per time step, and decoding turns the
 * scores into text. The single stages run on painted bitmaps and hand-made scores placed right at
 * their limits; the tests at both ends load small models from the test data directory through the
 * runtime.
 */
#include "paddle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "embedded.h"
#include "ort_session.h"

namespace {

// A file that cannot be opened is recorded as a failure and yields no bytes; the fatal ASSERT
// macros cannot be used in a function that returns a value. Binary mode keeps line-ending
// translation away from the model.
std::vector<std::uint8_t> test_model(const std::string& name) {
  std::ifstream file(std::string(VELLUMARK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const std::vector<std::int64_t> kInputShape = {1, 3, 48, 320};

// The size check demands some text after the prefix, so the bare prefix does not pass.
bool starts_with_runtime_prefix(const Error& error) {
  return error.whole_chain().starts_with(ort::kErrorPrefix) && error.whole_chain().size() > ort::kErrorPrefix.size();
}

TEST(OrtSession, RunsOneFloatTensorAndReadsTheOutputWithItsShape) {
  auto session = ort::Session::create(test_model("ocr_fixed_scores.onnx"));
  ASSERT_TRUE(session.ok()) << session.error().whole_chain();
  const std::vector<float> input(1 * 3 * 48 * 320, 0.5f);
  auto outputs = session->run("x", input, kInputShape);
  ASSERT_TRUE(outputs.ok()) << outputs.error().whole_chain();
  ASSERT_EQ(outputs->size(), 1u);
  auto scores = outputs->float_tensor(0);
  ASSERT_TRUE(scores.ok()) << scores.error().whole_chain();
  // One batch of 7 time steps with 5 class scores each, stored step by step: class k of step t is
  // at t * 5 + k.
  EXPECT_EQ(scores->shape, (std::vector<std::int64_t>{1, 7, 5}));
  ASSERT_EQ(scores->values.size(), 35u);
  // Time step 4 is class 2, time step 5 class 4.
  EXPECT_EQ(scores->values[4 * 5 + 2], 1.0f);
  EXPECT_EQ(scores->values[5 * 5 + 4], 1.0f);
  EXPECT_EQ(scores->values[5 * 5 + 3], 0.0f);
}

TEST(OrtSession, RuntimeFailuresCarryTheRuntimePrefix) {
  const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};
  auto broken = ort::Session::create(garbage);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(broken.error())) << broken.error().whole_chain();

  auto session = ort::Session::create(test_model("ocr_fixed_scores.onnx"));
  ASSERT_TRUE(session.ok()) << session.error().whole_chain();
  const std::vector<float> input(1 * 3 * 48 * 320, 0.0f);
  auto wrong_name = session->run("image", input, kInputShape);
  ASSERT_FALSE(wrong_name.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(wrong_name.error())) << wrong_name.error().whole_chain();

  const std::vector<std::int64_t> wrong_shape = {1, 3, 48, 160};
  // The span is cut to 23,040 values to agree with the narrower shape, so the refusal is about the
  // shape and not about a wrong number of values.
  auto too_narrow = session->run("x", std::span(input).first(3 * 48 * 160), wrong_shape);
  ASSERT_FALSE(too_narrow.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(too_narrow.error())) << too_narrow.error().whole_chain();
}

// Running the model succeeds; the element type is checked only when float_tensor reads the output.
TEST(OrtSession, AnOutputThatIsNotFloatIsARuntimeError) {
  auto session = ort::Session::create(test_model("ocr_int_output.onnx"));
  ASSERT_TRUE(session.ok()) << session.error().whole_chain();
  const std::vector<float> input(1 * 3 * 48 * 320, 0.0f);
  auto outputs = session->run("x", input, kInputShape);
  ASSERT_TRUE(outputs.ok()) << outputs.error().whole_chain();
  auto scores = outputs->float_tensor(0);
  ASSERT_FALSE(scores.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(scores.error())) << scores.error().whole_chain();
  EXPECT_FALSE(outputs->float_tensor(1).ok());
}

// The core count is clamped to 1 through 8, so 0 cores still give one thread.
TEST(OrtSession, IntraOpThreadsFollowTheCoresUpToEight) {
  const struct {
    unsigned cores;
    int threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 7}, {8, 8}, {9, 8}, {64, 8}};
  for (const auto& c : cases) EXPECT_EQ(ort::intra_op_threads_for(c.cores), c.threads) << c.cores;
}

TEST(OrtSession, ShapeTextIsABracketedList) {
  EXPECT_EQ(ort::shape_text(std::vector<std::int64_t>{1, 11947}), "[1, 11947]");
  EXPECT_EQ(ort::shape_text(std::vector<std::int64_t>{0, 7, 5}), "[0, 7, 5]");
  EXPECT_EQ(ort::shape_text(std::vector<std::int64_t>{}), "[]");
}

// ---- line finding ----

GrayBitmap filled(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  GrayBitmap gray(width, height);
  std::fill(gray.pixels.begin(), gray.pixels.end(), value);
  return gray;
}

// x1 and y1 are exclusive, so the last painted column is x1 - 1. Expected column runs and bounds
// below name that last column.
void paint(GrayBitmap& gray, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
           std::uint8_t value) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) gray.at(x, y) = value;
}

// 1,000 pixels: the median is the background, the 99.5th percentile the value of the last 5 pixels.
GrayBitmap with_bright_pixels(std::uint8_t background, std::uint8_t bright, std::uint32_t count) {
  GrayBitmap gray = filled(100, 10, background);
  // Fills from the end of the bitmap. count must stay below half of the 1,000 pixels, or the
  // median would no longer be the background.
  for (std::uint32_t i = 0; i < count; ++i) gray.pixels[gray.pixels.size() - 1 - i] = bright;
  return gray;
}

// The threshold is the median plus half the contrast: 20 + 60 / 2 = 50, and 10 + 230 / 2 = 125.
// With only 4 bright pixels the percentile still falls on the background, which leaves a contrast
// of 0.
TEST(PaddleInkThreshold, NeedsAContrastOf60BetweenMedianAndTopPercentile) {
  struct Case {
    const char* what;
    GrayBitmap gray;
    std::optional<std::uint8_t> threshold;
  };
  const Case cases[] = {
      {"one colour", filled(40, 20, 200), std::nullopt},
      {"no pixels", GrayBitmap(), std::nullopt},
      {"contrast 59", with_bright_pixels(20, 79, 5), std::nullopt},
      {"contrast 60: median plus half the contrast", with_bright_pixels(20, 80, 5), 50},
      {"bright pixels below the 99.5th percentile", with_bright_pixels(20, 250, 4), std::nullopt},
      {"contrast 230", with_bright_pixels(10, 240, 5), 125},
  };
  for (const Case& c : cases) EXPECT_EQ(paddle::ink_threshold(c.gray), c.threshold) << c.what;
}

// A row counts as ink from 5 ink pixels on. A band is given as its first row and the row after its
// last, so 20 to 32 is 12 rows.
TEST(PaddleTextRows, BandsOfAtLeast12InkRows) {
  GrayBitmap gray = filled(60, 100, 0);
  paint(gray, 5, 2, 40, 13, 200);    // 11 rows: too low
  paint(gray, 5, 20, 40, 32, 200);   // 12 rows
  paint(gray, 5, 40, 9, 60, 200);    // 4 ink pixels a row: no ink rows
  paint(gray, 5, 80, 40, 100, 200);  // reaches the bottom
  EXPECT_EQ(paddle::find_text_rows(gray, 100), (std::vector<paddle::TextRow>{{20, 32}, {80, 100}}));
  paint(gray, 9, 40, 10, 60, 200);  // now 5 a row
  // Rows 20 to 32 and 40 to 60 are only 8 rows apart but stay separate, the lower band being 20
  // high against 12. What may join depends on the height of the upper band, as the next test shows
  // for 30 rows.
  EXPECT_EQ(paddle::find_text_rows(gray, 100), (std::vector<paddle::TextRow>{{20, 32}, {40, 60}, {80, 100}}));
  // Ink is strictly above the threshold.
  EXPECT_TRUE(paddle::find_text_rows(gray, 200).empty());
  GrayBitmap no_columns;
  no_columns.height = 20;
  EXPECT_TRUE(paddle::find_text_rows(no_columns, 0).empty());
}

// The minimum height applies before joining: in the last case the 11 rows just below the upper
// band neither extend it to 62 nor form a line.
TEST(PaddleTextRows, ALowerBandJustBelowIsTheSameLine) {
  struct Case {
    const char* what;
    std::uint32_t lower_top, lower_bottom;
    std::vector<paddle::TextRow> rows;
  };
  // The upper band is rows 20 to 50 (30 high): a band at most 33 high at most 9 rows below joins it.
  const Case cases[] = {
      {"final consonants 3 rows below", 53, 73, {{20, 73}}},
      {"a vowel beneath, as high, 9 rows below", 59, 92, {{20, 92}}},
      {"10 rows below: a line of its own", 60, 80, {{20, 50}, {60, 80}}},
      {"34 high: a line of its own", 52, 86, {{20, 50}, {52, 86}}},
      {"under 12 rows: no text row", 51, 62, {{20, 50}}},
  };
  for (const Case& c : cases) {
    GrayBitmap gray = filled(60, 100, 0);
    paint(gray, 5, 20, 40, 50, 200);
    paint(gray, 5, c.lower_top, 40, c.lower_bottom, 200);
    EXPECT_EQ(paddle::find_text_rows(gray, 100), c.rows) << c.what;
  }
}

// A run names its first and last ink column, both inclusive, while the rows passed in are
// half-open. Distance is counted between ink columns: 25 - 10 = 15 joins, 41 - 25 = 16 starts a
// new run.
TEST(PaddleColumnRuns, ColumnsLessThan16ApartJoinOneRun) {
  GrayBitmap gray = filled(100, 20, 0);
  paint(gray, 10, 5, 11, 10, 255);
  paint(gray, 25, 5, 26, 10, 255);   // 15 after column 10
  paint(gray, 41, 5, 43, 10, 255);   // 16 after column 25
  paint(gray, 80, 15, 90, 20, 255);  // below the rows looked at
  EXPECT_EQ(paddle::ink_column_runs(gray, 0, 15, 100), (std::vector<paddle::ColumnRun>{{10, 25}, {41, 42}}));
  EXPECT_EQ(paddle::ink_column_runs(gray, 0, 20, 100), (std::vector<paddle::ColumnRun>{{10, 25}, {41, 42}, {80, 89}}));
  EXPECT_TRUE(paddle::ink_column_runs(gray, 10, 15, 100).empty());
}

// An end mark is cut only if it is at most 25 columns wide and also either more than 30 columns
// away or lower than 0.7 of the text height, here 14 of 20 rows.
TEST(PaddleColumnBounds, NarrowMarksAtTheEndsAreCutWhenApartOrLow) {
  // Text: columns 60..159, rows 10..29 (20 rows of ink). A mark at a gap from the text on one side.
  struct Case {
    const char* what;
    bool right;
    std::uint32_t gap;  // first column of the mark minus last column of the text, or the mirror
    std::uint32_t width;
    std::uint32_t height;  // rows of ink, from row 10
    bool kept;
  };
  const Case cases[] = {
      {"right, 31 away", true, 31, 20, 20, false},
      {"right, 30 away, 0.7 of the height", true, 30, 20, 14, true},
      {"right, 30 away, lower", true, 30, 20, 13, false},
      {"right, 40 away but 26 wide", true, 40, 26, 5, true},
      {"right, 40 away and 25 wide", true, 40, 25, 20, false},
      {"left, 31 away", false, 31, 20, 20, false},
      {"left, 30 away, 0.7 of the height", false, 30, 20, 14, true},
      {"left, 30 away, lower", false, 30, 20, 13, false},
  };
  for (const Case& c : cases) {
    GrayBitmap gray = filled(300, 40, 0);
    paint(gray, 60, 10, 160, 30, 255);
    // Mirrors the gap for the left side: with gap 31 and width 20 the mark starts at 60 - 31 - 20
    // + 1 = 10 and ends at 29, which is 31 before column 60.
    const std::uint32_t first = c.right ? 159 + c.gap : 60 - c.gap - c.width + 1;
    paint(gray, first, 10, first + c.width, 10 + c.height, 255);
    const std::uint32_t left = c.kept && !c.right ? first : 60;
    const std::uint32_t right = c.kept && c.right ? first + c.width - 1 : 159;
    EXPECT_EQ(paddle::text_column_bounds(gray, 0, 40, 100), (std::pair{left, right})) << c.what;
  }
  EXPECT_EQ(paddle::text_column_bounds(filled(50, 20, 0), 0, 20, 100), std::nullopt);
}

// Trimming works inward from each end until a run stays. On the left, cutting the first mark
// exposes the low one, which goes too. On the right the tall mark stays, and so does the low one
// behind it.
TEST(PaddleColumnBounds, OnlyTheOutermostMarksAreLookedAt) {
  GrayBitmap gray = filled(300, 40, 0);
  paint(gray, 10, 10, 15, 30, 255);    // tall mark, 40 from the next: cut
  paint(gray, 55, 10, 60, 14, 255);    // low mark close to the text: cut
  paint(gray, 80, 10, 180, 30, 255);   // text
  paint(gray, 200, 10, 205, 12, 255);  // low mark, but inside the tall one
  paint(gray, 225, 10, 230, 30, 255);  // tall mark 21 away: stays, and the trimming stops
  EXPECT_EQ(paddle::text_column_bounds(gray, 0, 40, 100), (std::pair{80u, 229u}));
}

// The widest run gives the text height. Going by the left one of the two, 10 rows high, a mark
// would need only 7 rows, and the 12-row mark would stay. The run at column 50 is itself under 14
// rows, but 31 columns are too wide to be cut.
TEST(PaddleColumnBounds, TheRightmostOfEquallyWideRunsSetsTheTextHeight) {
  GrayBitmap gray = filled(300, 40, 0);
  paint(gray, 10, 10, 30, 22, 255);    // mark of 12 rows, 21 from the next run
  paint(gray, 50, 10, 81, 20, 255);    // 31 columns, 10 rows
  paint(gray, 100, 10, 131, 30, 255);  // 31 columns, 20 rows: the reference is 14 rows, so the mark goes
  EXPECT_EQ(paddle::text_column_bounds(gray, 0, 40, 100), (std::pair{50u, 130u}));
}

// Right and bottom are exclusive: the first box ends at column 119 + 1 + 6 = 126 and row 20 + 6 =
// 26. In the second, 196 + 6 = 202 is clamped to 200.
TEST(PaddleLineBoxes, RowsWithMarginsOf6AndAColumnPastTheLast) {
  // line_boxes derives the threshold itself. About a quarter of the pixels get painted, so the
  // median stays 10 and the threshold is 10 + 220 / 2 = 120.
  GrayBitmap gray = filled(200, 100, 10);
  paint(gray, 3, 2, 120, 20, 230);    // near the top left: margins clamped to 0
  paint(gray, 50, 50, 196, 70, 230);  // near the right edge: clamped to the width
  EXPECT_EQ(paddle::line_boxes(gray), (std::vector<paddle::LineBox>{{0, 0, 126, 26}, {44, 44, 200, 76}}));
  EXPECT_TRUE(paddle::line_boxes(filled(200, 100, 10)).empty());
}

// ---- the model input ----

TEST(PaddleLineTensor, TargetWidthKeepsTheAspectWithin1To320) {
  struct Case {
    std::uint32_t width, height, target;
  };
  // The width is scaled by 48 / height and halves go up: 5 x 96 gives 2.5, so 3. 480 x 30 would
  // give 768 and is cut to 320, 1 x 1000 is raised to 1, and a height of 0 gives the full 320.
  const Case cases[] = {{480, 30, 320}, {40, 48, 40}, {5, 96, 3},    {7, 96, 4},
                        {1, 1000, 1},   {10, 0, 320}, {100, 24, 200}};
  for (const Case& c : cases)
    EXPECT_EQ(paddle::target_width(c.width, c.height), c.target) << c.width << "x" << c.height;
}

TEST(PaddleLineTensor, BlueGreenRedPlanesScaledToPlusMinusOneAndZeroPadded) {
  // At 40 x 48 the target width equals the line's own, so nothing is rescaled and exact values can
  // be expected.
  RgbBitmap line(40, 48);
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) {
      std::uint8_t* p = line.at(x, y);
      p[0] = 255;  // red
      p[1] = 0;
      // Blue changes halfway across, so plane 0 shows both the channel order and that columns keep
      // their direction.
      p[2] = static_cast<std::uint8_t>(x < 20 ? 51 : 204);
    }
  const std::vector<float> tensor = paddle::line_tensor(line);
  ASSERT_EQ(tensor.size(), 3u * 48 * 320);
  const auto at = [&](std::size_t channel, std::size_t y, std::size_t x) {
    return tensor[(channel * 48 + y) * 320 + x];
  };
  for (std::size_t y : {0u, 47u}) {
    // Bytes map from 0..255 to -1..1: 51 becomes -0.6 and 204 becomes 0.6. The padding of 0 is
    // thus the middle of the range, not black.
    EXPECT_FLOAT_EQ(at(0, y, 0), (51.0f / 255.0f - 0.5f) * 2.0f);
    EXPECT_FLOAT_EQ(at(0, y, 39), (204.0f / 255.0f - 0.5f) * 2.0f);
    EXPECT_EQ(at(1, y, 0), -1.0f);
    EXPECT_EQ(at(2, y, 39), 1.0f);
    for (std::size_t channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(at(channel, y, 40), 0.0f);
      EXPECT_EQ(at(channel, y, 319), 0.0f);
    }
  }
}

TEST(PaddleLineTensor, WideLinesAreSqueezedTo320) {
  RgbBitmap line(480, 30);
  std::fill(line.pixels.begin(), line.pixels.end(), 255);
  const std::vector<float> tensor = paddle::line_tensor(line);
  // Checks the end of the first row and the very last value, index 46,079: the squeezed line
  // reaches the right edge and leaves no padding.
  EXPECT_EQ(tensor[319], 1.0f);
  EXPECT_EQ(tensor[2 * 48 * 320 + 47 * 320 + 319], 1.0f);
}

// ---- decoding ----

const std::vector<std::string> kDictionary = {"가", "나", "다"};  // classes 1..3; class 4 is the space
constexpr std::size_t kClasses = 5;

// Each step is certain, so the confidence limit cannot drop a line and only the merging of steps
// is tested.
std::vector<float> one_hot_steps(const std::vector<std::size_t>& classes) {
  std::vector<float> scores(classes.size() * kClasses, 0.0f);
  for (std::size_t t = 0; t < classes.size(); ++t) scores[t * kClasses + classes[t]] = 1.0f;
  return scores;
}

std::string decode(const std::vector<float>& scores) {
  return paddle::decode_ctc(scores, scores.size() / kClasses, kClasses, kDictionary);
}

// Equal neighbours make one character: 1 1 0 1 reads 가가 because the blank ends the first run. The
// space follows the same rule, and decoding itself does not trim it.
TEST(PaddleCtc, BlanksSeparateRepeatsAndClassesPastTheDictionaryAreSpaces) {
  struct Case {
    std::vector<std::size_t> classes;
    std::string text;
  };
  const Case cases[] = {
      {{1, 1, 0, 1}, "가가"},
      {{1, 1, 1}, "가"},
      {{0, 2, 3, 3, 0, 0}, "나다"},
      {{1, 4, 2}, "가 나"},
      {{4, 4, 0, 4}, "  "},
      {{0, 0}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(one_hot_steps(c.classes)), c.text);
}

// A step whose class k scores `p` and the rest share 1 - p, each below p.
std::vector<float> probability_step(std::size_t k, float p) {
  // With p = 0.6 the other four classes get 0.1 each. p must be above 0.2 for class k to win.
  std::vector<float> step(kClasses, (1.0f - p) / (kClasses - 1));
  step[k] = p;
  return step;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> steps) {
  std::vector<float> all;
  for (const auto& step : steps) all.insert(all.end(), step.begin(), step.end());
  return all;
}

TEST(PaddleCtc, KeepsALineWhoseMeanConfidenceReaches08In32Bits) {
  EXPECT_EQ(decode(joined({probability_step(1, 1.0f), probability_step(2, 0.6f)})), "가나");
  EXPECT_EQ(decode(joined({probability_step(1, 1.0f), probability_step(2, 0.59f)})), "");
  // 0.9 + 0.7 in 32 bits is just below 1.6.
  EXPECT_EQ(decode(joined({probability_step(1, 0.9f), probability_step(2, 0.7f)})), "");
  // A repeated class or a blank adds no confidence.
  EXPECT_EQ(decode(joined({probability_step(1, 1.0f), probability_step(1, 0.3f), probability_step(0, 0.3f)})), "가");
}

TEST(PaddleCtc, ScoresThatAreNoProbabilitiesAreDividedByTheirSum) {
  EXPECT_EQ(decode({0.0f, 3.6f, 0.4f, 0.0f, 0.0f}), "가");   // 3.6 / 4.0 = 0.9
  EXPECT_EQ(decode({0.0f, 3.0f, 1.0f, 0.0f, 0.0f}), "");     // 3.0 / 4.0 = 0.75
  EXPECT_EQ(decode({0.0f, 0.5f, 0.1f, 0.1f, 0.0f}), "");     // sums to 0.7: 0.5 / 0.7
  EXPECT_EQ(decode({0.0f, 0.9f, 0.1f, 0.05f, 0.0f}), "가");  // sums to 1.05: taken as it is
  // The limit itself is already divided: taken as it is, 0.85 would pass 0.8, but 0.85 / 1.1 is
  // about 0.77.
  EXPECT_EQ(decode({0.0f, 0.85f, 0.25f, 0.0f, 0.0f}), "");   // sums to exactly 1.1f: 0.85 / 1.1
}

TEST(PaddleCtc, TheLastOfEqualLargestScoresWins) {
  // Steps 나, 다, then 가 and the space tied at 0.5: the space wins. Mean (1 + 1 + 0.5) / 3 is kept.
  EXPECT_EQ(decode(joined({probability_step(2, 1.0f), probability_step(3, 1.0f), {0.0f, 0.5f, 0.0f, 0.0f, 0.5f}})),
            "나다 ");
  // In the total order +0 is above -0: class 1 wins with confidence 0, and four sure steps keep the mean at 0.8.
  const std::vector<float> signed_zeros = {-0.0f, 0.0f, -0.0f, -0.0f, -0.0f};
  // Under plain comparison the five zeros are equal, so the last class, the space, would win in
  // place of 가.
  EXPECT_EQ(decode(joined({probability_step(2, 1.0f), probability_step(3, 1.0f), signed_zeros,
                           probability_step(2, 1.0f), probability_step(3, 1.0f)})),
            "나다가나다");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A search that passed over NaN would pick class 1 and read 나가나. Without a blank between them,
  // the two 나 would merge.
  EXPECT_EQ(decode(joined({probability_step(2, 1.0f), {nan, 1.0f, 0.0f, 0.0f, 0.0f}, probability_step(2, 1.0f)})),
            "나나");  // NaN is the largest: a blank between the two
}

// Steps of many classes, as the real model gives: the largest score must be found wherever it lies,
// the last of equals winning across the whole step.
TEST(PaddleCtc, TheLargestOfManyClassesWinsWhereverItLies) {
  constexpr std::size_t kMany = 200;
  std::vector<std::string> dictionary;
  // The entry of class k sits at k - 1, since class 0 is the blank. With 199 entries no class is
  // left for the space.
  for (std::size_t k = 1; k < kMany; ++k) dictionary.push_back("<" + std::to_string(k) + ">");
  const auto sure_step = [&](std::size_t k) {
    std::vector<float> step(kMany, 0.0f);
    step[k] = 1.0f;
    return step;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<std::pair<std::size_t, float>> scores;  // the rest of the step is 0
    std::size_t wins;
  };
  const Case cases[] = {
      {{{10, 0.5f}, {150, 0.5f}}, 150},   // equals far apart
      {{{70, 0.5f}, {100, 0.5f}}, 100},   // equals close together
      {{{63, 0.5f}, {64, 0.5f}}, 64},     // equals side by side
      {{{190, 0.5f}, {195, 0.5f}}, 195},  // equals near the end
      {{{5, 0.4f}, {199, 0.6f}}, 199},    // the very last class
      {{{1, 0.6f}, {198, 0.4f}}, 1},      // the first class, the rest lower
      {{{3, 0.2f}, {150, 0.5f}, {151, 0.3f}}, 150},
      {{{120, nan}, {180, 1.0f}}, 120},   // NaN is the largest
  };
  for (const Case& c : cases) {
    std::vector<float> step(kMany, 0.0f);
    for (const auto& [k, score] : c.scores) step[k] = score;
    // Two sure steps around keep the line's mean confidence above the limit.
    std::vector<float> scores = sure_step(2);
    // A step of 0.5 alone would be dropped; between two sure steps the mean is 2.5 / 3, about
    // 0.83. No case has class 2 as its winner, so the middle step does not merge with its
    // neighbours.
    scores.insert(scores.end(), step.begin(), step.end());
    const std::vector<float> last = sure_step(2);
    scores.insert(scores.end(), last.begin(), last.end());
    const std::string wanted = "<2>" + dictionary[c.wins - 1] + "<2>";
    EXPECT_EQ(paddle::decode_ctc(scores, 3, kMany, dictionary), wanted) << "class " << c.wins;
  }
}

// A single class can only be the blank. With no classes, the three announced steps must not lead
// to reads from the empty scores.
TEST(PaddleCtc, OneOrNoClassReadsNothing) {
  EXPECT_EQ(paddle::decode_ctc(std::vector<float>{1.0f, 1.0f}, 2, 1, kDictionary), "");
  EXPECT_EQ(paddle::decode_ctc(std::vector<float>{}, 3, 0, kDictionary), "");
}

// An entry's position decides its class, so the empty line is kept; dropping it would shift the
// classes after it. The carriage return goes, spaces stay, and the final line feed adds no entry.
TEST(PaddleDictionary, LinesCutAtLineFeedsUntrimmed) {
  EXPECT_EQ(paddle::dictionary_entries("가\n나\r\n\n 다 \n"), (std::vector<std::string>{"가", "나", "", " 다 "}));
  EXPECT_EQ(paddle::dictionary_entries("가\n나"), (std::vector<std::string>{"가", "나"}));
  EXPECT_TRUE(paddle::dictionary_entries("").empty());
}

// ---- through the runtime ----

PaddleRecognizer recognizer_with(const std::string& model) {
  auto recognizer = make_paddle_recognizer(test_model(model), "가\n나\n다\n");
  if (!recognizer.ok()) internal_fault(recognizer.error().whole_chain());
  return std::move(recognizer).value();
}

// Two bright text lines on a dark background.
RgbBitmap two_line_crop() {
  // The bright bands, rows 10 to 29 and 50 to 69, are 20 rows apart, too far to join. Ink covers
  // about a third of the crop, so the median stays at the dark 20.
  RgbBitmap crop(200, 90);
  std::fill(crop.pixels.begin(), crop.pixels.end(), 20);
  for (std::uint32_t y : {10u, 50u})
    for (std::uint32_t dy = 0; dy < 20; ++dy)
      for (std::uint32_t x = 30; x < 170; ++x) std::fill_n(crop.at(x, y + dy), 3, 230);
  return crop;
}

RgbBitmap plain_crop() {
  // A single colour has no contrast, hence no threshold and no lines to read.
  RgbBitmap crop(200, 90);
  std::fill(crop.pixels.begin(), crop.pixels.end(), 128);
  return crop;
}

TEST(PaddleRecognizer, ReadsEveryLineAndJoinsThemTopFirst) {
  const PaddleRecognizer recognizer = recognizer_with("ocr_fixed_scores.onnx");
  EXPECT_EQ(recognizer.name(), "paddle");
  const TextRecognizer& as_interface = recognizer;
  auto text = as_interface.recognize(two_line_crop());
  ASSERT_TRUE(text.ok()) << text.error().whole_chain();
  // In each line, 나 and the space are steps 4 and 5 of the scores checked in the first session
  // test.
  EXPECT_EQ(*text, "가가나 다\n가가나 다");
}

// Dropped lines leave no separator either: the result is empty, not a lone line break.
TEST(PaddleRecognizer, LinesOfLowConfidenceOrOnlySpacesReadAsNothing) {
  for (const char* model : {"ocr_low_confidence.onnx", "ocr_spaces_only.onnx"}) {
    auto text = recognizer_with(model).recognize(two_line_crop());
    ASSERT_TRUE(text.ok()) << text.error().whole_chain();
    EXPECT_EQ(*text, "") << model;
  }
}

// The shape is checked when a line is read, not when the recognizer is made. The message is the
// whole chain, without the runtime prefix, because the run itself succeeded.
TEST(PaddleRecognizer, AnOutputOfTheWrongShapeFailsNamingTheShape) {
  struct Case {
    const char* model;
    const char* message;
  };
  const Case cases[] = {
      {"ocr_rank2_output.onnx", "인식기 출력 모양이 이상합니다: [1, 5]"},
      {"ocr_empty_batch.onnx", "인식기 출력 모양이 이상합니다: [0, 7, 5]"},
  };
  for (const Case& c : cases) {
    const PaddleRecognizer recognizer = recognizer_with(c.model);
    auto text = recognizer.recognize(two_line_crop());
    ASSERT_FALSE(text.ok()) << c.model;
    EXPECT_EQ(text.error().whole_chain(), c.message);
    // Without text no line reaches the model.
    auto plain = recognizer.recognize(plain_crop());
    ASSERT_TRUE(plain.ok()) << c.model;
    EXPECT_EQ(*plain, "");
  }
}

// The unsuitable output type shows only when a line is read, while bytes that are no model already
// fail in make_paddle_recognizer.
TEST(PaddleRecognizer, RuntimeErrorsWhileReadingCarryThePrefix) {
  auto text = recognizer_with("ocr_int_output.onnx").recognize(two_line_crop());
  ASSERT_FALSE(text.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(text.error())) << text.error().whole_chain();
  auto broken = make_paddle_recognizer(std::vector<std::uint8_t>{0, 1, 2}, "가\n");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(broken.error())) << broken.error().whole_chain();
}

// Holds with and without the built-in model: compressed decides which outcome is demanded. On
// failure only the outermost message is compared, leaving the cause beneath it open.
TEST(PaddleRecognizer, LoadsTheBuiltInModelOrNamesTheMissingAsset) {
  auto recognizer = load_text_recognizer("ocr_tool/korean_rec.onnx", "ocr_tool/korean_dict.txt");
  if (embedded::compressed("한글 인식 모델")) {
    ASSERT_TRUE(recognizer.ok()) << recognizer.error().whole_chain();
    EXPECT_EQ(recognizer->name(), "paddle");
    auto plain = recognizer->recognize(plain_crop());
    ASSERT_TRUE(plain.ok()) << plain.error().whole_chain();
    EXPECT_EQ(*plain, "");
  } else {
    ASSERT_FALSE(recognizer.ok());
    EXPECT_EQ(recognizer.error().outermost(), "한글 인식 모델 를 푸는 데 실패했습니다");
  }
}

}  // namespace
