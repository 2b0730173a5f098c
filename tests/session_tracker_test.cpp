// The session tracker on real frames: regions cut from rendered screens (tools/eval/tracker_frames.py)
// pasted onto an empty picture, read by the built-in text model and sprite matcher.
#include "session_tracker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "battle_log.h"
#include "embedded.h"
#include "json.h"
#include "matcher.h"
#include "paddle.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SessionTrackerDue, PassIsDueOnceItsIntervalHasPassed) {
  struct Case {
    double pts, last_run, interval;
    bool due;
  };
  const Case cases[] = {
      {0.0, -kInf, 1.0, true},    // first frame of a run
      {12.5, -kInf, 0.5, true},   // first frame at any time
      {1.0, 0.0, 1.0, true},      // exactly one interval later
      {0.99, 0.0, 1.0, false},    // just before
      {0.5, 0.0, 0.5, true},
      {0.3, 0.0, 0.5, false},
      {kNaN, -kInf, 1.0, false},  // a frame without a usable time runs nothing
      {kNaN, 3.0, 1.0, false},
      {5.0, kNaN, 1.0, false},
      {-1.0, 0.0, 1.0, false},    // time going back
  };
  for (const Case& c : cases)
    EXPECT_EQ(session_tracker::is_due(c.pts, c.last_run, c.interval), c.due)
        << c.pts << " after " << c.last_run << " every " << c.interval;
}

TEST(SessionTrackerNames, PokemonNamedInSendOutsThatAreNoPokemonTakeThePartySpelling) {
  PartyResult party;
  for (const char* name : {"토게키스", "리자몽", "망나뇽"}) party.my_party.push_back({name, "", 0.9, {}});
  for (const char* name : {"마기라스", "드래펄트", "한카리아스"}) party.opp_party.push_back({name, "", 0.9, {}});
  const std::unordered_set<std::string> pokemon = {"토게키스", "리자몽", "망나뇽", "마기라스", "드래펄트",
                                                   "한카리아스", "드래곤", "라이츄"};
  struct Case {
    Json event;
    const char* key;
    const char* fixed;
  };
  const Case cases[] = {
      {{{"kind", "message"}, {"action", "send_out"}, {"side", "opp"}, {"who", "민혁"}, {"what", "마기라수"}},
       "what", "마기라스"},
      {{{"kind", "message"}, {"action", "send_out"}, {"side", "opp"}, {"who", "민혁"}, {"what", "마기라수와 드래펄트"}},
       "what", "마기라스와 드래펄트"},
      {{{"kind", "message"}, {"action", "lead"}, {"side", "my"}, {"what", "토게레스, 망나뇽"}}, "what", "토게키스, 망나뇽"},
      {{{"kind", "message"}, {"action", "withdraw"}, {"side", "my"}, {"what", "토게레스"}}, "what", "토게키스"},
      // The trainer in "who" stays; so do a real Pokémon outside the party and a name close to none.
      {{{"kind", "message"}, {"action", "send_out"}, {"side", "opp"}, {"who", "마기라"}, {"what", "라이츄"}}, "who", "마기라"},
      {{{"kind", "message"}, {"action", "send_out"}, {"side", "opp"}, {"who", "민혁"}, {"what", "라이츄"}}, "what", "라이츄"},
      {{{"kind", "message"}, {"action", "lead"}, {"side", "my"}, {"what", "피카피카"}}, "what", "피카피카"},
      // Other lines keep the name fix of their subject, whether a Pokémon's name or not.
      {{{"kind", "message"}, {"action", "move"}, {"side", "opp"}, {"who", "드래펄트"}, {"what", "드래곤애로"}},
       "who", "드래펄트"},
      {{{"kind", "message"}, {"action", "move"}, {"side", "my"}, {"who", "토게레스"}, {"what", "에어슬래시"}},
       "who", "토게키스"},
  };
  for (const Case& c : cases) {
    Json event = c.event;
    session_tracker::fix_event_name(event, party, pokemon);
    EXPECT_EQ(event[c.key], c.fixed) << c.event.dump();
  }
}

// ---- Real frames -------------------------------------------------------------------------------

