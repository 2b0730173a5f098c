// One message-box reading through BattleEvents as the message pass delivers it: intake, and the
// commit of the previous message (correction, result test, parsing, event object).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "battle_events.h"
#include "correct.h"
#include "embedded.h"

namespace {

// Each line differs from the one before, so every reading commits the pending message.
constexpr std::array<std::string_view, 4> kLines = {
    "상대 한카리아스의 지잔!",          // one syllable misread
    "효과가 굉장했다!",
    "상대 한카리아스는 쓰러졌다!",
    "2 리자몽의 화염방사!",             // a stray counter in front
};

// The opponent's hit points, accepted as a reading read twice in a row.
void restore_opponent(BattleEvents& events) {
  const HpReading reading{{{1, "한카리아스", 40}}, {}};
  events.track_hp(0.0, reading);
  events.track_hp(0.0, reading);
  events.take_queue();
}

BattleEvents started_events(bool with_corrector) {
  BattleEvents events;
  if (with_corrector) {
    Result<Pokedex> pokedex = load_pokedex("base_stats.csv");
    if (!pokedex.ok()) {
      std::fprintf(stderr, "%s\n", pokedex.error().whole_chain().c_str());
      std::abort();
    }
    events.set_corrector(build_corrector(*pokedex));
  }
  events.start_battle(1);
  restore_opponent(events);
  return events;
}

void feed_and_commit(benchmark::State& state, bool with_corrector) {
  BattleEvents events = started_events(with_corrector);
  double t = 0.0;
  std::size_t i = 0;
  for (auto _ : state) {
    events.feed_message(t, kLines[i++ % kLines.size()]);
    t += 0.5;
    benchmark::DoNotOptimize(events.take_queue());
    if (events.hp().opp_hp.at(1).percent == 0) {  // keep the faint line doing its work
      state.PauseTiming();
      restore_opponent(events);
      state.ResumeTiming();
    }
  }
}

void BM_FeedAndCommit(benchmark::State& state) { feed_and_commit(state, true); }
BENCHMARK(BM_FeedAndCommit)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_FeedAndCommitWithoutCorrector(benchmark::State& state) { feed_and_commit(state, false); }
BENCHMARK(BM_FeedAndCommitWithoutCorrector)->Repetitions(9)->ReportAggregatesOnly(true);

// A message being printed: the same message read again merges into the pending one (after the
// first iteration the reading matches the pending text).
void BM_FeedSameMessage(benchmark::State& state) {
  BattleEvents events = started_events(true);
  double t = 0.0;
  events.feed_message(t, "상대 한카리아스의 지");
  for (auto _ : state) {
    t += 0.5;
    events.feed_message(t, "상대 한카리아스의 지진");
  }
}
BENCHMARK(BM_FeedSameMessage)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_TrackHp(benchmark::State& state) {
  BattleEvents events = started_events(false);
  double t = 0.0;
  std::uint32_t current = 150;
  for (auto _ : state) {
    const HpReading reading{{{1, "한카리아스", 40}, {2, "리자몽", 80}},
                            {{1, "망나뇽", current, 166}, {2, "어흥염", 120, 170}}};
    events.track_hp(t, reading);
    t += 1.0;
    if (static_cast<std::uint64_t>(t) % 4 == 0) current = current > 20 ? current - 10 : 150;
    benchmark::DoNotOptimize(events.take_queue());
  }
}
BENCHMARK(BM_TrackHp)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
