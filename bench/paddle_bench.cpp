// Text-line recogniser: one line read by the model, and the whole message box of a frame with two
// lines, each with 8 and with 1 intra-op thread.
//
// The model is the file named by VELLUMARK_BENCH_OCR_MODEL when it is set (a candidate model, or a
// stand-in where the program has no built-in one), else the built-in one. The stand-in of about the
// same size as the built-in model comes from
//   /usr/bin/python3 tools/make_test_models.py --bench /tmp/ocr_bench_model.onnx
// (random weights: the timings hold, the texts are noise).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "embedded.h"
#include "paddle.h"
#include "region.h"

namespace {

std::optional<std::vector<std::uint8_t>> model_bytes(std::string& source) {
  if (const char* path = std::getenv("VELLUMARK_BENCH_OCR_MODEL")) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    source = std::string("model file ") + path;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (!embedded::compressed("한글 인식 모델")) return std::nullopt;
  auto model = embedded::ocr_model();
  if (!model) return std::nullopt;
  source = "built-in model";
  return std::move(*model);
}

// One recogniser per thread count, built once: building is not what is measured.
const PaddleRecognizer* recognizer_with(int threads, std::string& why_not) {
  static std::map<int, std::unique_ptr<PaddleRecognizer>> built;
  if (auto it = built.find(threads); it != built.end()) return it->second.get();
  std::string source;
  const auto model = model_bytes(source);
  if (!model) {
    why_not = "no built-in text model and no readable VELLUMARK_BENCH_OCR_MODEL (tools/make_test_models.py --bench PATH)";
    return nullptr;
  }
  auto dictionary = embedded::ocr_dictionary();
  auto options = ort::SessionOptions::with_threads(threads);
  if (!dictionary || !options) {
    why_not = dictionary ? options.error().whole_chain() : dictionary.error().whole_chain();
    return nullptr;
  }
  auto session = ort::Session::create(*options, *model);
  if (!session) {
    why_not = session.error().whole_chain();
    return nullptr;
  }
  std::fprintf(stderr, "paddle_bench: %s, %d thread(s)\n", source.c_str(), threads);
  auto& slot = built[threads];
  slot = std::make_unique<PaddleRecognizer>(std::move(*session), paddle::dictionary_entries(*dictionary));
  return slot.get();
}

// Word-like blocks of bright strokes on the dark message box, one text line per row.
void paint_line(RgbBitmap& image, std::uint32_t x, std::uint32_t y, std::uint32_t words) {
  for (std::uint32_t w = 0; w < words; ++w) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const std::uint32_t left = x + w * 110 + c * 24;
      for (std::uint32_t dy = 0; dy < 26; ++dy)
        for (std::uint32_t dx = 0; dx < 20; ++dx)
          if ((dx + dy + c) % 7 < 4) std::fill_n(image.at(left + dx, y + dy), 3, 235);
    }
  }
}

RgbBitmap message_frame() {
  RgbBitmap frame(1920, 1080);
  std::fill(frame.pixels.begin(), frame.pixels.end(), 30);
  paint_line(frame, region::kBattleMessage.x + 40, region::kBattleMessage.y + 30, 6);
  paint_line(frame, region::kBattleMessage.x + 40, region::kBattleMessage.y + 90, 4);
  return frame;
}

RgbBitmap one_line() {
  RgbBitmap line(700, 38);
  std::fill(line.pixels.begin(), line.pixels.end(), 30);
  paint_line(line, 6, 6, 6);
  return line;
}

void BM_ReadOneLine(benchmark::State& state) {
  std::string why_not;
  const PaddleRecognizer* recognizer = recognizer_with(static_cast<int>(state.range(0)), why_not);
  if (!recognizer) {
    state.SkipWithError(why_not.c_str());
    return;
  }
  const RgbBitmap line = one_line();
  for (auto _ : state) {
    auto text = recognizer->read_line(line);
    if (!text) {
      state.SkipWithError(text.error().whole_chain().c_str());
      break;
    }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ReadOneLine)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBattleMessageOfTwoLines(benchmark::State& state) {
  std::string why_not;
  const PaddleRecognizer* recognizer = recognizer_with(static_cast<int>(state.range(0)), why_not);
  if (!recognizer) {
    state.SkipWithError(why_not.c_str());
    return;
  }
  const RgbBitmap frame = message_frame();
  if (paddle::line_boxes(image::to_gray(region::crop_region(frame, region::kBattleMessage))).size() != 2) {
    state.SkipWithError("the message box does not hold two lines");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(region::read_battle_message(*recognizer, frame));
}
BENCHMARK(BM_ReadBattleMessageOfTwoLines)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
