// Measures the sprite matcher on rendered team-preview frames with known content
// (tools/embedder/make_eval_frames.py): slot top-1 overall and per slot state, the most frequent
// confusions, the sprite most often given wrongly, pick orders and type icons.
//
//   matcher_eval_tool [--threads N] [--model FILE.onnx --database FILE.json] [--list] FRAME_DIR
//
// Without --model and --database it measures the built-in model and database; --list prints every
// misread slot, icon pair and pick order.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "json.h"
#include "matcher.h"
#include "tally.h"

namespace {

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers that
// want an error message test for emptiness.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Options {
  int threads = 0;  // 0: the program's own session settings
  // Empty means the built-in one. parse_options lets model and database through only when both are
  // set or both are empty, so later code may test either for the pair.
  std::string model;
  std::string database;
  bool list = false;
  std::string dir;
};

// Returns nullopt for anything it cannot place: an unknown option, a second folder, or an option
// without its value. With "--threads" as the last argument has_value is false, the text is refused
// as a folder because of its dashes, and the final else rejects it.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--threads" && has_value)
      options.threads = std::atoi(argv[++i]);
    else if (arg == "--model" && has_value)
      options.model = argv[++i];
    else if (arg == "--database" && has_value)
      options.database = argv[++i];
    else if (arg == "--list")
      options.list = true;
    else if (options.dir.empty() && !arg.starts_with("--"))
      options.dir = arg;
    else
      return std::nullopt;
  }
  // Comparing the two empty() results rejects exactly one of the pair being given: embeddings can
  // only be compared with vectors from the model that produced them.
  if (options.dir.empty() || options.model.empty() != options.database.empty()) return std::nullopt;
  return options;
}

Result<std::vector<std::uint8_t>> model_bytes(const Options& options) {
  if (!options.model.empty()) {
    auto bytes = read_file(options.model);
    if (bytes.empty()) return Error("cannot read " + options.model);
    return bytes;
  }
  const auto packed = embedded::compressed("DINOv2 모델");
  if (!packed) return Error("no built-in model");
  return embedded::gunzip(*packed, "DINOv2 모델");
}

// Follows the same choice as model_bytes; as both names are set or empty together, the two
// functions cannot mix a file with a built-in asset.
Result<std::vector<std::uint8_t>> database_bytes(const Options& options) {
  if (!options.database.empty()) {
    auto bytes = read_file(options.database);
    if (bytes.empty()) return Error("cannot read " + options.database);
    return bytes;
  }
  const auto packed = embedded::compressed("임베딩 DB");
  if (!packed) return Error("no built-in database");
  return embedded::gunzip(*packed, "임베딩 DB");
}

// A run without thread count or files leaves the whole setup to SpriteMatcher::create. Any other
// run gathers model bytes, database bytes and session options here, and the first one that fails
// is returned as the error.
Result<SpriteMatcher> build_matcher(const Options& options) {
  if (options.threads == 0 && options.model.empty())
    return SpriteMatcher::create("ocr_tool/dinov2_vits14_392.onnx", "ocr_tool/pokemon_embeddings.json");
  auto model = model_bytes(options);
  if (!model) return model.error();
  auto database = database_bytes(options);
  if (!database) return database.error();
  // A thread count of 0 gets this far when model files were named; it then keeps the program's
  // default session settings.
  auto session_options = options.threads > 0 ? ort::SessionOptions::with_threads(options.threads)
                                             : ort::SessionOptions::program_defaults();
  if (!session_options) return session_options.error();
  // A view into the database bytes, not a copy, so the vector has to stay alive through the
  // from_data call.
  const std::string_view json(reinterpret_cast<const char*>(database->data()), database->size());
  return SpriteMatcher::from_data(*model, json, *session_options);
}

// Turns the truth's list of slot numbers, given in picking order, into selection entries. Both
// order and slot count from 1: picks [3, 1] become order 1 with slot 3, named my_party[2], then
// order 2 with slot 1, named my_party[0]. A slot must lie between 1 and the party size, as s - 1
// is used as an index.
std::vector<SelectionEntry> expected_picks(const Json& truth, const std::vector<std::string>& my_party) {
  std::vector<SelectionEntry> picks;
  std::uint32_t order = 0;
  for (const Json& slot : truth["picks"]) {
    const auto s = slot.get<std::uint32_t>();
    picks.push_back({++order, s, my_party[s - 1], ""});
  }
  return picks;
}