std::vector<std::uint8_t> data_file(const std::string& name) {
  std::ifstream file(std::string(VELLUMARK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

RgbBitmap empty_frame() {
  RgbBitmap out(1920, 1080);
  for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
    out.pixels[i] = 14;
    out.pixels[i + 1] = 22;
    out.pixels[i + 2] = 44;
  }
  return out;
}

void paste_crops(RgbBitmap& frame, const Json& crops) {
  for (const auto& [file, corner] : crops.items()) {
    auto crop = image::decode_png_rgb(data_file(file));
    ASSERT_TRUE(crop.ok()) << file;
    const auto x0 = corner[0].get<std::uint32_t>();
    const auto y0 = corner[1].get<std::uint32_t>();
    for (std::uint32_t y = 0; y < crop->height; ++y)
      for (std::uint32_t x = 0; x < crop->width; ++x) {
        const std::uint8_t* from = crop->at(x, y);
        std::uint8_t* to = frame.at(x0 + x, y0 + y);
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
  }
}

const Json& manifest() {
  static const Json parsed = [] {
    const auto bytes = data_file("tracker_frames.json");
    return Json::parse(std::string(bytes.begin(), bytes.end()));
  }();
  return parsed;
}

// Named frames: "preview" (rank double team preview), "empty", or a battle frame of the fixture.
RgbBitmap frame(const std::string& name) {
  RgbBitmap out = empty_frame();
  if (name == "empty") return out;
  if (name == "preview") paste_crops(out, manifest()["matcher_preview"]);
  paste_crops(out, manifest()["frames"][name]);
  return out;
}

const PaddleRecognizer& recognizer() {
  static const PaddleRecognizer loaded = [] {
    auto built = load_text_recognizer("ocr_tool/korean_rec.onnx", "ocr_tool/korean_dict.txt");
    if (!built) std::abort();
    return std::move(built).value();
  }();
  return loaded;
}

struct Harness {
  fs::path dir;
  std::vector<SessionEvent> reports;
  std::optional<SessionTracker> tracker;

  // Sprite matching is the slow part of a test, so most tests keep the sample limit small.
  explicit Harness(const std::string& name, std::uint32_t max_samples = 2) {
    dir = fs::temp_directory_path() / ("vellumark_tracker_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto pokedex = load_pokedex("base_stats.csv");
    auto matcher = SpriteMatcher::create("model", "database");
    auto log = pokedex ? BattleLog::create(dir, "test", 5.0, max_samples, *pokedex) : Result<BattleLog>(Error("no pokedex"));
    if (!matcher || !log) {
      ADD_FAILURE() << "tracker parts failed to load";
      return;
    }
    tracker.emplace(SessionTracker::create(std::move(*matcher), std::move(*log), PassIntervals{1.0, 0.5, 1.0, 1.0}));
    tracker->set_emit_callback([this](SessionEvent event) { reports.push_back(std::move(event)); });
  }
  ~Harness() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  void step(double pts, const RgbBitmap& image) {
    auto done = tracker->step(pts, image, recognizer());
    ASSERT_TRUE(done.ok()) << done.error().whole_chain();
  }

  template <typename T>
  std::vector<T> reports_of() const {
    std::vector<T> out;
    for (const SessionEvent& report : reports)
      if (const T* value = std::get_if<T>(&report.value)) out.push_back(*value);
    return out;
  }

  std::size_t sample_pngs(std::uint32_t battle) const {
    std::size_t count = 0;
    for (std::size_t k = 1; k <= 10; ++k) count += fs::exists(battle_log::sample_frame_path(dir, battle, k));
    return count;
  }
};

TEST(SessionTrackerPreview, SamplesUpToTheLimitThenTheBattleClosesOnlyAfterMoreThanTheGap) {
  Harness h("samples");
  const RgbBitmap preview = frame("preview");
  for (int second = 0; second < 4; ++second) {
    h.reports.clear();
    h.step(second, preview);
    // The first report of every frame is its time.
    ASSERT_FALSE(h.reports.empty());
    EXPECT_TRUE(std::holds_alternative<SessionEvent::Progress>(h.reports.front().value));
    const auto updates = h.reports_of<SessionEvent::PartyUpdate>();
    if (second < 2) {
      ASSERT_EQ(updates.size(), 1u) << "sample " << second + 1;
      EXPECT_EQ(updates[0].samples, static_cast<std::uint32_t>(second + 1));
      EXPECT_EQ(updates[0].index, 1u);
      EXPECT_EQ(h.sample_pngs(1), static_cast<std::size_t>(second + 1));
    } else {
      EXPECT_TRUE(updates.empty()) << "second " << second;
      EXPECT_EQ(h.sample_pngs(1), 2u);
      EXPECT_EQ(h.tracker->battle_log().last_pts(), second);
    }
    if (second == 0) {
      const auto started = h.reports_of<SessionEvent::BattleStarted>();
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].mode, BattleMode::Rank);
      EXPECT_EQ(started[0].format, BattleFormat::Double);
      EXPECT_EQ(started[0].index, 1u);
      EXPECT_TRUE(std::holds_alternative<SessionEvent::BattleStarted>(h.reports[1].value));
    }
  }
  // The party reached the window with display names, and the picks of a double battle.
  ASSERT_TRUE(h.tracker->latest_party().has_value());
  const PartyResult& party = *h.tracker->latest_party();
  ASSERT_EQ(party.my_party.size(), 6u);
  EXPECT_EQ(party.my_party[0].name, "리자몽");
  EXPECT_EQ(party.my_party[0].sprite, "0006.png");
  EXPECT_EQ(party.opp_party[2].name, "마기라스");
  EXPECT_EQ(party.my_selection.size(), 3u);
  EXPECT_TRUE(h.tracker->is_double());
  EXPECT_TRUE(h.tracker->events().active());
  EXPECT_EQ(h.tracker->events().index(), 1u);

  // Last seen at 3 s: a frame without team preview at exactly 8 s keeps the battle open.
  const RgbBitmap empty = frame("empty");
  h.reports.clear();
  h.step(8.0, empty);
  EXPECT_TRUE(h.tracker->battle_log().is_open());
  h.step(8.5, empty);  // no team-preview pass due
  EXPECT_TRUE(h.reports_of<SessionEvent::BattleSaved>().empty());
  EXPECT_FALSE(fs::exists(battle_log::json_path(h.dir, 1)));

  h.step(9.0, empty);  // the next team-preview pass past the gap writes and reports it
  const auto saved = h.reports_of<SessionEvent::BattleSaved>();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].index, 1u);
  EXPECT_EQ(saved[0].samples, 2u);
  EXPECT_EQ(saved[0].party.opp_party[0].name, "로토무");
  EXPECT_TRUE(fs::exists(battle_log::json_path(h.dir, 1)));
  ASSERT_TRUE(h.tracker->saved_party().has_value());
  EXPECT_EQ(h.tracker->saved_party()->index, 1u);
  // The battle event state stays with battle 1 for the messages that follow.
  EXPECT_TRUE(h.tracker->events().active());
}

