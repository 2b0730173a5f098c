// Team-preview reading with the built-in sprite model and database: a whole frame (twelve embeddings,
// the ranking against every database vector, icons and pick order), one crop's embedding, and the
// ranking alone, at several intra-op thread counts (the program uses 8).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "embedded.h"
#include "matcher.h"

namespace {

// Returns the decompressed bytes of a built-in resource, or ends the process with the label and
// the error chain, because no matcher can be built without them.
std::vector<std::uint8_t> unpack(std::string_view label) {
  const auto packed = embedded::compressed(label);
  // An absent resource becomes an error result too, so the check below covers both absence and
  // failed decompression.
  auto bytes = packed ? embedded::gunzip(*packed, label) : Result<std::vector<std::uint8_t>>(Error("missing"));
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", std::string(label).c_str(), bytes.error().whole_chain().c_str());
    std::abort();
  }
  return std::move(bytes).value();
}

// One matcher is kept per thread count, and the unpacked model and database are shared between
// them. The byte vectors are static, so the view passed to from_data does not dangle while
// matchers are in use.
const SpriteMatcher& matcher_with_threads(int threads) {
  static const std::vector<std::uint8_t> model = unpack("DINOv2 모델");
  static const std::vector<std::uint8_t> database = unpack("임베딩 DB");
  static std::map<int, SpriteMatcher> built;
  if (const auto found = built.find(threads); found != built.end()) return found->second;
  // If the options fail, their error is carried into the matcher result, and the single check
  // below handles both failures.
  auto options = ort::SessionOptions::with_threads(threads);
  auto matcher = options ? SpriteMatcher::from_data(model, std::string_view(reinterpret_cast<const char*>(database.data()),
                                                                            database.size()),
                                                    *options)
                         : Result<SpriteMatcher>(options.error());
  if (!matcher) {
    std::fprintf(stderr, "%s\n", matcher.error().whole_chain().c_str());
    std::abort();
  }
  // Map nodes do not move on insertion, so references handed out for other thread counts stay
  // valid.
  return built.emplace(threads, std::move(matcher).value()).first->second;
}

// A preview-like frame: a dark background, noisy sprite places, icons and pick cards where they belong.
RgbBitmap team_preview_frame() {
  RgbBitmap frame(1920, 1080);
  // A fixed seed gives the same noise on every run, which keeps timings comparable.
  std::mt19937 random(5);
  for (std::size_t i = 0; i < frame.pixels.size(); i += 3) {
    frame.pixels[i] = 20;
    frame.pixels[i + 1] = 30;
    frame.pixels[i + 2] = 60;
  }
  // Copies row by row without clipping, so the tile must fit inside the frame at the given
  // position.
  const auto paste = [&](const RgbBitmap& tile, std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t row = 0; row < tile.height; ++row)
      std::copy(tile.at(0, row), tile.at(0, row) + std::size_t{tile.width} * 3, frame.at(x, y + row));
  };
  // Top edges of the six rows. The lowest sprite place ends at 785 + 114 = 899, inside the 1080
  // rows.
  const std::uint32_t ys[] = {157, 285, 410, 535, 660, 785};
  for (std::size_t slot = 0; slot < 6; ++slot) {
    // A place is 128 pixels wide, so the left one ends at 480 and the right one at 1510, just
    // before the icons at 485 and 1517 that are pasted next.
    for (std::uint32_t x : {352u, 1382u})
      for (std::uint32_t row = 0; row < 114; ++row)
        for (std::uint32_t col = 0; col < 128 * 3; ++col) frame.at(x, ys[slot] + row)[col] = random() % 256;
    const auto& icons = matcher::type_icon_templates();
    // The remainder keeps the index inside the template list whatever its length, provided it is
    // not empty, and varies the icon with row and column.
    for (std::uint32_t x : {485u, 536u, 1517u, 1568u}) paste(icons[(slot * 3 + x) % icons.size()].icon, x, ys[slot] + 10);
    // Rows 0 to 3 get templates 0 to 3, and rows 4 and 5 share template 4, so the list needs at
    // least five entries.
    paste(matcher::order_templates()[slot < 4 ? slot : 4], 292, ys[slot]);
  }
  return frame;
}

void BM_RecognizeParty(benchmark::State& state) {
  const SpriteMatcher& matcher = matcher_with_threads(static_cast<int>(state.range(0)));
  const RgbBitmap frame = team_preview_frame();
  for (auto _ : state) {
    auto party = matcher.recognize_party(frame);
    if (!party) state.SkipWithError(party.error().whole_chain().c_str());
    benchmark::DoNotOptimize(party);
  }
}
// Real time is used because the intra-op threads work outside the calling thread, whose CPU time
// alone would hide their share. The report shows statistics over five repetitions, not the single
// runs.
BENCHMARK(BM_RecognizeParty)->ArgName("threads")->Arg(8)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EmbedOneCrop(benchmark::State& state) {
  const SpriteMatcher& matcher = matcher_with_threads(static_cast<int>(state.range(0)));
  const RgbBitmap frame = team_preview_frame();
  // The crop is the first left sprite place of the frame, pure noise without icons or pick card.
  RgbBitmap crop(128, 114);
  for (std::uint32_t row = 0; row < 114; ++row)
    std::copy(frame.at(352, 157 + row), frame.at(352, 157 + row) + 128 * 3, crop.at(0, row));
  for (auto _ : state) benchmark::DoNotOptimize(matcher.embed(crop));
}
BENCHMARK(BM_EmbedOneCrop)->ArgName("threads")->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);

// Needs no matcher, so this measures the image preparation without the model.
void BM_Preprocess(benchmark::State& state) {
  const RgbBitmap crop = team_preview_frame();
  RgbBitmap sprite(128, 114);
  for (std::uint32_t row = 0; row < 114; ++row)
    std::copy(crop.at(352, 157 + row), crop.at(352, 157 + row) + 128 * 3, sprite.at(0, row));
  for (auto _ : state) benchmark::DoNotOptimize(matcher::preprocess(sprite));
}
BENCHMARK(BM_Preprocess)->Unit(benchmark::kMillisecond);

void BM_RankCandidates(benchmark::State& state) {
  const SpriteMatcher& matcher = matcher_with_threads(1);
  // A vector taken from the database has the right length by construction, and no embedding has to
  // be computed for the query.
  const std::vector<float> query = matcher.vectors().front();
  for (auto _ : state)
    benchmark::DoNotOptimize(matcher::rank_candidates(query, matcher.names(), matcher.vectors(), {"물"}));
}
BENCHMARK(BM_RankCandidates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
