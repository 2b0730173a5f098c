/*
 * Drives MainApp without window, devices or files by giving it fake services. A test queues worker
 * messages in waiting and calls drain_messages, which fetches them through the run handle and
 * updates status, view and archive. What the app asks for in return is appended to events, and the
 * handles add a line when they are destroyed, so the order of releases and starts can be compared
 * as a plain list. Messages about a run arrive only after start has made its handle. Battles are
 * opened and renamed by path, not by number.
 */
#include "main_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Remembers what the window asked for; a run hands out the messages the test queued.
struct FakeServices : RunServices {
  // The destructor writes to the log, which makes the moment of release visible. The handle keeps
  // a reference, so the services must outlive it.
  struct Run : RunHandle {
    explicit Run(FakeServices& owner) : services(owner) {}
    ~Run() override { services.events.push_back("release run"); }
    // Hands over the whole queue and leaves it empty, so each queued message is delivered once.
    std::vector<WorkerMsg> take_waiting() override { return std::exchange(services.waiting, {}); }
    void request_stop() override { services.events.push_back("stop asked"); }
    FakeServices& services;
  };
  struct Sound : SoundHandle {
    explicit Sound(FakeServices& owner) : services(owner) {}
    ~Sound() override { services.events.push_back("release sound"); }
    std::string device_name() const override { return "HDMI capture"; }
    std::optional<std::string> removed_device_line(std::uint32_t device, bool) const override {
      // Device 7 stands for the one in use; other numbers get no line.
      if (device != 7) return std::nullopt;
      return "소리 입력: gone";
    }
    FakeServices& services;
  };

  std::vector<ArchiveEntry> list_battles(const Settings&) override {
    events.push_back("list");
    return entries;
  }
  Result<BattleSlot> load_battle(const ArchiveEntry& entry) override {
    // An error with context has an outer message and a root cause, which the app shows in
    // different places.
    if (entry.index == unreadable) return Error("root cause").context("배틀 파일 읽기 실패");
    if (entry.index == unparsable) return Error("[json.exception.parse_error.101] parse error at line 1");
    BattleSlot slot;
    slot.index = entry.index;
    slot.alias = entry.alias;
    return slot;
  }
  Result<void> set_alias(const ArchiveEntry& entry, const std::string& alias) override {
    // Logged before the failure check, so a failing attempt appears in events too.
    events.push_back("alias " + std::to_string(entry.index) + " '" + alias + "'");
    alias_paths.push_back(entry.path);
    if (alias_fails) return Error("disk full").context("쓰기 실패");
    return {};
  }
  // Keeps a copy for each call, so tests can see both how often and what was saved.
  void save_settings(const Settings& settings) override { saved.push_back(settings); }
  void set_gain(float gain) override { gains.push_back(gain); }
  Result<std::unique_ptr<SoundHandle>> start_sound(const std::string&) override {
    events.push_back("start sound");
    if (sound_fails) return Error("no device").context("소리 입력을 못 열었습니다");
    return std::unique_ptr<SoundHandle>(std::make_unique<Sound>(*this));
  }
  std::unique_ptr<RunHandle> start_run(const Settings&) override {
    events.push_back("start run");
    return std::make_unique<Run>(*this);
  }

  std::vector<ArchiveEntry> entries;
  std::vector<WorkerMsg> waiting;
  std::vector<std::string> events;
  std::vector<std::filesystem::path> alias_paths;
  std::vector<Settings> saved;
  std::vector<float> gains;
  // Number of the battle whose loading fails. The tests number their battles from 1, so 0 makes
  // none fail.
  std::uint32_t unreadable = 0;
  std::uint32_t unparsable = 0;  // fails with a library's own text and no context
  bool sound_fails = false;
  bool alias_fails = false;
};