// The team preview with the given own slots picked, in pick order (the card of order k+1 on slot
// cards[k]; slot 0 leaves that card out); every other slot shows the unpicked cell.
RgbBitmap preview_with_cards(const std::vector<std::uint32_t>& cards) {
  constexpr std::uint32_t kOrderX = 292;
  constexpr std::array<std::uint32_t, 6> kSlotYs = {157, 285, 410, 535, 660, 785};
  const std::vector<RgbBitmap>& cells = matcher::order_templates();
  RgbBitmap out = frame("preview");
  for (std::uint32_t slot = 1; slot <= 6; ++slot) {
    const auto at = std::find(cards.begin(), cards.end(), slot);
    const RgbBitmap& cell = at == cards.end() ? cells.back() : cells[static_cast<std::size_t>(at - cards.begin())];
    for (std::uint32_t y = 0; y < cell.height; ++y)
      for (std::uint32_t x = 0; x < cell.width; ++x)
        std::copy_n(cell.at(x, y), 3, out.at(kOrderX + x, kSlotYs[slot - 1] + y));
  }
  return out;
}

std::vector<std::uint32_t> slots_of(const std::vector<SelectionEntry>& picks) {
  std::vector<std::uint32_t> slots;
  for (const SelectionEntry& pick : picks) slots.push_back(pick.slot);
  return slots;
}

