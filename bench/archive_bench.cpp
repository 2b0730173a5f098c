// The archive as the window uses it: loading one long battle, and listing a large log folder again
// after a save (the window lists after every saved battle, result, stop and alias).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive.h"
#include "battle_log.h"
#include "file_io.h"

namespace fs = std::filesystem;

namespace {

// Message events sit at the even places of a document: i = 0 gives 12.5 s and i = 2 gives 13.5 s.
// The "parsed" object is written by hand to agree with the text, so no parser runs while the
// fixture is built.
Json message_event(std::size_t i) {
  Json event = Json::object();
  event["pts"] = 12.5 + static_cast<double>(i) * 0.5;
  event["kind"] = "message";
  event["text"] = "상대 한카리아스의 지진! 효과가 굉장했다!";
  event["parsed"] = {{"action", "move"}, {"side", "opp"}, {"who", "한카리아스"}, {"what", "지진"}};
  return event;
}

// Hit-point events sit at the odd places. Their base is 0.5 s later than a message's, so i = 1
// gives 13.5 s, the time of message 2, and the times in the list do not run backwards.
Json hp_event(std::size_t i) {
  Json event = Json::object();
  event["pts"] = 13.0 + static_cast<double>(i) * 0.5;
  event["kind"] = "hp";
  // i is unsigned, and i % 90 is at most 89, so "current" stays between 11 and 100: it cannot wrap
  // below zero or pass the maximum of 120.
  event["my"] = Json::array({{{"slot", 1}, {"name", "피카츄"}, {"current", 100 - i % 90}, {"max", 120}}});
  // The percent runs from 55 to 94 for the same reason.
  event["opp"] = Json::array({{{"slot", 1}, {"name", "리자몽"}, {"percent", 55 + i % 40}}});
  return event;
}

// The result depends on the two arguments alone, so a rewrite with the same arguments produces the
// same document.
Json battle_document(std::uint32_t index, std::size_t events) {
  Json party = Json::array();
  for (const char* name : {"피카츄", "리자몽", "한카리아스", "갸라도스", "님피아", "따라큐"})
    party.push_back({{"name", name}, {"sprite", "0025.png"}, {"score", 0.91}, {"candidates", Json::array()}});
  Json document = Json::object();
  document["index"] = index;
  document["source"] = "device:0";
  document["start_pts"] = 1.0;
  document["end_pts"] = 9.0;
  document["logged_at_unix"] = 1766000000;
  document["samples"] = 5;
  document["match_score"] = 0.9;
  document["mode"] = "rank";
  document["format"] = "single";
  document["ocr"] = "paddle";
  document["my_party"] = party;
  document["opp_party"] = party;
  document["my_selection"] = Json::array();
  document["result"] = "win";
  document["result_text"] = "이겼다";
  document["result_pts"] = 300.0;
  Json list = Json::array();
  for (std::size_t i = 0; i < events; ++i) list.push_back(i % 2 == 0 ? message_event(i) : hp_event(i));
  // Moved, because a copy would duplicate a list of up to 35,556 objects.
  document["events"] = std::move(list);
  return document;
}

// The process id keeps two simultaneous runs apart. The library may call a benchmark function
// several times in one process, so whatever an earlier call left under the same name is removed
// first.
fs::path bench_folder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("vellumark_archive_bench_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  return dir;
}

void write_battle(const fs::path& out_dir, std::uint32_t index, std::size_t events) {
  // Both files come from this one document, so the summary agrees with the JSON beside it.
  const Json document = battle_document(index, events);
  (void)file_io::write_file(battle_log::json_path(out_dir, index), json::dump_document(document));
  (void)file_io::write_file(battle_log::summary_path(out_dir, index), battle_log::summary_text(document));
}

// One long battle opened from the list.
void BM_LoadBattle(benchmark::State& state) {
  const fs::path dir = bench_folder("load");
  const auto events = static_cast<std::size_t>(state.range(0));
  write_battle(dir, 1, events);
  const fs::path path = battle_log::json_path(dir, 1);
  // Reported next to the time, so that milliseconds can be related to the size of the file.
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
  for (auto _ : state) {
    auto slot = archive::load_battle(path);
    // A failed load turns the run into a reported error instead of a misleadingly short time.
    if (!slot) state.SkipWithError(slot.error().whole_chain().c_str());
    benchmark::DoNotOptimize(slot);
  }
  fs::remove_all(dir);
}
// The second size is almost exactly double the first, which shows whether the load time grows in
// step with the events.
BENCHMARK(BM_LoadBattle)->Arg(17'779)->Arg(35'556)->Unit(benchmark::kMillisecond);

// The window's listing after a save: one document changed, the rest known from the last listing.
void BM_ListAfterASave(benchmark::State& state) {
  const fs::path dir = bench_folder("list");
  const auto count = static_cast<std::uint32_t>(state.range(0));
  for (std::uint32_t index = 1; index <= count; ++index) write_battle(dir, index, 60);
  archive::ListingCache cache;
  // Fills the cache before timing starts; without it the first iteration would measure a cold
  // listing.
  archive::list_battle_logs(dir, &cache);
  std::uint32_t saved = 1;
  for (auto _ : state) {
    state.PauseTiming();
    // The setup wrote 60 events, so 61 makes the first rewrite of a document differ from what the
    // cache was filled with.
    write_battle(dir, saved, 61);  // the document and summary the worker just wrote
    // Walks 1 to count and round again: with 2,000 documents, 1,999 leads to 2,000 and 2,000 leads
    // back to 1.
    saved = saved % count + 1;
    state.ResumeTiming();
    benchmark::DoNotOptimize(archive::list_battle_logs(dir, &cache));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ListAfterASave)->Arg(2'000)->Unit(benchmark::kMillisecond);

// The first listing of the same folder (the window's start), every document read.
void BM_ListCold(benchmark::State& state) {
  const fs::path dir = bench_folder("cold");
  const auto count = static_cast<std::uint32_t>(state.range(0));
  for (std::uint32_t index = 1; index <= count; ++index) write_battle(dir, index, 60);
  // Cold means that no ListingCache is passed. The files were written a moment ago, so the
  // operating system may still hold them in memory.
  for (auto _ : state) benchmark::DoNotOptimize(archive::list_battle_logs(dir));
  fs::remove_all(dir);
}
BENCHMARK(BM_ListCold)->Arg(2'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