WorkerMsg session(SessionEvent::BattleStarted started) { return {WorkerMsg::Session{SessionEvent{std::move(started)}}}; }
WorkerMsg session(SessionEvent::BattleSaved saved) { return {WorkerMsg::Session{SessionEvent{std::move(saved)}}}; }
WorkerMsg session(SessionEvent::BattleResult result) { return {WorkerMsg::Session{SessionEvent{std::move(result)}}}; }
// Without a text the run ended normally; with one the app shows it as a failure.
WorkerMsg stopped(std::optional<std::string> error = std::nullopt) { return {WorkerMsg::Stopped{std::move(error)}}; }

// Builds a listed battle without alias. The path comes from the number, so entry(n).path can be
// used again later as the key of the same row.
ArchiveEntry entry(std::uint32_t index) { return {"battle_" + std::to_string(index) + ".json", std::nullopt, std::nullopt, BattleMode::Rank, BattleFormat::Single, index}; }

std::size_t count(const std::vector<std::string>& events, const std::string& what) {
  return static_cast<std::size_t>(std::count(events.begin(), events.end(), what));
}

class MainAppTest : public ::testing::Test {
 protected:
  // Brings the app to a running state. Clearing the log at the end also drops the listing of the
  // first pass, so the counts in a test begin at zero.
  void start_running() {
    app.start();
    services.waiting = {{WorkerMsg::Ready{}}};
    app.drain_messages();
    services.events.clear();
  }
  // Must stay declared before app: members are destroyed in reverse order, and the handles app
  // holds still write to the log of services while they go.
  FakeServices services;
  MainApp app{services, Settings{}};
};

TEST_F(MainAppTest, FirstPassListsTheArchiveOnce) {
  app.drain_messages();
  app.drain_messages();
  EXPECT_EQ(count(services.events, "list"), 1u);
}

TEST_F(MainAppTest, SavedThenStoppedInOneBatchListsTwiceAndDropsTheRest) {
  start_running();
  // The save causes the first listing and the stop the second. The second comes after both
  // releases, when the worker no longer holds a battle back from the list.
  services.waiting = {session(SessionEvent::BattleStarted{BattleMode::Rank, BattleFormat::Single, 3}),
                      session(SessionEvent::BattleSaved{{}, 0.9, 3, 2}), stopped(),
                      session(SessionEvent::BattleStarted{BattleMode::Rank, BattleFormat::Single, 4})};
  app.drain_messages();
  EXPECT_EQ(services.events, (std::vector<std::string>{"list", "release run", "release sound", "list"}));
  // A stop without error leads back to the default status.
  EXPECT_EQ(app.status(), DisplayStatus{});
  EXPECT_FALSE(app.has_worker());
  EXPECT_FALSE(app.live_battle().has_value());
  ASSERT_EQ(app.view().slots.size(), 1u) << "messages after Stopped are dropped";
  EXPECT_EQ(app.view().slots[0].index, 3u);
  EXPECT_EQ(app.view().slots[0].match_score, 0.9);
}

TEST_F(MainAppTest, ResultOfAnotherBattleKeepsTheLiveBattle) {
  start_running();
  // The last number is the battle that the result belongs to. 4 is not the live battle 5, so the
  // list is read again but the live battle stays.
  services.waiting = {session(SessionEvent::BattleStarted{BattleMode::Rank, BattleFormat::Double, 5}),
                      session(SessionEvent::BattleResult{"이겼다", ResultKind::Win, 10.0, 4})};
  app.drain_messages();
  EXPECT_EQ(app.live_battle(), 5u);
  services.waiting = {session(SessionEvent::BattleResult{"이겼다", ResultKind::Win, 20.0, 5})};
  app.drain_messages();
  EXPECT_FALSE(app.live_battle().has_value());
  // The live battle ends with its result, but the worker's battle is remembered beyond that.
  EXPECT_EQ(app.worker_battle(), 5u) << "the worker may still rewrite battle 5";
  EXPECT_EQ(count(services.events, "list"), 2u);
}

