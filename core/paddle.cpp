#include "paddle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "embedded.h"
#include "numeric.h"
#include "utf8.h"

namespace {

constexpr char kInputName[] = "x";
constexpr std::array<std::int64_t, 4> kInputShape = {1, 3, paddle::kInputHeight, paddle::kInputWidth};

// Margins around a found text row and its columns when the line is cut out.
constexpr std::uint32_t kLineMargin = 6;

std::uint32_t minus_margin(std::uint32_t value) { return value < kLineMargin ? 0 : value - kLineMargin; }

// The rectangle [x0, x1) x [y0, y1) of an image, clamped to it.
RgbBitmap cut(const RgbBitmap& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  return image::crop_inside(image, x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0);
}

// The pixel value at `index` of the image's values sorted ascending.
std::uint8_t nth_value(const std::array<std::size_t, 256>& histogram, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t value = 0; value < histogram.size(); ++value) {
    seen += histogram[value];
    if (index < seen) return static_cast<std::uint8_t>(value);
  }
  return 255;
}

// Rows of [y0, y1) with an ink pixel in columns [first, last], as last - first + 1; 0 when none.
std::uint32_t ink_height(const GrayBitmap& gray, std::uint32_t y0, std::uint32_t y1, const paddle::ColumnRun& run,
                         std::uint8_t threshold) {
  std::optional<std::uint32_t> top;
  std::uint32_t bottom = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* row = &gray.pixels[std::size_t{y} * gray.width];
    if (std::any_of(row + run.first, row + run.last + 1, [&](std::uint8_t v) { return v > threshold; })) {
      if (!top) top = y;
      bottom = y;
    }
  }
  return top ? bottom - *top + 1 : 0;
}

// The largest total-order key of a block of scores.
std::int32_t largest_key(std::span<const float> block) {
  std::int32_t best = std::numeric_limits<std::int32_t>::min();
  for (const float score : block) best = std::max(best, numeric::total_order_key(score));
  return best;
}

// The class with the largest score; the last of equal largest scores. A step holds thousands of classes
// and most steps are blanks, so the scores are taken in blocks whose largest key the compiler finds with
// vector code; only the winning block is searched for the position.
std::size_t best_class(std::span<const float> step) {
  constexpr std::size_t kBlock = 64;
  if (step.size() < 2) return 0;
  std::int32_t best_key = std::numeric_limits<std::int32_t>::min();
  std::size_t best_start = 0;
  for (std::size_t start = 0; start < step.size(); start += kBlock) {
    const std::int32_t key = largest_key(step.subspan(start, std::min(kBlock, step.size() - start)));
    if (key >= best_key) {
      best_key = key;
      best_start = start;
    }
  }
  std::size_t k = std::min(best_start + kBlock, step.size()) - 1;
  while (numeric::total_order_key(step[k]) != best_key) --k;
  return k;
}

// The score of class k as a confidence. Scores that do not sum to about 1 are not probabilities, so they
// are normalised by their sum.
float confidence(std::span<const float> step, std::size_t k) {
  float sum = 0.0f;
  for (float score : step) sum += score;
  const float p = step[k];
  if (sum >= 0.9f && sum < 1.1f) return p;
  return p / std::fmax(sum, 0.000001f);
}

}  // namespace

namespace paddle {

std::vector<std::string> dictionary_entries(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      entries.emplace_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    entries.emplace_back(line);
    start = end + 1;
  }
  return entries;
}

std::optional<std::uint8_t> ink_threshold(const GrayBitmap& gray) {
  const std::size_t n = gray.pixels.size();
  if (n == 0) return std::nullopt;
  std::array<std::size_t, 256> histogram{};
  for (std::uint8_t v : gray.pixels) ++histogram[v];
  const int median = nth_value(histogram, n / 2);
  const int high = nth_value(histogram, n * 995 / 1000);
  const int contrast = high - median;
  if (contrast < 60) return std::nullopt;
  return static_cast<std::uint8_t>(std::min(255, median + std::max(25, contrast / 2)));
}

namespace {

// A short line whose every syllable has a letter standing apart below the rest (a final consonant
// or a vowel beneath, as in 앱솔 or 두두) is crossed by a thin ink-free gap that no other letter
// bridges. A band at most a tenth higher than the band just above it, and at most 3/10 of that band's
// height below it, is the lower part of the same line: two lines of text stand much farther apart.
bool lower_part_of(const TextRow& above, const TextRow& below) {
  const std::uint32_t above_height = above.bottom - above.top;
  return (below.bottom - below.top) * 10 <= above_height * 11 && (below.top - above.bottom) * 10 <= above_height * 3;
}

}  // namespace