// Pixel rows of the six slots from top to bottom. The first step is 128 and the others 125, so a
// single spacing would not reproduce them.
constexpr std::uint32_t kSlotYs[] = {157, 285, 410, 535, 660, 785};

// As a set, so neither the order of a slot's types nor a repeated one affects the comparison.
std::set<std::string> shown_types(const Json& list) { return list.get<std::set<std::string>>(); }

// The values index kStateNames and by_state, so a new or moved state needs the same change in
// both.
enum SlotState { kOpponent, kOwn, kOwnSelected };
constexpr std::array<const char*, 3> kStateNames = {"opponent", "own", "own selected"};

// Counts of (true sprite, answer) for wrong answers, and of every answer per sprite.
class Confusions {
 public:
  // Has to be called for right answers too, because answers_ is the denominator of the false
  // positive shares.
  void count(const std::string& want, const std::string& read) {
    ++answers_;
    if (want != read) {
      ++pairs_[{want, read}];
      ++wrongly_given_[read];
    }
  }

  void print(std::size_t how_many) const {
    std::vector<std::pair<std::size_t, std::pair<std::string, std::string>>> ranked;
    for (const auto& [pair, n] : pairs_) ranked.emplace_back(n, pair);
    // The map hands over the pairs in name order and the stable sort keeps that order among equal
    // counts, so repeated runs print the same list.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("most frequent confusions (true -> read: count):\n");
    for (std::size_t i = 0; i < std::min(how_many, ranked.size()); ++i)
      std::printf("  %s -> %s: %zu\n", ranked[i].second.first.c_str(), ranked[i].second.second.c_str(),
                  ranked[i].first);
    std::string worst;
    std::size_t worst_count = 0, over_limit = 0;
    for (const auto& [name, n] : wrongly_given_) {
      if (n > worst_count) std::tie(worst, worst_count) = std::tie(name, n);
      // The limit is 0.1 % of all answers, not of the wrong ones: with 12000 answers (1000 frames
      // of 12 slots) a sprite wrongly given 13 times is over it, one given 11 times is not.
      if (static_cast<double>(n) > 0.001 * static_cast<double>(answers_)) ++over_limit;
    }
    std::printf("false positives: most by one sprite %s %zu = %.3f %% of answers; sprites above 0.1 %%: %zu\n",
                worst.empty() ? "-" : worst.c_str(), worst_count,
                answers_ ? 100.0 * static_cast<double>(worst_count) / static_cast<double>(answers_) : 0.0, over_limit);
  }

 private:
  std::map<std::pair<std::string, std::string>, std::size_t> pairs_;
  std::map<std::string, std::size_t> wrongly_given_;
  std::size_t answers_ = 0;
};

}  // namespace