TEST(SessionTrackerPreview, PicksMadeAfterTheSamplesReachTheWindowAndTheDocument) {
  Harness h("late_picks");
  h.step(0.0, preview_with_cards({}));
  h.step(1.0, preview_with_cards({}));
  ASSERT_EQ(h.tracker->battle_log().sample_count(), 2u);

  struct Late {
    double pts;
    std::vector<std::uint32_t> shown;
    std::optional<std::vector<std::uint32_t>> update;  // the picks a PartyUpdate carries, if one comes
  };
  const std::vector<Late> frames = {
      {2.0, {3}, std::vector<std::uint32_t>{3}},
      {3.0, {3}, std::nullopt},                                 // nothing new
      {4.0, {3, 6}, std::vector<std::uint32_t>{3, 6}},
      {5.0, {5, 2}, std::vector<std::uint32_t>{5, 2}},          // a change of mind
      {6.0, {5, 2, 1, 4}, std::vector<std::uint32_t>{5, 2, 1, 4}},
      {7.0, {0, 2, 1}, std::nullopt},                           // cards 2 and 3 without 1: a misread
  };
  for (const Late& late : frames) {
    h.reports.clear();
    h.step(late.pts, preview_with_cards(late.shown));
    const auto updates = h.reports_of<SessionEvent::PartyUpdate>();
    if (!late.update) {
      EXPECT_TRUE(updates.empty()) << late.pts;
      continue;
    }
    ASSERT_EQ(updates.size(), 1u) << late.pts;
    EXPECT_EQ(slots_of(updates[0].party.my_selection), *late.update) << late.pts;
    EXPECT_EQ(updates[0].samples, 2u);
    EXPECT_EQ(updates[0].index, 1u);
  }
  // No more samples or sample frames than the limit, and the window's party has the names.
  EXPECT_EQ(h.tracker->battle_log().sample_count(), 2u);
  EXPECT_EQ(h.sample_pngs(1), 2u);
  const auto& shown = h.tracker->latest_party()->my_selection;
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].name, h.tracker->latest_party()->my_party[4].name);
  EXPECT_EQ(shown[0].sprite, h.tracker->latest_party()->my_party[4].sprite);

  const RgbBitmap empty = frame("empty");
  for (double t = 8.0; t <= 13.0; t += 1.0) h.step(t, empty);
  const Json doc = Json::parse(test_files::read_text(battle_log::json_path(h.dir, 1)));
  const std::vector<std::uint32_t> last_shown = {5, 2, 1, 4};
  ASSERT_EQ(doc["my_selection"].size(), last_shown.size());
  for (std::size_t k = 0; k < last_shown.size(); ++k) {
    EXPECT_EQ(doc["my_selection"][k]["order"], k + 1);
    EXPECT_EQ(doc["my_selection"][k]["slot"], last_shown[k]);
  }
}

TEST(SessionTrackerPreview, UnusableTimeRunsNothingAndPreviewFramesBetweenPassesAreBattleFrames) {
  Harness h("between");
  h.step(kNaN, frame("preview"));
  ASSERT_EQ(h.reports.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SessionEvent::Progress>(h.reports[0].value));
  EXPECT_FALSE(h.tracker->battle_log().is_open());

  // A usable time afterwards still finds every pass due; a team-preview frame stops there.
  h.step(0.0, frame("preview"));
  EXPECT_EQ(h.reports_of<SessionEvent::BattleStarted>().size(), 1u);
  EXPECT_FALSE(h.tracker->last_step_timing().ran[static_cast<std::size_t>(TrackerPass::Message)]);

  h.step(0.5, frame("preview"));
  const PassTiming& timing = h.tracker->last_step_timing();
  EXPECT_FALSE(timing.ran[static_cast<std::size_t>(TrackerPass::Preview)]);
  EXPECT_TRUE(timing.ran[static_cast<std::size_t>(TrackerPass::Message)]);
  EXPECT_TRUE(timing.ran[static_cast<std::size_t>(TrackerPass::Banner)]);
  EXPECT_TRUE(timing.ran[static_cast<std::size_t>(TrackerPass::Hp)]);
  EXPECT_EQ(h.tracker->battle_log().sample_count(), 1u);
}

std::vector<fs::path> pngs_in(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".png") out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Feeds one frame for three seconds of message passes, then empty frames until it is committed.
void show_message(Harness& h, double& t, const RgbBitmap& image) {
  for (int k = 0; k < 6; ++k, t += 0.5) h.step(t, image);
  const RgbBitmap empty = frame("empty");
  for (int k = 0; k < 7; ++k, t += 0.5) h.step(t, empty);
}


std::vector<Json> events_of_kind(const Harness& h, const std::string& kind) {
  std::vector<Json> out;
  for (const auto& report : h.reports_of<SessionEvent::Event>())
    if (report.event.value("kind", "") == kind) out.push_back(report.event);
  return out;
}

