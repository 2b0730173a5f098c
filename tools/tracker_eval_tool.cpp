// Whole battles read end to end: decodes a rendered video with the capture reader, hands every frame to a
// SessionTracker with its time exactly as the worker does, writes the battle log into a folder and
// compares the written documents with the renderer's truth.json files (one per battle, in order).
//
//   tracker_eval_tool VIDEO TRUTH.json [TRUTH.json ...] [--out DIR] [--threads N] [--loop K]
//                     [--rss-every SECONDS] [--text-model int8|float] [--require-all] [--quiet]
//
// --text-model reads with that form of the built-in text model instead of the one that suits the
// processor.
// DIR (default out/tracker_eval) must be new or empty; a folder that holds anything is refused.
// --loop K plays the video K times on one time line (for memory over long runs); the truths then
// repeat too. --require-all exits with status 1 unless every compared item is right.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "battle_log.h"
#include "embedded.h"
#include "json.h"
#include "matcher.h"
#include "message.h"
#include "paddle.h"
#include "session_tracker.h"
#include "tally.h"
#include "video_reader.h"

namespace fs = std::filesystem;

namespace {

// ---- Passes due ------------------------------------------------------------------------------

// The tracker's pass clock as seen from outside: whether a pass may run on a frame, from the passes
// the steps so far reported as run. A battle pass runs only while a battle is active, and a battle
// becomes active only in a team-preview pass.
class DuePasses {
 public:
  // The initializer order must follow the numbering of TrackerPass, because due() and ran() index
  // both arrays by the pass value.
  explicit DuePasses(const PassIntervals& intervals)
      : intervals_{intervals.preview, intervals.message, intervals.hp, intervals.banner} {
    // Minus infinity stands for "has not run yet": the time since the last run is then infinite,
    // whatever time the first frame has.
    last_run_.fill(-std::numeric_limits<double>::infinity());
  }

  // Mirrors the choice the tracker is about to make, so it is asked before step() with the battle
  // state left by the previous step. A step that opens a battle does so in a preview pass, and the
  // first test already covers that frame.
  bool any(double pts, bool battle_active) const {
    if (due(TrackerPass::Preview, pts)) return true;
    if (!battle_active) return false;
    return due(TrackerPass::Message, pts) || due(TrackerPass::Hp, pts) || due(TrackerPass::Banner, pts);
  }

  // Takes what the step really ran, not what any() predicted, so this clock follows the tracker
  // even if a pass was due and did not run. Passes that did not run keep their earlier time.
  void ran(double pts, const PassTiming& timing) {
    for (std::size_t p = 0; p < kTrackerPassCount; ++p)
      if (timing.ran[p]) last_run_[p] = pts;
  }

 private:
  // Uses the tracker's own is_due() rather than a second copy of the rule, so the two clocks
  // cannot round or compare differently.
  bool due(TrackerPass pass, double pts) const {
    const auto p = static_cast<std::size_t>(pass);
    return session_tracker::is_due(pts, last_run_[p], intervals_[p]);
  }

  std::array<double, kTrackerPassCount> intervals_;
  std::array<double, kTrackerPassCount> last_run_{};
};

// ---- Options ---------------------------------------------------------------------------------

struct Options {
  std::string video;
  std::vector<std::string> truths;
  fs::path out = "out/tracker_eval";
  // Handed to the video reader as it stands, as is 0 when the option is absent or its value is not
  // a number.
  int threads = 0;
  int loops = 1;
  // Seconds of video time between memory lines, not of wall time; zero or less prints none while
  // the video runs.
  double rss_every = 0.0;
  // Empty until the option is given, which leaves the choice to the processor check in main.
  std::optional<TextModelForm> text_model;
  bool require_all = false;
  bool quiet = false;
};

// Returns nothing for any command line it cannot use, and main then prints the usage. If an option
// is repeated, the last value wins.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last fails this test, falls through to the check for
    // a leading dash and is refused, so argv is not read past its end.
    const bool has_value = i + 1 < argc;
    if (arg == "--out" && has_value)
      options.out = argv[++i];
    else if (arg == "--threads" && has_value)
      options.threads = std::atoi(argv[++i]);
    else if (arg == "--text-model" && has_value) {
      const std::string form = argv[++i];
      if (form != "int8" && form != "float") return std::nullopt;
      // Only the two accepted spellings get this far, so whatever is not int8 is float.
      options.text_model = form == "int8" ? TextModelForm::Int8 : TextModelForm::Float;
    }
    else if (arg == "--loop" && has_value)
      options.loops = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--rss-every" && has_value)
      options.rss_every = std::atof(argv[++i]);
    else if (arg == "--require-all")
      options.require_all = true;
    else if (arg == "--quiet")
      options.quiet = true;
    else if (!arg.empty() && arg[0] == '-')
      return std::nullopt;
    else
      positional.push_back(arg);
  }
  // One video and at least one truth are required. The first positional argument is the video and
  // the rest are truths in battle order, wherever options stand between them.
  if (positional.size() < 2) return std::nullopt;
  options.video = positional[0];
  options.truths.assign(positional.begin() + 1, positional.end());
  return options;
}