// Exit status 2 means bad arguments and 1 a matcher, image or recognition failure, which ends the
// run at once. Misreadings only show in the figures and leave the status at 0.
int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--threads N] [--model FILE.onnx --database FILE.json] [--list] FRAME_DIR\n",
                 argv[0]);
    return 2;
  }
  const std::string& dir = options->dir;
  const Json truth = Json::parse(read_file(dir + "/truth.json"));
  auto built = build_matcher(*options);
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().whole_chain().c_str());
    return 1;
  }
  const SpriteMatcher& matcher = *built;
  Tally slots, picks, icons;
  std::array<Tally, 3> by_state;
  std::map<int, std::array<Tally, 3>> by_jitter;  // slots, picks, icons per jitter of the frame
  Confusions confusions;
  double seconds = 0;
  // Starting values are the extremes for scores between -1 and 1, where no gap can exceed 2, so
  // real scores can only tighten them.
  double lowest_best = 1, highest_runner_up = -1, smallest_gap = 2;  // how far right answers stand apart
  for (const Json& frame_truth : truth) {
    const std::string file = frame_truth["file"];
    auto frame = image::decode_png_rgb(read_file(dir + "/" + file));
    if (!frame) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), frame.error().whole_chain().c_str());
      return 1;
    }
    // Only recognize_party is timed; PNG decoding before it and the icon checks after it stay out
    // of the mean.
    const auto started = std::chrono::steady_clock::now();
    auto party = matcher.recognize_party(*frame);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!party) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), party.error().whole_chain().c_str());
      return 1;
    }
    // Frames without a jitter entry are grouped under 0.
    auto& jitter = by_jitter[frame_truth["realism"].value("jitter", 0)];
    const auto my_party = frame_truth["my_party"].get<std::vector<std::string>>();
    const auto opp_party = frame_truth["opp_party"].get<std::vector<std::string>>();
    // Serves only to tell whether a slot was picked; the set loses the picking order, which
    // expected_picks reads from the truth again.
    const auto picked = frame_truth["picks"].get<std::set<std::size_t>>();
    for (std::size_t i = 0; i < 6; ++i) {
      const SlotState own_state = picked.contains(i + 1) ? kOwnSelected : kOwn;
      // Handles own and opposing slot i in one pass, through pointers so that nothing is copied.
      // Opposing slots have a single state, whatever was picked.
      for (const auto& [read, want, side, state] :
           {std::tuple{&party->my_party[i], &my_party[i], "my", own_state},
            std::tuple{&party->opp_party[i], &opp_party[i], "opp", kOpponent}}) {
        const bool right = read->name == *want;
        slots.count(right);
        by_state[state].count(right);
        jitter[0].count(right);
        confusions.count(*want, read->name);
        // Taken over every answer, wrong ones included.
        lowest_best = std::min(lowest_best, read->score);
        // The second candidate serves as the runner-up; a slot with fewer than two leaves both
        // figures as they were.
        if (read->candidates.size() > 1) {
          highest_runner_up = std::max(highest_runner_up, read->candidates[1].score);
          smallest_gap = std::min(smallest_gap, read->score - read->candidates[1].score);
        }
        if (!right && options->list)
          std::printf("%s %s%zu: %s (%.4f) instead of %s\n", file.c_str(), side, i + 1, read->name.c_str(),
                      read->score, want->c_str());
      }
      const std::uint32_t y = kSlotYs[i];
      // Icon positions are absolute pixels, two per slot and 51 apart; the opponent's pair is the
      // own pair moved right by 1032. For the first slot y + 10 is 167.
      const bool my_icons = matcher::observed_types(*frame, {485, y + 10}, {536, y + 10}) ==
                            shown_types(frame_truth["my_types"][i]);
      const bool opp_icons = matcher::observed_types(*frame, {1517, y + 10}, {1568, y + 10}) ==
                             shown_types(frame_truth["opp_types"][i]);
      // Each side's icon pair counts once, so a frame adds 12 to the icon total.
      for (bool ok : {my_icons, opp_icons}) {
        icons.count(ok);
        jitter[2].count(ok);
      }
      if ((!my_icons || !opp_icons) && options->list)
        std::printf("%s slot %zu: type icons misread\n", file.c_str(), i + 1);
    }
    // Compare orders and slots only: the names were counted above.
    auto want = expected_picks(frame_truth, my_party);
    // With the names left in, one misread sprite would count as a slot error and again as a pick
    // error.
    for (auto& p : party->my_selection) p.name.clear();
    for (auto& p : want) p.name.clear();
    // One count per frame: a single wrong pick makes the whole order wrong.
    picks.count(party->my_selection == want);
    jitter[1].count(party->my_selection == want);
    if (party->my_selection != want && options->list) std::printf("%s: pick order misread\n", file.c_str());
  }
  std::printf("frames %zu\n", truth.size());
  std::printf("slot top-1   %zu/%zu = %.3f %%\n", slots.right, slots.total, slots.percent());
  for (std::size_t s = 0; s < by_state.size(); ++s)
    std::printf("  %-13s %zu/%zu = %.3f %%\n", kStateNames[s], by_state[s].right, by_state[s].total,
                by_state[s].percent());
  std::printf("pick orders  %zu/%zu frames = %.3f %%\n", picks.right, picks.total, picks.percent());
  std::printf("type icons   %zu/%zu slots = %.3f %%\n", icons.right, icons.total, icons.percent());
  std::printf("scores: lowest best %.4f, highest runner-up %.4f, smallest gap %.4f\n", lowest_best,
              highest_runner_up, smallest_gap);
  // The pick tally gets one count per frame, so its total doubles as the number of frames with
  // this jitter.
  for (const auto& [shift, tallies] : by_jitter)
    std::printf("jitter %d px: %zu frames, slot top-1 %.3f %%, pick orders %.3f %%, type icons %.3f %%\n", shift,
                tallies[1].total, tallies[0].percent(), tallies[1].percent(), tallies[2].percent());
  confusions.print(10);
  // Any failed frame has already ended the run, so every frame in the truth was timed and its size
  // is the right divisor.
  std::printf("recognize_party mean %.1f ms\n", 1000.0 * seconds / static_cast<double>(truth.size()));
  return 0;
}