TEST_F(MainAppTest, StatusFollowsTheRun) {
  app.start();
  EXPECT_EQ(app.status().kind, DisplayStatus::Kind::Loading);
  EXPECT_TRUE(app.is_active());
  services.waiting = {{WorkerMsg::Ready{}}};
  app.drain_messages();
  EXPECT_EQ(app.status().kind, DisplayStatus::Kind::Running);
  // The text of the stop message becomes the text of the status unchanged.
  services.waiting = {stopped("캡처 장치를 못 열었습니다: v4l2 입력을 못 찾았습니다")};
  app.drain_messages();
  EXPECT_EQ(app.status(), (DisplayStatus{DisplayStatus::Kind::Failed, "캡처 장치를 못 열었습니다: v4l2 입력을 못 찾았습니다"}));
  EXPECT_FALSE(app.is_active());
}

TEST_F(MainAppTest, StartGainFollowsMuteAndClamp) {
  struct Case {
    float volume;
    bool muted;
    float gain;
  };
  for (const Case& c : {Case{0.6f, true, 0.0f}, Case{1.7f, false, 1.0f}, Case{0.25f, false, 0.25f}}) {
    app.set_sound({c.volume, c.muted});
    // set_sound applies a gain itself, so the list is emptied to make sure that the value checked
    // below comes from start.
    services.gains.clear();
    app.start();
    ASSERT_FALSE(services.gains.empty());
    EXPECT_EQ(services.gains.back(), c.gain) << c.volume << (c.muted ? " muted" : "");
  }
}

TEST_F(MainAppTest, ANewRunStartsOnlyAfterTheOldOneIsReleased) {
  app.start();
  services.events.clear();
  app.start();
  // The old run goes before its sound, and both are gone before anything new is opened.
  EXPECT_EQ(services.events, (std::vector<std::string>{"release run", "release sound", "start sound", "start run"}));
}

TEST_F(MainAppTest, FailedSoundKeepsTheWholeChainAndTheRunGoesOn) {
  services.sound_fails = true;
  app.start();
  // Sound errors are shown as one joined line, unlike archive errors, which are split into a
  // message and a detail.
  EXPECT_EQ(app.audio_error(), "소리 입력을 못 열었습니다: no device");
  EXPECT_TRUE(app.has_worker());
  EXPECT_FALSE(app.sound_device_name().has_value());
}

TEST_F(MainAppTest, RemovedSoundDeviceIsReportedOnlyWhileSoundRuns) {
  // Device 7 would get a line, but before start there is no sound handle to ask.
  EXPECT_FALSE(app.sound_removed_line(7, true).has_value());
  app.start();
  EXPECT_EQ(app.sound_removed_line(7, true), "소리 입력: gone");
  EXPECT_FALSE(app.sound_removed_line(8, true).has_value());
}

TEST_F(MainAppTest, StopButtonOnlyAsks) {
  start_running();
  app.request_stop();
  EXPECT_EQ(services.events, (std::vector<std::string>{"stop asked"}));
  // The handle stays until the worker reports Stopped, so the status does not change on the
  // request.
  EXPECT_TRUE(app.has_worker());
  EXPECT_EQ(app.status().kind, DisplayStatus::Kind::Running);
}

TEST_F(MainAppTest, TheWorkersBattleIsNotListedAndTakesNoAlias) {
  // Battle 2 will be the worker's own and battle 1 an ordinary archived one.
  services.entries = {entry(1), entry(2)};
  start_running();
  services.waiting = {session(SessionEvent::BattleStarted{BattleMode::Rank, BattleFormat::Single, 2}),
                      session(SessionEvent::BattleSaved{{}, 0.9, 2, 1}),
                      session(SessionEvent::BattleResult{"이겼다", ResultKind::Win, 30.0, 2})};
  app.drain_messages();
  // The result has already ended the live battle, yet battle 2 stays hidden because the run goes
  // on.
  ASSERT_EQ(app.archive_rows().size(), 1u);
  EXPECT_EQ(app.archive_rows()[0].index, 1u);

  services.events.clear();
  app.edit_alias("결승");
  // Ignored without reaching the services, since the worker still holds battle 2.
  app.set_alias(entry(2).path);
  EXPECT_EQ(count(services.events, "alias 2 '결승'"), 0u);

  services.waiting = {stopped()};
  app.drain_messages();
  EXPECT_EQ(app.archive_rows().size(), 2u) << "after the run ends the battle is listed again";
  // No second edit is needed: the text typed before the stop is still in the buffer.
  app.set_alias(entry(2).path);
  EXPECT_EQ(count(services.events, "alias 2 '결승'"), 1u);
}