// ---- Truth and the written documents -----------------------------------------------------------

std::optional<Json> read_json(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::string text(std::istreambuf_iterator<char>(file), {});
  // With exceptions switched off, malformed text gives a discarded value instead of a throw, so a
  // missing file and a broken one both end as an empty result.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// A missing key, a null and a value of another type all give the fallback. A field that is null in
// the truth therefore equals one left out of the written document, since both read as "-".
std::string text_or(const Json& object, const char* key, const std::string& fallback = "-") {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

// Callers pick the fallback to suit their use: -1e9 for a logged event without a time keeps it
// outside the matching window, while 0.0 is used where the number is only printed or added.
double number_or(const Json& object, const char* key, double fallback) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

// A truth with its times moved onto the run's time line.
struct BattleTruth {
  Json doc;
  // Added to each event time when comparing; the times inside doc stay relative to the start of
  // their own battle.
  double offset = 0.0;
  std::string label;
};

// Gathers the results of all battles. Tallies count truth items, so logged items that match no
// truth cannot lower a percentage; they are counted apart in the extra fields.
struct Report {
  Tally mode_format, parties, my_picks, opp_picks, messages, hp, activations, results, summaries;
  std::size_t extra_messages = 0, extra_hp = 0, extra_activations = 0;
  // Finished lines in the order found, each starting with its battle's label; printed at the end
  // unless --quiet is given.
  std::vector<std::string> misses;
};

std::string fixed(double value, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Shows the same four fields that same_parse() compares, with "-" for an absent one, so a miss
// line reveals which field differed.
std::string parsed_text(const Json& event) {
  std::string text = "(";
  for (const char* key : {"action", "side", "who", "what"}) {
    if (text.size() > 1) text += ", ";
    text += text_or(event, key);
  }
  return text + ")";
}

// The truth line's parsed form: the true line through the program's own parser.
Json expected_message(const std::string& text) {
  // A line the parser does not accept keeps only its text, and its four parsed fields then read as
  // "-".
  Json event = Json::object();
  event["text"] = text;
  if (auto parsed = message::parse(text)) message::append_json(event, *parsed);
  return event;
}

// The text itself is not compared: a misread character costs nothing as long as the line still
// parses to the same action, side, who and what.
bool same_parse(const Json& a, const Json& b) {
  for (const char* key : {"action", "side", "who", "what"})
    if (text_or(a, key) != text_or(b, key)) return false;
  return true;
}

// The pointers refer into doc, which must outlive the result and stay unchanged. A document
// without an events array gives an empty list, so every truth event of that kind becomes a miss.
std::vector<const Json*> events_of_kind(const Json& doc, const std::string& kind) {
  std::vector<const Json*> out;
  const auto it = doc.find("events");
  if (it == doc.end() || !it->is_array()) return out;
  for (const Json& event : *it)
    if (text_or(event, "kind") == kind) out.push_back(&event);
  return out;
}

// Readings trail the screen by up to one pass interval and a message is committed once it is
// whole; this window pairs a logged event with the truth item it stands for.
constexpr double kEarliest = -0.3;
constexpr double kLatest = 3.0;

// Both ends are inclusive. A truth at 10.0 s accepts logged times from 9.7 s to 13.0 s.
bool in_window(double logged, double truth) { return logged >= truth + kEarliest && logged <= truth + kLatest; }

// Pairs each truth message with at most one logged message, in truth order. The truth document
// must hold an events list, because it is indexed without a check.
void compare_messages(const BattleTruth& truth, const Json& doc, Report& report) {
  auto logged = events_of_kind(doc, "message");
  // Marks logged messages already paired, so that one logged line cannot satisfy two equal truths
  // close together.
  std::vector<bool> used(logged.size(), false);
  for (const Json& event : truth.doc["events"]) {
    if (text_or(event, "kind") != "message") continue;
    const double t = number_or(event, "pts", 0.0) + truth.offset;
    const Json expected = expected_message(text_or(event, "text"));
    std::optional<std::size_t> exact, near;
    for (std::size_t i = 0; i < logged.size(); ++i) {
      // Events are tested in logged order, so of several equal candidates the earliest free one is
      // taken, which leaves the later ones for later truths.
      if (used[i] || !in_window(number_or(*logged[i], "pts", -1e9), t)) continue;
      if (same_parse(*logged[i], expected)) {
        exact = i;
        break;
      }
      // Remembers the first free message in the window in case no exact one follows; the search
      // goes on because an exact match takes precedence.
      if (!near) near = i;
    }
    report.messages.count(exact.has_value());
    if (exact) {
      used[*exact] = true;
      continue;
    }
    std::string line = truth.label + " message " + fixed(t) + "s  truth \"" + text_or(expected, "text") + "\" " +
                       parsed_text(expected) + "  |  ";
    if (near) {
      // Using up the near message makes a misread line count once, as a miss, rather than as a
      // miss and an extra.
      used[*near] = true;
      line += "logged \"" + text_or(*logged[*near], "text") + "\" " + parsed_text(*logged[*near]);
    } else {
      line += "nothing logged";
    }
    report.misses.push_back(line);
  }
  // Whatever is still unpaired has no truth to stand for, including messages logged twice.
  for (std::size_t i = 0; i < logged.size(); ++i) {
    if (used[i]) continue;
    ++report.extra_messages;
    report.misses.push_back(truth.label + " extra message " + fixed(number_or(*logged[i], "pts", 0.0)) + "s \"" +
                            text_or(*logged[i], "text") + "\" " + parsed_text(*logged[i]));
  }
}

// Reduces an event to the two lists that matter, leaving out its time and kind, so that two events
// can be compared as whole JSON values. An absent side becomes an empty list and equals one
// written as empty.
Json hp_state(const Json& event) {
  Json state = Json::object();
  state["opp"] = event.contains("opp") ? event["opp"] : Json::array();
  state["my"] = event.contains("my") ? event["my"] : Json::array();
  return state;
}

// Unlike messages, there is no near match here: a change logged with a wrong value gives one miss
// for the truth and one extra for the logged event.
void compare_hp(const BattleTruth& truth, const Json& doc, Report& report) {
  auto logged = events_of_kind(doc, "hp");
  std::vector<bool> used(logged.size(), false);
  for (const Json& event : truth.doc["events"]) {
    if (text_or(event, "kind") != "hp") continue;
    const double t = number_or(event, "pts", 0.0) + truth.offset;
    const Json expected = hp_state(event);
    std::optional<std::size_t> found;
    // The loop stops at the first free event in the window whose two sides both equal the truth;
    // order inside the lists counts.
    for (std::size_t i = 0; i < logged.size() && !found; ++i)
      if (!used[i] && in_window(number_or(*logged[i], "pts", -1e9), t) && hp_state(*logged[i]) == expected) found = i;
    report.hp.count(found.has_value());
    if (found)
      used[*found] = true;
    else
      report.misses.push_back(truth.label + " hp " + fixed(t) + "s  truth " + expected.dump());
  }
  for (std::size_t i = 0; i < logged.size(); ++i) {
    if (used[i]) continue;
    ++report.extra_hp;
    report.misses.push_back(truth.label + " extra hp " + fixed(number_or(*logged[i], "pts", 0.0)) + "s " +
                            hp_state(*logged[i]).dump());
  }
}

void compare_activations(const BattleTruth& truth, const Json& doc, Report& report) {
  auto logged = events_of_kind(doc, "proc");
  std::vector<bool> used(logged.size(), false);
  // Compares by text fields only, so times and other members may differ. A field absent from both
  // events reads as "-" twice and agrees.
  const auto same = [](const Json& a, const Json& b) {
    for (const char* key : {"side", "action", "what", "who"})
      if (text_or(a, key) != text_or(b, key)) return false;
    return true;
  };
  for (const Json& event : truth.doc["events"]) {
    if (text_or(event, "kind") != "proc") continue;
    const double t = number_or(event, "pts", 0.0) + truth.offset;
    std::optional<std::size_t> found;
    // Pairs as for hit points: earliest free match in the window, and a wrong activation shows up
    // as both a miss and an extra.
    for (std::size_t i = 0; i < logged.size() && !found; ++i)
      if (!used[i] && in_window(number_or(*logged[i], "pts", -1e9), t) && same(*logged[i], event)) found = i;
    report.activations.count(found.has_value());
    if (found)
      used[*found] = true;
    else
      report.misses.push_back(truth.label + " activation " + fixed(t) + "s  truth " + event.dump());
  }
  for (std::size_t i = 0; i < logged.size(); ++i) {
    if (used[i]) continue;
    ++report.extra_activations;
    report.misses.push_back(truth.label + " extra activation " + logged[i]->dump());
  }
}

// Accepts both plain strings and objects. For an object the sprite is used, then the name, then
// "-", so an unreadable entry keeps its place and the lists stay aligned.
std::vector<std::string> sprites_of(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& entry : list)
    out.push_back(entry.is_string() ? entry.get<std::string>() : text_or(entry, "sprite", text_or(entry, "name")));
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

// Scores one battle. The truth must hold both parties, both selections, the events and the result
// fields, since they are indexed directly; the written document may lack any of them and then
// scores as wrong where the truth has a value.
void compare_battle(const BattleTruth& truth, const Json& doc, const std::string& summary, Report& report) {
  const Json& t = truth.doc;
  const bool mode_format = text_or(doc, "mode") == text_or(t, "mode") && text_or(doc, "format") == text_or(t, "format");
  report.mode_format.count(mode_format);
  if (!mode_format)
    report.misses.push_back(truth.label + " mode/format truth " + text_or(t, "mode") + "/" + text_or(t, "format") +
                            " | logged " + text_or(doc, "mode") + "/" + text_or(doc, "format"));

  for (const char* side : {"my_party", "opp_party"}) {
    const auto want = sprites_of(t[side]);
    const auto got = sprites_of(doc.contains(side) ? doc[side] : Json());
    // Order matters here, and each side counts on its own, so a battle adds two to this total.
    report.parties.count(want == got);
    if (want != got)
      report.misses.push_back(truth.label + " " + side + " truth " + joined(want) + " | logged " + joined(got));
  }

  std::vector<std::string> want_picks, got_picks;
  // Own picks are compared as slot numbers in order: slots 3, 1, 2 against 1, 2, 3 is a miss. An
  // entry without a slot reads as 0.
  for (const Json& pick : t["my_selection"]) want_picks.push_back(std::to_string(pick.value("slot", 0)));
  if (doc.contains("my_selection") && doc["my_selection"].is_array())
    for (const Json& pick : doc["my_selection"]) got_picks.push_back(std::to_string(pick.value("slot", 0)));
  report.my_picks.count(want_picks == got_picks);
  if (want_picks != got_picks)
    report.misses.push_back(truth.label + " own picks truth " + joined(want_picks) + " | logged " + joined(got_picks));

  std::vector<std::string> want_opp = t["opp_selection"].get<std::vector<std::string>>();
  std::vector<std::string> got_opp;
  if (doc.contains("opp_selection") && doc["opp_selection"].is_array())
    for (const Json& name : doc["opp_selection"])
      if (name.is_string()) got_opp.push_back(name.get<std::string>());
  // Which Pokémon were brought; the order is that of the battle's events.
  std::multiset<std::string> want_set(want_opp.begin(), want_opp.end()), got_set(got_opp.begin(), got_opp.end());
  report.opp_picks.count(want_set == got_set);
  if (want_set != got_set)
    report.misses.push_back(truth.label + " opponent picks truth " + joined(want_opp) + " | logged " + joined(got_opp));

  compare_messages(truth, doc, report);
  compare_hp(truth, doc, report);
  compare_activations(truth, doc, report);

  // The result may be null in the truth; it then becomes "-", the same value text_or() gives for a
  // null or missing field in the document.
  const std::string want_result = t["result"].is_string() ? t["result"].get<std::string>() : "-";
  const std::string want_text = t["result_text"].is_string() ? t["result_text"].get<std::string>() : "-";
  const bool result = text_or(doc, "result") == want_result && text_or(doc, "result_text") == want_text;
  report.results.count(result);
  if (!result)
    report.misses.push_back(truth.label + " result truth " + want_result + " \"" + want_text + "\" | logged " +
                            text_or(doc, "result") + " \"" + text_or(doc, "result_text") + "\"");

  // The summary is checked against the written document, not against the truth: a battle read
  // wrongly can still have a right summary if the two files agree.
  const bool summary_right = summary == battle_log::summary_text(doc);
  report.summaries.count(summary_right);
  if (!summary_right) report.misses.push_back(truth.label + " summary differs from the document");
}

// ---- Timing and memory -------------------------------------------------------------------------

struct Percentiles {
  double median = 0.0;
  double p95 = 0.0;
};

// Takes its own copy because it sorts. With no values both results are 0, so a pass that never ran
// prints zeros.
Percentiles percentiles(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    // Adding 0.5 before the cut rounds to the nearest rank. For 10 values the median is index 0.5
    // * 9 + 0.5 = 5 and the 95th percentile index 0.95 * 9 + 0.5 = 9.05, cut to 9.
    const auto k = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(k, values.size() - 1)];
  };
  return {at(0.5), at(0.95)};
}

// Reads a memory figure of this process from the Linux status file. It gives -1 when the file or
// the key is absent, as on other systems.
long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon makes the whole key match, so a key that merely begins with the same letters is
  // passed over.
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

void print_tally(const char* label, const Tally& tally) {
  std::printf("  %-22s %6.2f %%  (%zu / %zu)\n", label, tally.percent(), tally.right, tally.total);
}

// A tally that counted nothing passes as right, although its percentage prints as 0.00.
bool all_right(const Tally& tally) { return tally.right == tally.total; }

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: tracker_eval_tool VIDEO TRUTH.json [TRUTH.json ...] [--out DIR] [--threads N] [--loop K]\n"
                 "                         [--rss-every SECONDS] [--text-model int8|float] [--require-all] [--quiet]\n");
    return 2;
  }
  // The log is written into a new or empty folder only; a folder that holds anything may be the
  // user's own log folder, and nothing in it is removed.
  std::error_code ec;
  // If the folder exists but cannot be listed, is_empty() gives false and the folder is refused as
  // well. The test comes before the slow model loading and before anything is written.
  if (fs::exists(options->out, ec) && !fs::is_empty(options->out, ec)) {
    std::fprintf(stderr, "출력 폴더가 비어 있지 않아 쓰지 않습니다: %s\n", options->out.c_str());
    return 2;
  }

  // All truths are read before the video is opened, so a bad path ends the program at once rather
  // than after a long run.
  std::vector<Json> truth_docs;
  for (const auto& path : options->truths) {
    auto doc = read_json(path);
    if (!doc) {
      std::fprintf(stderr, "정답 파일을 못 읽었습니다: %s\n", path.c_str());
      return 2;
    }
    truth_docs.push_back(std::move(*doc));
  }

  const TextModelForm text_model = options->text_model.value_or(paddle::text_model_form_for_this_processor());
  auto recognizer = load_text_recognizer("ocr_tool/korean_rec.onnx", "ocr_tool/korean_dict.txt", text_model);
  auto matcher = SpriteMatcher::create("ocr_tool/dinov2_vits14_392.onnx", "ocr_tool/pokemon_embeddings.json");
  auto pokedex = load_pokedex("base_stats.csv");
  if (!recognizer || !matcher || !pokedex) {
    // Only a result that failed may be asked for its error, so the first failure in loading order
    // is picked.
    const Error& error = !recognizer ? recognizer.error() : !matcher ? matcher.error() : pokedex.error();
    std::fprintf(stderr, "%s\n", error.whole_chain().c_str());
    return 1;
  }
  auto log = BattleLog::create(options->out, "file:" + options->video, 5.0, 5, std::move(*pokedex));
  if (!log) {
    std::fprintf(stderr, "%s\n", log.error().whole_chain().c_str());
    return 1;
  }
  // The tracker and DuePasses must get the same intervals; otherwise a pass could run on a frame
  // whose picture was not converted.
  const PassIntervals intervals{1.0, 0.5, 1.0, 1.0};
  SessionTracker tracker = SessionTracker::create(std::move(*matcher), std::move(*log), intervals);
  DuePasses due(intervals);
  std::size_t reports = 0;
  tracker.set_emit_callback([&reports](SessionEvent) { ++reports; });

  std::array<std::vector<double>, kTrackerPassCount> pass_seconds;
  std::vector<double> idle_seconds;
  std::vector<double> all_due_seconds;
  double video_end = 0.0;
  double next_rss = options->rss_every;
  std::size_t frames = 0;
  // Time spent in steps while a battle was active, and the video time that it covers.
  double battle_step_seconds = 0.0;
  std::optional<double> battle_from;
  double battle_to = 0.0;
  const auto started = std::chrono::steady_clock::now();
  std::optional<Error> run_error;

  for (int loop = 0; loop < options->loops && !run_error; ++loop) {
    // Each loop opens the video afresh while the tracker, log and models live on, which is what
    // makes growth over a long run visible.
    auto opened = video_reader::open_input({"", options->video, options->threads}, StopFlag());
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().whole_chain().c_str());
      return 1;
    }
    video_reader::VideoReader video(std::move(opened).value());
    RgbBitmap picture;
    // The second loop starts where the first ended: after a last frame at 59.967 s, its frame
    // times are shifted by 60.0 s.
    const double offset = video_end;
    double last_pts = offset;
    while (auto time = video.next_time_until_end()) {
      const double pts = *time + offset;
      last_pts = pts;
      // A frame on which no pass runs is not read, so the last converted picture stands in for it.
      if (due.any(pts, tracker.events().active()))
        if (auto converted = video.picture()) picture = std::move(*converted);
      // The clock starts after decoding and conversion, so these times cover the tracker's step
      // alone.
      const auto before = std::chrono::steady_clock::now();
      auto stepped = tracker.step(pts, picture, *recognizer);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
      ++frames;
      if (!stepped) {
        // The error is kept rather than returned, so that the run is still finished below; a set
        // run_error also ends the outer loop.
        run_error = std::move(stepped).error();
        break;
      }
      // Asked after the step, so the step that opens a battle is counted and the one that closes
      // it is not.
      if (tracker.events().active()) {
        if (!battle_from) battle_from = pts;
        battle_to = pts;
        battle_step_seconds += seconds;
      }
      const PassTiming& timing = tracker.last_step_timing();
      // Must follow every successful step, or any() would judge the next frame by old pass times.
      due.ran(pts, timing);
      bool any = false;
      for (std::size_t p = 0; p < kTrackerPassCount; ++p)
        if (timing.ran[p]) {
          pass_seconds[p].push_back(timing.seconds[p]);
          any = true;
        }
      if (!any) idle_seconds.push_back(seconds);
      // Indices 1 to 3 are the message, hit-point and banner passes, as in pass_names below;
      // whether a preview also ran makes no difference here.
      if (timing.ran[1] && timing.ran[2] && timing.ran[3]) all_due_seconds.push_back(seconds);
      if (options->rss_every > 0 && pts >= next_rss) {
        std::printf("rss at %6.0f s of video: VmRSS %ld KiB, VmHWM %ld KiB\n", pts, status_kib("VmRSS"),
                    status_kib("VmHWM"));
        std::fflush(stdout);
        // Moves by a fixed amount from the previous mark, not from this frame's time, so marks do
        // not drift: 600, 1200, 1800 for an interval of 600.
        next_rss += options->rss_every;
      }
    }
    // The next loop continues the time line one frame after this one ended.
    video_end = last_pts + 1.0 / 30.0;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Called even after a failed step, and before any document is read back. If both fail, the
  // step's error is the one reported.
  const Result<void> stopped = tracker.finish_run();
  if (run_error) {
    std::fprintf(stderr, "step failed: %s\n", run_error->whole_chain().c_str());
    return 1;
  }
  if (!stopped) {
    std::fprintf(stderr, "stop failed: %s\n", stopped.error().whole_chain().c_str());
    return 1;
  }

  // Truths on the run's time line: one after another within a loop, the loop repeated.
  std::vector<BattleTruth> truths;
  // The same video is played each time, so all loops are equally long and a plain division gives
  // the length of one.
  const double loop_length = video_end / options->loops;
  for (int loop = 0; loop < options->loops; ++loop) {
    double offset = loop * loop_length;
    for (std::size_t i = 0; i < truth_docs.size(); ++i) {
      std::string label = "[";
      // Numbers battles across loops, starting from 1, so the label equals the index of the
      // document that the battle is compared with.
      label += std::to_string(truths.size() + 1);
      label += ']';
      truths.push_back({truth_docs[i], offset, std::move(label)});
      // With two truths of 30 s and a loop of 60 s, the offsets are 0, 30, 60 and 90 for two
      // loops. A truth without a duration leaves the next one at the same start.
      offset += number_or(truth_docs[i], "duration", 0.0);
    }
  }

  Report report;
  const fs::path data = options->out / "data";
  for (std::size_t i = 0; i < truths.size(); ++i) {
    // Documents are matched to truths by number alone, so a battle that was split or missed shifts
    // every later comparison.
    const auto index = static_cast<std::uint32_t>(i + 1);
    const auto doc = read_json(battle_log::json_path(options->out, index));
    if (!doc) {
      report.misses.push_back(truths[i].label + " no battle document written");
      // Comparing with an empty document keeps the truth's events in the totals, so a lost battle
      // lowers the percentages instead of dropping out of them.
      compare_battle(truths[i], Json::object(), "", report);
      continue;
    }
    std::ifstream summary_file(battle_log::summary_path(options->out, index), std::ios::binary);
    const std::string summary(std::istreambuf_iterator<char>(summary_file), {});
    compare_battle(truths[i], *doc, summary, report);
  }
  // Counts documents beyond the last truth too; those are not compared, and this number is what
  // exposes them.
  std::size_t written = 0;
  for (const auto& entry : fs::directory_iterator(data, ec))
    if (entry.path().extension() == ".json") ++written;

  std::printf("%s: %zu frames, %.1f s of video in %.1f s (%.1fx real time), %zu battles written for %zu truths, "
              "%zu reports, %s text model\n",
              options->video.c_str(), frames, video_end, wall, wall > 0 ? video_end / wall : 0.0, written,
              truths.size(), reports, text_model == TextModelForm::Int8 ? "8-bit" : "float");
  print_tally("mode and format", report.mode_format);
  print_tally("parties", report.parties);
  print_tally("own picks", report.my_picks);
  print_tally("opponent picks", report.opp_picks);
  print_tally("message events", report.messages);
  print_tally("hit-point changes", report.hp);
  print_tally("activations", report.activations);
  print_tally("results", report.results);
  print_tally("summaries", report.summaries);
  std::printf("  extra logged: %zu messages, %zu hit-point changes, %zu activations\n", report.extra_messages,
              report.extra_hp, report.extra_activations);
  // Must stay in the order of TrackerPass, since the same index picks the name and the times.
  const char* pass_names[kTrackerPassCount] = {"team preview", "message", "hit points", "banners"};
  for (std::size_t p = 0; p < kTrackerPassCount; ++p) {
    const auto times = percentiles(pass_seconds[p]);
    std::printf("  pass %-13s %6zu runs, median %7.2f ms, p95 %7.2f ms\n", pass_names[p], pass_seconds[p].size(),
                times.median * 1e3, times.p95 * 1e3);
  }
  const auto idle = percentiles(idle_seconds);
  const auto all_due = percentiles(all_due_seconds);
  std::printf("  frame with no pass due  %6zu, median %7.3f ms, p95 %7.3f ms\n", idle_seconds.size(), idle.median * 1e3,
              idle.p95 * 1e3);
  std::printf("  frame with every battle pass due %zu, median %7.2f ms, p95 %7.2f ms\n", all_due_seconds.size(),
              all_due.median * 1e3, all_due.p95 * 1e3);
  // At least two active frames at different times are needed, which also keeps the division from a
  // zero span. For example, 2.4 s of steps over 60 s of video is 0.040 of a core.
  if (battle_from && battle_to > *battle_from)
    std::printf("  steps during battles    %.2f s for %.1f s of video: %.3f of a core\n", battle_step_seconds,
                battle_to - *battle_from, battle_step_seconds / (battle_to - *battle_from));
  std::printf("  peak RSS %ld KiB\n", status_kib("VmHWM"));
  if (!options->quiet)
    for (const auto& miss : report.misses) std::printf("  miss %s\n", miss.c_str());

  // Extras and the number of documents are tested separately because the tallies only see truth
  // items: five documents for four truths fails even with every tally full.
  const bool perfect = written == truths.size() && all_right(report.mode_format) && all_right(report.parties) &&
                       all_right(report.my_picks) && all_right(report.opp_picks) && all_right(report.messages) &&
                       all_right(report.hp) && all_right(report.activations) && all_right(report.results) &&
                       all_right(report.summaries) && report.extra_messages == 0 && report.extra_hp == 0 &&
                       report.extra_activations == 0;
  // Without --require-all the status is 0 however many misses there were; only failures to start
  // or to run give another one.
  return options->require_all && !perfect ? 1 : 0;
}