std::vector<TextRow> find_text_rows(const GrayBitmap& gray, std::uint8_t threshold) {
  constexpr std::size_t kInkPixelsPerRow = 5;
  constexpr std::uint32_t kMinRowHeight = 12;
  std::vector<TextRow> rows;
  std::uint32_t band_top = 0;
  bool in_band = false;
  for (std::uint32_t y = 0; y <= gray.height; ++y) {
    bool ink_row = false;
    if (y < gray.height) {
      const std::uint8_t* row = gray.pixels.data() + std::size_t{y} * gray.width;  // no element when width is 0
      const auto ink = std::count_if(row, row + gray.width, [&](std::uint8_t v) { return v > threshold; });
      ink_row = static_cast<std::size_t>(ink) >= kInkPixelsPerRow;
    }
    if (ink_row && !in_band) band_top = y;
    if (!ink_row && in_band && y - band_top >= kMinRowHeight) {
      if (!rows.empty() && lower_part_of(rows.back(), {band_top, y}))
        rows.back().bottom = y;
      else
        rows.push_back({band_top, y});
    }
    in_band = ink_row;
  }
  return rows;
}

std::vector<ColumnRun> ink_column_runs(const GrayBitmap& gray, std::uint32_t y0, std::uint32_t y1,
                                       std::uint8_t threshold) {
  constexpr std::uint32_t kRunGap = 16;
  y1 = std::min(y1, gray.height);
  std::vector<bool> ink(gray.width, false);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = 0; x < gray.width; ++x)
      if (gray.at(x, y) > threshold) ink[x] = true;
  std::vector<ColumnRun> runs;
  for (std::uint32_t x = 0; x < gray.width; ++x) {
    if (!ink[x]) continue;
    if (!runs.empty() && x - runs.back().last < kRunGap)
      runs.back().last = x;
    else
      runs.push_back({x, x});
  }
  return runs;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> text_column_bounds(const GrayBitmap& gray, std::uint32_t y0,
                                                                          std::uint32_t y1, std::uint8_t threshold) {
  constexpr std::uint32_t kWideRun = 24;     // wider runs are text, never trimmed
  constexpr std::uint32_t kStandApart = 30;  // a mark farther from its neighbour than this is no text
  y1 = std::min(y1, gray.height);
  std::vector<ColumnRun> runs = ink_column_runs(gray, y0, y1, threshold);
  if (runs.empty()) return std::nullopt;

  const ColumnRun* widest = &runs.front();
  for (const ColumnRun& run : runs)
    if (run.last - run.first >= widest->last - widest->first) widest = &run;  // the rightmost of equals
  const double reference = 0.7 * ink_height(gray, y0, y1, *widest, threshold);
  // A narrow mark at an end stays when it stands close enough and reaches the text's height.
  const auto keeps = [&](const ColumnRun& run, std::uint32_t gap) {
    if (run.last - run.first > kWideRun) return true;
    if (gap > kStandApart) return false;
    return ink_height(gray, y0, y1, run, threshold) >= reference;
  };

  std::size_t begin = 0;
  std::size_t end = runs.size();
  while (end - begin > 1 && !keeps(runs[begin], runs[begin + 1].first - runs[begin].last)) ++begin;
  while (end - begin > 1 && !keeps(runs[end - 1], runs[end - 1].first - runs[end - 2].last)) --end;
  return std::pair{runs[begin].first, runs[end - 1].last};
}

std::vector<LineBox> line_boxes(const GrayBitmap& gray) {
  const auto threshold = ink_threshold(gray);
  if (!threshold) return {};
  std::vector<LineBox> boxes;
  for (const TextRow& row : find_text_rows(gray, *threshold)) {
    const std::uint32_t y0 = minus_margin(row.top);
    const std::uint32_t y1 = std::min(gray.height, row.bottom + kLineMargin);
    const auto columns = text_column_bounds(gray, y0, y1, *threshold);
    if (!columns) continue;
    boxes.push_back({minus_margin(columns->first), y0, std::min(gray.width, columns->second + kLineMargin + 1), y1});
  }
  return boxes;
}

std::uint32_t target_width(std::uint32_t width, std::uint32_t height) {
  const double scaled = std::round(static_cast<double>(width) / std::max(height, 1u) * kInputHeight);
  return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, static_cast<double>(kInputWidth)));
}

std::vector<float> line_tensor(const RgbBitmap& line) {
  const RgbBitmap resized = image::resize_triangle(line, target_width(line.width, line.height), kInputHeight);
  constexpr std::size_t kPlane = std::size_t{kInputHeight} * kInputWidth;
  std::vector<float> tensor(3 * kPlane, 0.0f);
  const auto scaled = [](std::uint8_t v) { return (static_cast<float>(v) / 255.0f - 0.5f) * 2.0f; };
  for (std::uint32_t y = 0; y < resized.height; ++y) {
    for (std::uint32_t x = 0; x < resized.width; ++x) {
      const std::uint8_t* rgb = resized.at(x, y);
      const std::size_t at = std::size_t{y} * kInputWidth + x;
      tensor[at] = scaled(rgb[2]);
      tensor[kPlane + at] = scaled(rgb[1]);
      tensor[2 * kPlane + at] = scaled(rgb[0]);
    }
  }
  return tensor;
}

