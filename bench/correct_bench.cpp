// Line correction against the built-in patterns and Pokédex names.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "correct.h"
#include "embedded.h"

namespace {

// Loaded on the first call and shared afterwards. A load failure prints its error chain and
// aborts, since none of the benchmarks here can run without the names.
const Pokedex& built_in_pokedex() {
  static const Pokedex dex = [] {
    auto loaded = load_pokedex("built-in");
    if (!loaded) {
      std::fprintf(stderr, "%s\n", loaded.error().whole_chain().c_str());
      std::abort();
    }
    // Moves the Pokédex out of the result, which is about to be destroyed, instead of copying it.
    return std::move(loaded).value();
  }();
  return dex;
}

// The first call also loads the Pokédex. Benchmarks fetch the reference before their loop, so
// neither cost is timed.
const Corrector& built_in_corrector() {
  static const Corrector corrector = build_corrector(built_in_pokedex());
  return corrector;
}

// Typical recognised messages of 15 to 30 characters, correct and misread.
constexpr std::array<std::string_view, 8> kLines{
    "상대 한카리아스의 지신!",
    "피카츄의 10만볼투!",
    "상대 망나뇽의 특수방어가 크게 올라갔다!",
    "상대 한카리아스는 마비되어 기술 나오기 어려워졌다!",
    "피카츄과 리자몽에게 효과가 별로인 듯하다.",
    "리자몽은 먹다남은음식로 버텼다!",
    "l 상대 한카리아의 지진!",
    "상대 갸라도스에게 효과가 굉장했다!",
};

void BM_CorrectLine(benchmark::State& state) {
  const Corrector& corrector = built_in_corrector();
  // The benchmark argument is an index into kLines, and the label prints the line itself beside
  // its time.
  const std::string_view line = kLines[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(line));
  for (auto _ : state) benchmark::DoNotOptimize(correct::correct_line(corrector, line));
}
// DenseRange includes its upper end, so the last argument must be size() - 1, here 7; size() would
// index past the array.
BENCHMARK(BM_CorrectLine)->DenseRange(0, kLines.size() - 1)->Unit(benchmark::kMicrosecond);

void BM_CorrectLineProtected(benchmark::State& state) {
  const Corrector& corrector = built_in_corrector();
  for (auto _ : state) benchmark::DoNotOptimize(correct::correct_line(corrector, "· 승부에서 이겼다!"));
}
BENCHMARK(BM_CorrectLineProtected)->Unit(benchmark::kMicrosecond);

void BM_BuildCorrector(benchmark::State& state) {
  // Fetched outside the loop, so that building is timed without loading.
  const Pokedex& dex = built_in_pokedex();
  for (auto _ : state) benchmark::DoNotOptimize(build_corrector(dex));
}
BENCHMARK(BM_BuildCorrector)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
