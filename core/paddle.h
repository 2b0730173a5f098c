// The text-line recogniser: finds the bright text lines of a colour crop and reads each line with the
// built-in text-line model, decoding its scores greedily (CTC) against the built-in dictionary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "image.h"
#include "ort_session.h"

// Reads the text of a crop: lines joined by "\n", the empty text when nothing was read.
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  virtual Result<std::string> recognize(const RgbBitmap& crop) const = 0;
  virtual std::string name() const = 0;
  // Reads the crop enlarged `scale` times (Lanczos): small text reads better larger. A recogniser
  // that remembers reads looks the crop up before it is enlarged.
  virtual Result<std::string> recognize_scaled(const RgbBitmap& crop, std::uint32_t scale) const;
};

// The recogniser over the built-in text-line network (our own; "paddle" is only the name that battle
// documents keep under "ocr").
class PaddleRecognizer final : public TextRecognizer {
 public:
  // `dictionary` holds the model's classes 1 to N in order.
  PaddleRecognizer(ort::Session session, std::vector<std::string> dictionary);

  Result<std::string> recognize(const RgbBitmap& crop) const override;
  std::string name() const override { return "paddle"; }

  // Reads one cut-out line; the empty text when it reads with too little confidence.
  Result<std::string> read_line(const RgbBitmap& line) const;

 private:
  ort::Session session_;
  std::vector<std::string> dictionary_;
};

// The built-in model comes in two forms of the same weights. The 8-bit one owes its speed to the
// integer dot-product instructions (VNNI) and loses most of it on processors without them; the float
// one needs only vector multiply-add, so it is the one loaded there.
enum class TextModelForm { Int8, Float };

// The recogniser of a run, from the built-in model and dictionary: the model form that suits the
// processor in hand, or the one given. The paths name the resource files that the installation check
// looks for; neither is read.
Result<PaddleRecognizer> load_text_recognizer(const std::string& model_path, const std::string& dictionary_path);
Result<PaddleRecognizer> load_text_recognizer(const std::string& model_path, const std::string& dictionary_path,
                                              TextModelForm form);

// The same from given model bytes and dictionary text.
Result<PaddleRecognizer> make_paddle_recognizer(std::span<const std::uint8_t> model, std::string_view dictionary);

namespace paddle {

// Whether the processor has integer dot-product instructions (AVX-512 VNNI or AVX-VNNI).
bool has_integer_dot_product();
// The 8-bit form with them, the float form without.
TextModelForm text_model_form_for_this_processor();

// The dictionary's lines in order: cut at line feeds, a carriage return before one dropped, nothing
// trimmed or skipped (an empty line is an entry).
std::vector<std::string> dictionary_entries(std::string_view text);

// Rows [top, bottom) of a band of text.
struct TextRow {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  bool operator==(const TextRow&) const = default;
};

// Columns [first, last] of a group of ink columns.
struct ColumnRun {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool operator==(const ColumnRun&) const = default;
};

// The ink threshold of a gray image (a pixel above it is ink), or nothing when the image has too
// little contrast to hold text.
std::optional<std::uint8_t> ink_threshold(const GrayBitmap& gray);
std::vector<TextRow> find_text_rows(const GrayBitmap& gray, std::uint8_t threshold);
std::vector<ColumnRun> ink_column_runs(const GrayBitmap& gray, std::uint32_t y0, std::uint32_t y1,
                                       std::uint8_t threshold);
// First and last column of the text in rows [y0, y1), narrow marks at the ends left out.
std::optional<std::pair<std::uint32_t, std::uint32_t>> text_column_bounds(const GrayBitmap& gray, std::uint32_t y0,
                                                                          std::uint32_t y1, std::uint8_t threshold);

// The rectangle [x0, x1) x [y0, y1) of one text line, with its margins, inside the image.
struct LineBox {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;
  bool operator==(const LineBox&) const = default;
};
// The text lines of a crop's gray copy, top to bottom.
std::vector<LineBox> line_boxes(const GrayBitmap& gray);

// The model input: [1, 3, 48, 320].
inline constexpr std::uint32_t kInputHeight = 48;
inline constexpr std::uint32_t kInputWidth = 320;

// Width of a line image scaled to height 48, within 1..320.
std::uint32_t target_width(std::uint32_t width, std::uint32_t height);
// The line as the model's input: blue, green, red planes scaled to [-1, 1], zero right of the line.
std::vector<float> line_tensor(const RgbBitmap& line);

// Greedy CTC decoding of `steps` x `classes` scores. The text when the mean confidence reaches 0.8,
// else the empty text. Classes past the dictionary read as a space.
std::string decode_ctc(std::span<const float> scores, std::size_t steps, std::size_t classes,
                       const std::vector<std::string>& dictionary);

}  // namespace paddle