// One battle against the fixture's parties: banners, then two messages.
TEST(SessionTrackerBattle, BannersAndNamesAreCheckedAgainstTheParty) {
  Harness h("battle");
  h.step(0.0, frame("preview"));

  // Banners one second apart, each a different one.
  struct BannerCase {
    const char* frame;
    const char* what;  // nullptr: not recorded
  };
  const BannerCase banners[] = {
      {"banner_known", "위협"},                        // a known ability, whoever it names
      {"banner_unknown_party", "하늘빛노을구름"},       // unknown kind naming 어흥염 of the opponent party
      {"banner_unknown_stranger", nullptr},            // unknown kind naming nobody of the party
  };
  double t = 1.0;
  for (const BannerCase& c : banners) {
    const std::size_t before = events_of_kind(h, "proc").size();
    h.step(t, frame(c.frame));
    t += 1.0;
    const auto procs = events_of_kind(h, "proc");
    if (!c.what) {
      EXPECT_EQ(procs.size(), before) << c.frame;
      continue;
    }
    ASSERT_EQ(procs.size(), before + 1) << c.frame;
    EXPECT_EQ(procs.back().value("what", ""), c.what) << c.frame;
    EXPECT_EQ(procs.back().value("side", ""), "opp") << c.frame;
  }

  h.step(t, frame("battle_empty"));

  t += 1.0;
  show_message(h, t, frame("message_near_name"));
  show_message(h, t, frame("message_send_out"));
  const auto messages = events_of_kind(h, "message");
  ASSERT_EQ(messages.size(), 2u);
  // "라이코" as read; the own party holds 라이츄.
  EXPECT_EQ(messages[0].value("text", ""), "라이코의 10만볼트!");
  EXPECT_EQ(messages[0].value("action", ""), "move");
  EXPECT_EQ(messages[0].value("who", ""), "라이츄");
  // The trainer "마기라" stays though the opponent party holds 마기라스.
  EXPECT_EQ(messages[1].value("action", ""), "send_out");
  EXPECT_EQ(messages[1].value("who", ""), "마기라");
  EXPECT_EQ(messages[1].value("what", ""), "갸라도스");

  // The document got the same events as the window.
  ASSERT_TRUE(h.tracker->finish_run().ok());
  const Json doc = Json::parse(test_files::read_text(battle_log::json_path(h.dir, 1)));
  std::vector<std::string> whos;
  for (const Json& event : doc["events"])
    if (event.value("kind", "") == "message") whos.push_back(event.value("who", ""));
  EXPECT_EQ(whos, (std::vector<std::string>{"라이츄", "마기라"}));
}

TEST(SessionTrackerBattles, PendingMessageGoesToThePreviousBattle) {
  Harness h("pending");
  h.step(0.0, frame("preview"));
  double t = 1.0;
  const RgbBitmap empty = frame("empty");
  for (; t <= 7.0; t += 0.5) h.step(t, empty);  // battle 1 written
  ASSERT_TRUE(fs::exists(battle_log::json_path(h.dir, 1)));
  for (int k = 0; k < 3; ++k, t += 0.5) h.step(t, frame("message_move"));  // still pending
  h.reports.clear();
  h.step(t, frame("preview"));  // the next battle begins at once

  std::optional<std::size_t> event_at, started_at;
  for (std::size_t i = 0; i < h.reports.size(); ++i) {
    if (const auto* event = std::get_if<SessionEvent::Event>(&h.reports[i].value)) {
      if (event->event.value("kind", "") == "message" && !event_at) {
        event_at = i;
        EXPECT_EQ(event->index, 1u);
        EXPECT_EQ(event->event.value("text", ""), "상대 어흥염의 화염방사!");
      }
    }
    if (const auto* started = std::get_if<SessionEvent::BattleStarted>(&h.reports[i].value)) {
      started_at = i;
      EXPECT_EQ(started->index, 2u);
    }
  }
  ASSERT_TRUE(event_at && started_at);
  EXPECT_LT(*event_at, *started_at);
  const Json doc = Json::parse(test_files::read_text(battle_log::json_path(h.dir, 1)));
  ASSERT_EQ(doc["events"].size(), 1u);
  EXPECT_EQ(doc["events"][0].value("text", ""), "상대 어흥염의 화염방사!");
}