std::string decode_ctc(std::span<const float> scores, std::size_t steps, std::size_t classes,
                       const std::vector<std::string>& dictionary) {
  constexpr float kMinMeanConfidence = 0.8f;
  std::string text;
  std::size_t prev = 0;
  float confidence_sum = 0.0f;
  std::size_t count = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const std::span<const float> step = scores.subspan(t * classes, classes);
    const std::size_t k = best_class(step);
    if (k == 0) {
      prev = 0;
      continue;
    }
    if (k == prev) continue;  // a class held over several steps is one character
    text += k - 1 < dictionary.size() ? dictionary[k - 1] : " ";
    confidence_sum += confidence(step, k);
    ++count;
    prev = k;
  }
  if (count == 0 || confidence_sum / static_cast<float>(count) < kMinMeanConfidence) return {};
  return text;
}

}  // namespace paddle

Result<std::string> TextRecognizer::recognize_scaled(const RgbBitmap& crop, std::uint32_t scale) const {
  return recognize(image::resize_lanczos3(crop, crop.width * scale, crop.height * scale));
}

PaddleRecognizer::PaddleRecognizer(ort::Session session, std::vector<std::string> dictionary)
    : session_(std::move(session)), dictionary_(std::move(dictionary)) {}

Result<std::string> PaddleRecognizer::read_line(const RgbBitmap& line) const {
  const std::vector<float> input = paddle::line_tensor(line);
  auto outputs = session_.run(kInputName, input, kInputShape);
  if (!outputs) return std::move(outputs).error();
  auto scores = outputs->float_tensor(0);
  if (!scores) return std::move(scores).error();
  const std::vector<std::int64_t>& shape = scores->shape;
  const auto steps = shape.size() == 3 ? static_cast<std::size_t>(shape[1]) : 0;
  const auto classes = shape.size() == 3 ? static_cast<std::size_t>(shape[2]) : 0;
  // A batch of none would leave no scores to read.
  const bool holds_steps = classes == 0 || steps <= scores->values.size() / classes;
  if (shape.size() != 3 || !holds_steps) return Error("인식기 출력 모양이 이상합니다: " + ort::shape_text(shape));
  return paddle::decode_ctc(scores->values, steps, classes, dictionary_);
}

Result<std::string> PaddleRecognizer::recognize(const RgbBitmap& crop) const {
  std::string text;
  for (const paddle::LineBox& box : paddle::line_boxes(image::to_gray(crop))) {
    auto read = read_line(cut(crop, box.x0, box.y0, box.x1, box.y1));
    if (!read) return std::move(read).error();
    const std::string_view kept = utf8::trim(*read);
    if (kept.empty()) continue;
    if (!text.empty()) text += '\n';
    text += kept;
  }
  return text;
}

Result<PaddleRecognizer> make_paddle_recognizer(std::span<const std::uint8_t> model, std::string_view dictionary) {
  auto session = ort::Session::create(model);
  if (!session) return std::move(session).error();
  return PaddleRecognizer(std::move(*session), paddle::dictionary_entries(dictionary));
}

namespace paddle {

bool has_integer_dot_product() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vnni") || __builtin_cpu_supports("avxvnni");
#else
  return true;
#endif
}

TextModelForm text_model_form_for_this_processor() {
  return has_integer_dot_product() ? TextModelForm::Int8 : TextModelForm::Float;
}

}  // namespace paddle

Result<PaddleRecognizer> load_text_recognizer(const std::string& model_path, const std::string& dictionary_path) {
  return load_text_recognizer(model_path, dictionary_path, paddle::text_model_form_for_this_processor());
}

Result<PaddleRecognizer> load_text_recognizer(const std::string& model_path, const std::string& /*dictionary_path*/,
                                              TextModelForm form) {
  auto options = ort::SessionOptions::program_defaults();
  if (!options) return std::move(options).error().context(ort::kSessionFailure + model_path);
  auto model = form == TextModelForm::Int8 ? embedded::ocr_model() : embedded::ocr_model_float();
  if (!model) return std::move(model).error();
  auto session = ort::Session::create(*options, *model);
  if (!session) return std::move(session).error().context(ort::kSessionFailure + model_path);
  auto dictionary = embedded::ocr_dictionary();
  if (!dictionary) return std::move(dictionary).error();
  return PaddleRecognizer(std::move(*session), paddle::dictionary_entries(*dictionary));
}