TEST_F(MainAppTest, OpeningBattlesAndTheirErrors) {
  services.entries = {entry(1), entry(2), entry(3)};
  services.entries[1].alias = "연습";
  services.unreadable = 1;
  services.unparsable = 3;
  app.drain_messages();

  app.open_archive_battle(entry(2).path);
  ASSERT_TRUE(app.shown_battle().has_value());
  EXPECT_EQ(app.alias_buffer(), "연습");
  EXPECT_FALSE(app.archive_error().has_value());

  // A battle that cannot be read clears the shown one but remains selected, so the error can be
  // seen next to its row.
  app.open_archive_battle(entry(1).path);
  EXPECT_FALSE(app.shown_battle().has_value());
  EXPECT_EQ(app.archive_error(), "배틀 0001 를 못 읽었습니다: 배틀 파일 읽기 실패");
  EXPECT_EQ(app.archive_error_detail(), "root cause") << "the deeper messages go below";
  EXPECT_EQ(app.selected_archive(), entry(1).path);

  // A library's text alone stays below our own message.
  app.open_archive_battle(entry(3).path);
  EXPECT_EQ(app.archive_error(), "배틀 0003 를 못 읽었습니다");
  EXPECT_EQ(app.archive_error_detail(), "[json.exception.parse_error.101] parse error at line 1");

  // Battle 9 is not in the list, so there is no entry to load; the message is made from the path
  // and has no detail.
  app.open_archive_battle(entry(9).path);
  EXPECT_EQ(app.archive_error(), "battle_9.json 파일을 찾지 못했습니다");
  EXPECT_EQ(app.archive_error_detail(), "");
  EXPECT_TRUE(app.alias_buffer().empty());
}

TEST_F(MainAppTest, AliasCommitUpdatesTheShownBattleOrShowsTheError) {
  services.entries = {entry(4)};
  app.drain_messages();
  app.open_archive_battle(entry(4).path);

  // The buffer is trimmed before use: blanks alone mean no alias, and in the next step the spaces
  // around the word are dropped.
  app.edit_alias("  ");
  app.set_alias(entry(4).path);
  EXPECT_FALSE(app.shown_battle()->alias.has_value()) << "only spaces remove the alias";
  app.edit_alias(" 결승 ");
  app.set_alias(entry(4).path);
  EXPECT_EQ(app.shown_battle()->alias, "결승");
  // One listing from the first pass and one for each of the two changes.
  EXPECT_EQ(count(services.events, "list"), 3u) << "every successful alias re-lists";

  services.alias_fails = true;
  app.set_alias(entry(4).path);
  EXPECT_EQ(app.archive_error(), "별칭을 못 바꿨습니다: 쓰기 실패");
  EXPECT_EQ(app.archive_error_detail(), "disk full");
  EXPECT_EQ(count(services.events, "list"), 3u) << "a failed alias leaves the list";
}

TEST_F(MainAppTest, SoundChangesAreSavedAndApplied) {
  // Moving the slider ends the mute, so the saved settings and the applied gain both carry 0.4.
  app.set_sound(panel_rules::after_slider({1.0f, true}, 0.4f));
  ASSERT_EQ(services.saved.size(), 1u);
  EXPECT_EQ(services.saved[0].volume, 0.4f);
  EXPECT_FALSE(services.saved[0].muted);
  EXPECT_EQ(services.gains.back(), 0.4f);
  app.set_log_panel(false);
  // Changing the panel saves the settings once more, without another call for sound.
  ASSERT_EQ(services.saved.size(), 2u);
  EXPECT_FALSE(services.saved[1].log);
}