// A quick battle: the opponent's first Pokémon and the result are read before the battle's
// document exists (it is written once the team preview has been gone for more than 5 s).
TEST(SessionTrackerBattles, PicksAndResultReadBeforeTheDocumentExistsReachIt) {
  Harness h("early");
  h.step(0.0, frame("preview"));
  double t = 0.5;
  for (; t < 2.0; t += 0.5) h.step(t, frame("message_send_out"));
  for (; t < 3.5; t += 0.5) h.step(t, frame("message_result"));
  const RgbBitmap empty = frame("empty");
  for (; t < 6.0; t += 0.5) h.step(t, empty);
  EXPECT_FALSE(fs::exists(battle_log::json_path(h.dir, 1)));
  EXPECT_TRUE(h.reports_of<SessionEvent::BattleResult>().empty());
  h.reports.clear();
  for (; t <= 7.0; t += 0.5) h.step(t, empty);

  // Written, then the picks and the result follow into it.
  ASSERT_EQ(h.reports_of<SessionEvent::BattleSaved>().size(), 1u);
  std::vector<std::string> order;
  for (const SessionEvent& report : h.reports) {
    if (std::holds_alternative<SessionEvent::BattleSaved>(report.value)) order.push_back("saved");
    if (std::holds_alternative<SessionEvent::OppSelection>(report.value)) order.push_back("picks");
    if (std::holds_alternative<SessionEvent::BattleResult>(report.value)) order.push_back("result");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"saved", "picks", "result"}));
  const auto picks = h.reports_of<SessionEvent::OppSelection>();
  ASSERT_FALSE(picks.empty());
  EXPECT_EQ(picks.back().names, (std::vector<std::string>{"갸라도스"}));
  const auto results = h.reports_of<SessionEvent::BattleResult>();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].result, ResultKind::Win);
  EXPECT_EQ(results[0].index, 1u);

  const Json doc = Json::parse(test_files::read_text(battle_log::json_path(h.dir, 1)));
  EXPECT_EQ(doc.value("result", ""), "win");
  EXPECT_EQ(doc.value("result_text", ""), "트레이너 마기라와의 승부에서 이겼다!");
  ASSERT_TRUE(doc.contains("opp_selection"));
  EXPECT_EQ(doc["opp_selection"], Json::array({"갸라도스"}));
  EXPECT_NE(test_files::read_text(battle_log::summary_path(h.dir, 1)).find("트레이너 마기라와의 승부에서 이겼다!"),
            std::string::npos);
}

// The end of a run: the pending result line is committed, the open battle written, then the
// result recorded in it.
TEST(SessionTrackerBattles, FinishRunWritesTheOpenBattleThenItsResult) {
  Harness h("finish");
  h.step(0.0, frame("preview"));
  double t = 0.5;
  for (; t < 2.0; t += 0.5) h.step(t, frame("message_result"));
  ASSERT_FALSE(fs::exists(battle_log::json_path(h.dir, 1)));
  h.reports.clear();

  ASSERT_TRUE(h.tracker->finish_run().ok());
  std::vector<std::string> order;
  for (const SessionEvent& report : h.reports) {
    if (std::holds_alternative<SessionEvent::BattleSaved>(report.value)) order.push_back("saved");
    if (std::holds_alternative<SessionEvent::Event>(report.value)) order.push_back("event");
    if (std::holds_alternative<SessionEvent::BattleResult>(report.value)) order.push_back("result");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"saved", "event", "result"}));
  const Json doc = Json::parse(test_files::read_text(battle_log::json_path(h.dir, 1)));
  EXPECT_EQ(doc.value("result", ""), "win");
  ASSERT_EQ(doc["events"].size(), 1u);
}

// ---- Debug dump ----------------------------------------------------------------------------------

class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::create_directories(folder);
    fs::current_path(folder);
  }
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};


// The folder is the one PROC_DEBUG named when the tracker was made: a battle frame without
// banners still gives one line per side, though the variable is gone by then.
TEST(SessionTrackerDebugDump, FolderIsTakenWhenTheTrackerIsMade) {
  const fs::path dump = fs::temp_directory_path() / ("vellumark_dump_made_" + std::to_string(::getpid())) / "nested";
  fs::remove_all(dump.parent_path());
  ::setenv("PROC_DEBUG", dump.c_str(), 1);
  Harness h("dump");
  ::unsetenv("PROC_DEBUG");
  h.step(0.0, frame("preview"));
  h.step(1.0, frame("battle_empty"));
  EXPECT_EQ(test_files::read_text(dump / "proc_debug.txt"), "1.00\tmy\t\n1.00\topp\t\n");
  EXPECT_TRUE(pngs_in(dump).empty());
  fs::remove_all(dump.parent_path());
}

