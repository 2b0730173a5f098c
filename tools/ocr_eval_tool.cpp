// Measures the text-line recogniser on rendered crops with known text (made by tools/ocr/gen.py
// evalset): each crop goes through the program's own recogniser as a screen reader would give it,
// and the tool prints the share of lines read exactly, the character error rate and, for battle
// messages, the share of messages exactly right after the line correction.
//
//   ocr_eval_tool [--model FILE.onnx] [--threads N] [--show N] SET_DIR...
//
// Without --model the built-in model is measured. A set folder holds PNG crops and truth.tsv
// (file, kind, text with its lines joined by "\n"); kind "name" crops are read as the hit-point reader
// reads name plates (three times enlarged, and at their own size when that gives nothing).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "correct.h"
#include "embedded.h"
#include "image.h"
#include "ort_session.h"
#include "paddle.h"
#include "region.h"
#include "utf8.h"

namespace {

struct Options {
  std::optional<std::string> model;
  int threads = 8;
  int show = 0;
  std::vector<std::string> sets;
};

struct Sample {
  std::string file;
  std::string kind;
  std::vector<std::string> lines;
};

struct Figures {
  std::size_t crops = 0;
  std::size_t crops_exact = 0;
  std::size_t lines = 0;
  std::size_t lines_exact = 0;
  // Lines of crops with too little contrast to hold text for the line finding (a short banner line's
  // few bright pixels): no reader could find them, so they are also counted apart.
  std::size_t lines_below_contrast = 0;
  std::size_t lines_exact_above_contrast = 0;
  std::size_t chars = 0;
  std::size_t char_errors = 0;
  std::size_t messages = 0;
  std::size_t messages_exact = 0;
  std::size_t messages_corrected_exact = 0;
  std::size_t messages_as_truth_corrected = 0;
  std::size_t failures = 0;
  double seconds = 0;
};

Result<std::vector<std::uint8_t>> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot open " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + separator.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

Result<std::vector<Sample>> read_truth(const std::string& dir) {
  std::ifstream in(dir + "/truth.tsv");
  if (!in) return Error("cannot open " + dir + "/truth.tsv");
  std::vector<Sample> samples;
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty()) continue;
    const auto fields = split(row, "\t");
    if (fields.size() != 3) return Error("bad truth row: " + row);
    samples.push_back({fields[0], fields[1], split(fields[2], "\\n")});
  }
  return samples;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  const auto x = utf8::decode(a);
  const auto y = utf8::decode(b);
  std::vector<std::size_t> prev(y.size() + 1), cur(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] != y[j - 1] ? 1 : 0)});
    }
    std::swap(prev, cur);
  }
  return prev[y.size()];
}

// The lines of a message box make one message: the box wraps at spaces.
std::string as_message(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    for (const auto& word : split(line, " ")) {
      if (word.empty()) continue;
      if (!out.empty()) out += ' ';
      out += word;
    }
  }
  return out;
}

Result<PaddleRecognizer> make_recognizer(const Options& options) {
  auto session_options = ort::SessionOptions::with_threads(options.threads);
  if (!session_options) return std::move(session_options).error();
  auto model = options.model ? read_bytes(*options.model) : embedded::ocr_model();
  if (!model) return std::move(model).error();
  auto session = ort::Session::create(*session_options, *model);
  if (!session) return std::move(session).error();
  auto dictionary = embedded::ocr_dictionary();
  if (!dictionary) return std::move(dictionary).error();
  return PaddleRecognizer(std::move(*session), paddle::dictionary_entries(*dictionary));
}

Result<RgbBitmap> load_crop(const std::string& dir, const Sample& sample) {
  auto bytes = read_bytes(dir + "/" + sample.file);
  if (!bytes) return std::move(bytes).error();
  return image::decode_png_rgb(*bytes);
}

// The crop the recogniser looks at first: name plates three times enlarged.
RgbBitmap first_read(const Sample& sample, const RgbBitmap& crop) {
  if (sample.kind == "name") return image::resize_lanczos3(crop, crop.width * 3, crop.height * 3);
  return crop;
}

Result<std::string> read_sample(const TextRecognizer& recognizer, const Sample& sample, const RgbBitmap& crop) {
  if (sample.kind == "name") return region::read_name_text(recognizer, crop);
  return recognizer.recognize(crop);
}

std::string corrected(const Corrector& corrector, const std::string& message) {
  const auto line = correct::correct_line(corrector, message);
  return line ? *line : message;
}