TEST_F(MainAppTest, StartClearsTheViewAndTheArchiveSelection) {
  services.entries = {entry(1)};
  app.drain_messages();
  app.open_archive_battle(entry(1).path);
  app.start();
  services.waiting = {session(SessionEvent::BattleStarted{BattleMode::Rank, BattleFormat::Single, 2})};
  app.drain_messages();
  // At this point battle 2 is live and has a slot in the view, which the second start has to clear
  // away.
  app.start();
  EXPECT_TRUE(app.view().slots.empty());
  EXPECT_FALSE(app.shown_battle().has_value());
  EXPECT_FALSE(app.selected_archive().has_value());
  EXPECT_FALSE(app.live_battle().has_value());
}

// Two documents that carry the same battle number are two rows, each opening its own file.
TEST_F(MainAppTest, DocumentsWithTheSameBattleNumberAreTwoRowsWithTheirOwnFiles) {
  // Same number 5 but another path and alias, as when a user copies a battle file in its folder.
  ArchiveEntry copy = entry(5);
  copy.path = "battle_0005 copy.json";
  copy.alias = "사본";
  services.entries = {entry(5), copy};
  app.drain_messages();
  const auto rows = app.archive_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].path, rows[1].path);
  for (const auto& row : rows) {
    app.open_archive_battle(row.path);
    ASSERT_TRUE(app.shown_battle().has_value());
    // The two aliases differ, so this shows that the entry with this very path was loaded rather
    // than the first one with number 5.
    EXPECT_EQ(app.shown_battle()->alias, row.alias);
    EXPECT_EQ(app.selected_archive(), row.path);
  }
  app.edit_alias("원본");
  app.set_alias(entry(5).path);
  // Exactly one path was written, so renaming one document leaves its namesake alone.
  EXPECT_EQ(services.alias_paths, std::vector<std::filesystem::path>{entry(5).path});
}

// A notice of the worker (no picture from the device) shows in the status line while the run
// goes on, and goes when the worker takes it back.
TEST_F(MainAppTest, WorkerNoticeShowsInTheStatusLineUntilTakenBack) {
  app.start();
  services.waiting = {{WorkerMsg::Notice{"화면이 오지 않습니다"}}};
  app.drain_messages();
  // While loading, the notice takes the place of the usual text.
  EXPECT_EQ(panel_rules::status_text(app.status(), 0.0), "화면이 오지 않습니다");
  services.waiting = {{WorkerMsg::Ready{}}};
  app.drain_messages();
  // Ready does not remove the notice; it now follows the running time, where 61 seconds read as
  // 1:01.
  EXPECT_EQ(panel_rules::status_text(app.status(), 61.0), "캡처 중 · 1:01 — 화면이 오지 않습니다");
  // An empty notice is how the worker takes the text back.
  services.waiting = {{WorkerMsg::Notice{std::nullopt}}};
  app.drain_messages();
  EXPECT_EQ(panel_rules::status_text(app.status(), 61.0), "캡처 중 · 1:01");
}

TEST(MainAppSettings, ASettingsFileThatDidNotReadIsToldInTheStatusLineUntilARun) {
  // Declared before app for the same reason as in the fixture. The fixture itself cannot be used,
  // as it builds the app without a settings problem.
  FakeServices services;
  MainApp app(services, Settings{}, std::string("설정 파일을 다 읽지 못해 읽은 값만 씁니다"));
  EXPECT_EQ(app.status(), (DisplayStatus{DisplayStatus::Kind::Failed, "설정 파일을 다 읽지 못해 읽은 값만 씁니다"}));
  // The run's own status replaces the message about the settings.
  app.start();
  EXPECT_EQ(app.status().kind, DisplayStatus::Kind::Loading);
}

}  // namespace