TEST(SessionTrackerDebugDump, EmptyValueMeansTheWorkingFolder) {
  const fs::path folder = fs::temp_directory_path() / ("vellumark_dump_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  {
    WorkingFolder here(folder);
    ::setenv("PROC_DEBUG", "", 1);
    const auto chosen = session_tracker::debug_folder();
    ::unsetenv("PROC_DEBUG");
    ASSERT_TRUE(chosen.has_value());
    session_tracker::dump_banner(*chosen, 3.456, "my", "", frame("empty"));
    session_tracker::dump_banner(*chosen, 3.456, "opp", " \n", frame("empty"));
    session_tracker::dump_banner(*chosen, 12.5, "opp", " 어흥염의\n위협 ", frame("banner_known"));
  }
  EXPECT_EQ(test_files::read_text(folder / "proc_debug.txt"),
            "3.46\tmy\t\n3.46\topp\t\n12.50\topp\t어흥염의\n위협\n");
  // Only the banner with text was cropped, at the banner region's size.
  ASSERT_EQ(pngs_in(folder), (std::vector<fs::path>{"0012.50_opp.png"}));
  const auto bytes = test_files::read_text(folder / "0012.50_opp.png");
  auto crop = image::decode_png_rgb(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(crop.ok());
  EXPECT_EQ(crop->width, region::kOppBanner.w);
  EXPECT_EQ(crop->height, region::kOppBanner.h);
  fs::remove_all(folder);
}

TEST(SessionTrackerDebugDump, UnusableFolderIsSkipped) {
  const fs::path base = fs::temp_directory_path() / ("vellumark_dump_file_" + std::to_string(::getpid()));
  fs::remove_all(base);
  test_files::write_text(base, "a file where the folder should be");
  session_tracker::dump_banner(base / "sub", 1.0, "my", "위협", frame("empty"));
  EXPECT_TRUE(fs::is_regular_file(base));
  EXPECT_FALSE(fs::exists(base / "sub"));
  fs::remove_all(base);
}

// ---- Errors of the log -------------------------------------------------------------------------

// A sample frame that cannot be written is told on standard error; the battle goes on and the
// next sample frame is written.
TEST(SessionTrackerErrors, FailedSampleFrameIsReportedAndTheRunGoesOn) {
  Harness h("png_error");
  // A folder where the first sample frame's file should go makes writing it fail.
  fs::create_directories(battle_log::sample_frame_path(h.dir, 1, 1) / "inside");
  testing::internal::CaptureStderr();
  auto done = h.tracker->step(0.0, frame("preview"), recognizer());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done.ok()) << done.error().whole_chain();
  EXPECT_NE(err.find("프레임 저장 실패: " + battle_log::sample_frame_path(h.dir, 1, 1).string()), std::string::npos) << err;
  EXPECT_EQ(h.tracker->battle_log().sample_count(), 1u);
  EXPECT_EQ(h.reports_of<SessionEvent::BattleStarted>().size(), 1u);
  EXPECT_EQ(h.reports_of<SessionEvent::PartyUpdate>().size(), 1u);
  h.step(1.0, frame("preview"));
  EXPECT_TRUE(fs::is_regular_file(battle_log::sample_frame_path(h.dir, 1, 2)));
}

TEST(SessionTrackerErrors, FailedWriteOfTheOpenBattleEndsFinishRunBeforeItsReports) {
  Harness h("finish_error");
  h.step(0.0, frame("preview"));
  h.step(0.5, frame("message_result"));
  fs::create_directories(battle_log::json_path(h.dir, 1));
  h.reports.clear();
  EXPECT_FALSE(h.tracker->finish_run().ok());
  EXPECT_TRUE(h.reports.empty());
}

TEST(SessionTrackerErrors, FailedWriteOfTheBattleEndsTheStep) {
  Harness h("doc_error");
  h.step(0.0, frame("preview"));
  // A folder where the battle document should go makes closing the battle fail.
  fs::create_directories(battle_log::json_path(h.dir, 1));
  auto done = h.tracker->step(6.0, frame("empty"), recognizer());
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(h.reports_of<SessionEvent::BattleSaved>().empty());
}

}  // namespace
