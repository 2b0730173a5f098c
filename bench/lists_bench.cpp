// Similarity and list snapping on texts as the screen readers deliver them.
#include <benchmark/benchmark.h>

#include "embedded.h"
#include "lists.h"
#include "text_helpers.h"

namespace {

// The two names have five syllables and differ in the second one.
void BM_SimilarityName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(battle_events::similarity("한카리아스", "한키리아스"));
}
BENCHMARK(BM_SimilarityName);

// The texts differ by the two missing exclamation marks, a typical loss in recognition.
void BM_SimilarityMessage(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        battle_events::similarity("상대 한카리아스의 지진! 효과가 굉장했다!", "상대 한카리아스의 지진 효과가 굉장했다"));
}
BENCHMARK(BM_SimilarityMessage);

// Misread names (one syllable wrong) force a full scan of the list.
void BM_SnapMove(benchmark::State& state) {
  (void)embedded::move_list();
  // The list is requested once before the loop, so a cost of its first use stays out of the
  // timing.
  for (auto _ : state) benchmark::DoNotOptimize(lists::snap_move("드래곤클로우"));
}
BENCHMARK(BM_SnapMove);

// A correctly read name, to compare with the misread one above. Here the set is requested
// beforehand, not the list.
void BM_SnapMoveExact(benchmark::State& state) {
  (void)embedded::move_set();
  for (auto _ : state) benchmark::DoNotOptimize(lists::snap_move("10만볼트"));
}
BENCHMARK(BM_SnapMoveExact);

void BM_SnapItem(benchmark::State& state) {
  (void)embedded::item_list();
  // The last syllable is misread: 삭 stands where 식 belongs.
  for (auto _ : state) benchmark::DoNotOptimize(lists::snap_item("먹다남은음삭"));
}
BENCHMARK(BM_SnapItem);

void BM_SnapAbility(benchmark::State& state) {
  (void)embedded::ability_list();
  // With two syllables, one misreading already spoils half of the name.
  for (auto _ : state) benchmark::DoNotOptimize(lists::snap_ability("위헙"));
}
BENCHMARK(BM_SnapAbility);

void BM_SnapStone(benchmark::State& state) {
  (void)embedded::stone_list();
  // The blanks around the name are part of the input being timed.
  for (auto _ : state) benchmark::DoNotOptimize(lists::snap_stone(" 리자몽나이트Z "));
}
BENCHMARK(BM_SnapStone);

}  // namespace

BENCHMARK_MAIN();
