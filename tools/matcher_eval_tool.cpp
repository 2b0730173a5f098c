// Measures the built-in sprite matcher on rendered team-preview frames with known content
// (tools/embedder/make_eval_frames.py): slot top-1, pick orders and type icons.
//
//   matcher_eval_tool FRAME_DIR
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json.h"
#include "matcher.h"
#include "tally.h"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<SelectionEntry> expected_picks(const Json& truth, const std::vector<std::string>& my_party) {
  std::vector<SelectionEntry> picks;
  std::uint32_t order = 0;
  for (const Json& slot : truth["picks"]) {
    const auto s = slot.get<std::uint32_t>();
    picks.push_back({++order, s, my_party[s - 1], ""});
  }
  return picks;
}

constexpr std::uint32_t kSlotYs[] = {157, 285, 410, 535, 660, 785};

std::set<std::string> shown_types(const Json& list) { return list.get<std::set<std::string>>(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FRAME_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const Json truth = Json::parse(read_file(dir + "/truth.json"));
  auto built = SpriteMatcher::create("ocr_tool/dinov2_vits14_392.onnx", "ocr_tool/pokemon_embeddings.json");
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().whole_chain().c_str());
    return 1;
  }
  const SpriteMatcher& matcher = *built;
  Tally slots, picks, icons;
  std::map<int, std::array<Tally, 3>> by_jitter;  // slots, picks, icons per jitter of the frame
  double seconds = 0;
  double lowest_best = 1, highest_runner_up = -1, smallest_gap = 2;  // how far right answers stand apart
  for (const Json& frame_truth : truth) {
    const std::string file = frame_truth["file"];
    auto frame = image::decode_png_rgb(read_file(dir + "/" + file));
    if (!frame) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), frame.error().whole_chain().c_str());
      return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    auto party = matcher.recognize_party(*frame);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!party) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), party.error().whole_chain().c_str());
      return 1;
    }
    auto& jitter = by_jitter[frame_truth["realism"].value("jitter", 0)];
    const auto my_party = frame_truth["my_party"].get<std::vector<std::string>>();
    const auto opp_party = frame_truth["opp_party"].get<std::vector<std::string>>();
    for (std::size_t i = 0; i < 6; ++i) {
      for (const auto& [read, want, side] : {std::tuple{&party->my_party[i], &my_party[i], "my"},
                                             std::tuple{&party->opp_party[i], &opp_party[i], "opp"}}) {
        slots.count(read->name == *want);
        lowest_best = std::min(lowest_best, read->score);
        if (read->candidates.size() > 1) {
          highest_runner_up = std::max(highest_runner_up, read->candidates[1].score);
          smallest_gap = std::min(smallest_gap, read->score - read->candidates[1].score);
        }
        jitter[0].count(read->name == *want);
        if (read->name != *want)
          std::printf("%s %s%zu: %s (%.4f) instead of %s\n", file.c_str(), side, i + 1, read->name.c_str(),
                      read->score, want->c_str());
      }
      const std::uint32_t y = kSlotYs[i];
      const bool my_icons = matcher::observed_types(*frame, {485, y + 10}, {536, y + 10}) ==
                            shown_types(frame_truth["my_types"][i]);
      const bool opp_icons = matcher::observed_types(*frame, {1517, y + 10}, {1568, y + 10}) ==
                             shown_types(frame_truth["opp_types"][i]);
      for (bool ok : {my_icons, opp_icons}) {
        icons.count(ok);
        jitter[2].count(ok);
      }
      if (!my_icons || !opp_icons) std::printf("%s slot %zu: type icons misread\n", file.c_str(), i + 1);
    }
    // Compare orders and slots only: the names were counted above.
    auto want = expected_picks(frame_truth, my_party);
    for (auto& p : party->my_selection) p.name.clear();
    for (auto& p : want) p.name.clear();
    picks.count(party->my_selection == want);
    jitter[1].count(party->my_selection == want);
    if (party->my_selection != want) std::printf("%s: pick order misread\n", file.c_str());
  }
  std::printf("frames %zu\n", truth.size());
  std::printf("slot top-1   %zu/%zu = %.3f %%\n", slots.right, slots.total, slots.percent());
  std::printf("pick orders  %zu/%zu frames = %.3f %%\n", picks.right, picks.total, picks.percent());
  std::printf("type icons   %zu/%zu slots = %.3f %%\n", icons.right, icons.total, icons.percent());
  std::printf("scores: lowest best %.4f, highest runner-up %.4f, smallest gap %.4f\n", lowest_best,
              highest_runner_up, smallest_gap);
  for (const auto& [shift, tallies] : by_jitter)
    std::printf("jitter %d px: %zu frames, slot top-1 %.3f %%, pick orders %.3f %%, type icons %.3f %%\n", shift,
                tallies[1].total, tallies[0].percent(), tallies[1].percent(), tallies[2].percent());
  std::printf("recognize_party mean %.1f ms\n", 1000.0 * seconds / static_cast<double>(truth.size()));
  return 0;
}