void score(const Sample& sample, const std::vector<std::string>& read, bool contrasted, const Corrector& corrector,
           Figures& f, int& shown) {
  const std::string truth = join(sample.lines, "\n");
  const std::string got = join(read, "\n");
  f.crops += 1;
  f.crops_exact += got == truth;
  f.chars += utf8::length(truth);
  f.char_errors += edit_distance(got, truth);
  for (std::size_t i = 0; i < sample.lines.size(); ++i) {
    const bool exact = i < read.size() && read[i] == sample.lines[i];
    f.lines += 1;
    f.lines_exact += exact;
    f.lines_below_contrast += !contrasted;
    f.lines_exact_above_contrast += contrasted && exact;
  }
  if (sample.kind == "message") {
    const std::string message = as_message(read);
    const std::string wanted = as_message(sample.lines);
    const std::string final_text = corrected(corrector, message);
    f.messages += 1;
    f.messages_exact += message == wanted;
    f.messages_corrected_exact += final_text == wanted;
    // Some right lines are rewritten by the correction itself (a send-out line without its trainer, for
    // one); this counts a reading as right when it ends as the true line ends after the correction.
    f.messages_as_truth_corrected += final_text == corrected(corrector, wanted);
    if (message == wanted && final_text != wanted && shown > 0) {
      --shown;
      std::printf("  %s: read right \"%s\", corrected to \"%s\"\n", sample.file.c_str(), message.c_str(),
                  final_text.c_str());
    }
  }
  if (got != truth && shown > 0) {
    --shown;
    std::printf("  %s: want \"%s\" read \"%s\"\n", sample.file.c_str(), join(sample.lines, " / ").c_str(),
                join(read, " / ").c_str());
  }
}

double share(std::size_t part, std::size_t whole) {
  return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

void print(const std::string& set, const Figures& f) {
  std::printf("%s: %zu crops, %zu lines exact %.2f %%, crops exact %.2f %%, CER %.3f %%", set.c_str(), f.crops,
              f.lines, share(f.lines_exact, f.lines), share(f.crops_exact, f.crops), share(f.char_errors, f.chars));
  if (f.lines_below_contrast) {
    std::printf(", %zu lines in crops below the contrast test (lines exact among the others %.2f %%)",
                f.lines_below_contrast, share(f.lines_exact_above_contrast, f.lines - f.lines_below_contrast));
  }
  if (f.messages) {
    std::printf(", messages exact %.2f %% -> after correction %.2f %% (%.2f %% as the true line corrected)",
                share(f.messages_exact, f.messages), share(f.messages_corrected_exact, f.messages),
                share(f.messages_as_truth_corrected, f.messages));
  }
  std::printf(", %.1f ms per crop", f.crops ? 1000.0 * f.seconds / static_cast<double>(f.crops) : 0.0);
  if (f.failures) std::printf(", %zu recogniser errors", f.failures);
  std::printf("\n");
}

Result<Figures> evaluate(const std::string& dir, const TextRecognizer& recognizer, const Corrector& corrector,
                         int show) {
  auto samples = read_truth(dir);
  if (!samples) return std::move(samples).error();
  Figures f;
  for (const auto& sample : *samples) {
    auto crop = load_crop(dir, sample);
    if (!crop) return std::move(crop).error().context(sample.file);
    const bool contrasted = paddle::ink_threshold(image::to_gray(first_read(sample, *crop))).has_value();
    const auto start = std::chrono::steady_clock::now();
    auto text = read_sample(recognizer, sample, *crop);
    f.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> read;
    if (!text) {
      f.failures += 1;  // the screen readers take an error as the empty text
    } else if (!text->empty()) {
      read = split(*text, "\n");
    }
    score(sample, read, contrasted, corrector, f, show);
  }
  return f;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--model" && i + 1 < argc) {
      options.model = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      options.threads = std::stoi(argv[++i]);
    } else if (arg == "--show" && i + 1 < argc) {
      options.show = std::stoi(argv[++i]);
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      options.sets.emplace_back(arg);
    }
  }
  if (options.sets.empty()) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: ocr_eval_tool [--model FILE.onnx] [--threads N] [--show N] SET_DIR...\n");
    return 2;
  }
  auto recognizer = make_recognizer(*options);
  if (!recognizer) {
    std::fprintf(stderr, "%s\n", recognizer.error().whole_chain().c_str());
    return 1;
  }
  auto pokedex = load_pokedex("base_stats.csv");
  if (!pokedex) {
    std::fprintf(stderr, "%s\n", pokedex.error().whole_chain().c_str());
    return 1;
  }
  const Corrector corrector = build_corrector(*pokedex);
  for (const auto& set : options->sets) {
    auto figures = evaluate(set, *recognizer, corrector, options->show);
    if (!figures) {
      std::fprintf(stderr, "%s\n", figures.error().whole_chain().c_str());
      return 1;
    }
    print(set, *figures);
  }
  return 0;
}
