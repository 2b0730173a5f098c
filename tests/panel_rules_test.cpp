/*
 * Checks the functions that turn battle, capture and sound state into the widths, gains, colours
 * and Korean texts of a panel. Most tests loop over a table of inputs and literal expected results
 * and print the failing input. In the sound test one call feeds the next: a slider or button press
 * returns a new SoundSetting, and the icon state and the gain are then derived from that returned
 * value. The tests share no state, and floats are compared exactly, so a result that is merely
 * close fails.
 */
#include "panel_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using panel_rules::SoundSetting;

TEST(PanelRules, LiveLogWidthRangeFollowsTheWindowWidth) {
  struct Case {
    float window;
    panel_rules::WidthRange range;
  };
  // The maximum is half the window, but at least 260; the minimum is 300 unless the maximum is
  // smaller. For 1000 that gives 300 to 500. For 560 half is 280, below 300, so both ends become
  // 280 and the range never turns inside out.
  const std::vector<Case> cases = {
      {720.0f, {300.0f, 360.0f}},
      {1000.0f, {300.0f, 500.0f}},
      {1080.0f, {300.0f, 540.0f}},
      // Below 520 wide half the window is under 260, so 260 is the widest and also the narrowest.
      {400.0f, {260.0f, 260.0f}},
      {560.0f, {280.0f, 280.0f}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(panel_rules::live_log_width_range(c.window), c.range) << "window " << c.window;
  // Both ends are covered: 420 is above the 360 allowed at 720, and 100 is below the fixed minimum
  // of 300.
  EXPECT_EQ(panel_rules::clamp_width(420.0f, panel_rules::live_log_width_range(720.0f)), 360.0f);
  EXPECT_EQ(panel_rules::clamp_width(100.0f, panel_rules::live_log_width_range(1000.0f)), 300.0f);
}

TEST(PanelRules, SoundControlsFollowTheirRules) {
  struct Case {
    const char* what;
    SoundSetting before;
    SoundSetting after;
    // Kept apart from the muted flag, because volume zero also shows as off while muted is still
    // false.
    bool shows_off;
    float gain;
  };
  // Only a position above zero clears the muted flag; dragging to zero leaves it as it was.
  const std::vector<Case> slider_cases = {
      {"slider to zero keeps muted off and shows off", {0.6f, false}, {0.0f, false}, true, 0.0f},
      {"slider to zero keeps muted on", {0.6f, true}, {0.0f, true}, true, 0.0f},
      {"slider above zero unmutes", {0.3f, true}, {0.4f, false}, false, 0.4f},
  };
  for (const auto& c : slider_cases) {
    // The expected volume doubles as the slider position, so the comparison below proves that the
    // position is stored unchanged and that the muted flag follows the rule.
    const SoundSetting after = panel_rules::after_slider(c.before, c.after.volume);
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(panel_rules::shows_sound_off(after), c.shows_off) << c.what;
    EXPECT_EQ(panel_rules::gain_of(after), c.gain) << c.what;
  }
  // The button acts on what is shown, not on the flag alone. With {0.0, false} the sound already
  // shows as off, so a press turns it on at 0.5 instead of muting. Muting keeps the stored volume,
  // 0.8 in the last row, so that a later press can bring it back.
  const std::vector<Case> button_cases = {
      {"press at volume zero brings half volume back", {0.0f, false}, {0.5f, false}, false, 0.5f},
      {"press while muted at 0.3 keeps 0.3", {0.3f, true}, {0.3f, false}, false, 0.3f},
      {"press while muted at zero brings half volume", {0.0f, true}, {0.5f, false}, false, 0.5f},
      {"press while playing mutes", {0.8f, false}, {0.8f, true}, true, 0.0f},
  };
  for (const auto& c : button_cases) {
    const SoundSetting after = panel_rules::after_mute_button(c.before);
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(panel_rules::shows_sound_off(after), c.shows_off) << c.what;
    EXPECT_EQ(panel_rules::gain_of(after), c.gain) << c.what;
  }
}

TEST(PanelRules, GainIsClampedAndZeroWhenMuted) {
  // NaN compares false with both bounds, so an ordinary clamp would let it through; it has to come
  // out as silence. The muted row shows that the flag wins over a valid volume of 0.7.
  const std::vector<std::pair<SoundSetting, float>> cases = {
      {{1.7f, false}, 1.0f}, {{-0.2f, false}, 0.0f}, {{0.7f, true}, 0.0f},
      {{std::numeric_limits<float>::quiet_NaN(), false}, 0.0f}};
  for (const auto& [sound, gain] : cases) EXPECT_EQ(panel_rules::gain_of(sound), gain) << sound.volume;
}

TEST(PanelRules, ElapsedTimesAreWholeSecondsNeverNegative) {
  // Fractions are cut, not rounded: 75.9 becomes 75 seconds, hence 1:15, and 59.99 stays at 0:59.
  // Minutes run on past an hour without an hours field, and NaN reads as zero.
  const std::vector<std::pair<double, std::string>> cases = {
      {59.99, "0:59"}, {-3.0, "0:00"}, {75.9, "1:15"}, {0.0, "0:00"}, {3600.0, "60:00"},
      {std::numeric_limits<double>::quiet_NaN(), "0:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(panel_rules::elapsed_text(seconds), text) << seconds;
}

TEST(PanelRules, ChipScoresBelowTheLineAreDoubtful) {
  // The decision uses the unrounded score while the text rounds to two decimals, so 0.749 is
  // doubtful and yet is shown as 0.75.
  EXPECT_TRUE(panel_rules::is_doubtful_score(0.749));
  EXPECT_EQ(panel_rules::doubtful_score_text(0.749), "매칭 점수 0.75 — 확인해 볼 것");
  // The line itself is not doubtful, and neither is NaN, which compares false with any number.
  EXPECT_FALSE(panel_rules::is_doubtful_score(0.75));
  EXPECT_FALSE(panel_rules::is_doubtful_score(std::nan("")));
}

TEST(PanelRules, LabelsTitlesAndSlots) {
  using Labels = std::vector<std::string>;
  // Mode comes before format, and an unknown one is left out rather than replaced by a
  // placeholder, so both unknown gives an empty list.
  EXPECT_EQ(panel_rules::mode_format_labels(BattleMode::Rank, BattleFormat::Double), (Labels{"랭크", "더블"}));
  EXPECT_EQ(panel_rules::mode_format_labels(BattleMode::Casual, BattleFormat::Single), (Labels{"캐주얼", "싱글"}));
  EXPECT_EQ(panel_rules::mode_format_labels(std::nullopt, BattleFormat::Double), (Labels{"더블"}));
  EXPECT_EQ(panel_rules::mode_format_labels(BattleMode::Rank, std::nullopt), (Labels{"랭크"}));
  EXPECT_EQ(panel_rules::mode_format_labels(std::nullopt, std::nullopt), Labels{});

  // The number, padded to four digits, stands in when there is no title or only blanks; a real
  // title is trimmed.
  EXPECT_EQ(panel_rules::archive_title(7, std::nullopt), "배틀 0007");
  EXPECT_EQ(panel_rules::archive_title(12, std::string("   ")), "배틀 0012");
  EXPECT_EQ(panel_rules::archive_title(12, std::string("  결승 ")), "결승");

  EXPECT_EQ(panel_rules::selection_slot_count(BattleFormat::Single), 3u);
  EXPECT_EQ(panel_rules::selection_slot_count(BattleFormat::Double), 4u);
  // An unknown format gets the larger count, so no slot of a double battle is missing.
  EXPECT_EQ(panel_rules::selection_slot_count(std::nullopt), 4u);

  // A draw and a result not known yet share the same neutral mark.
  const struct {
    std::optional<ResultKind> result;
    const char* text;
    Rgba color;
  } marks[] = {{ResultKind::Win, "승", colors::kWinGreen},
               {ResultKind::Loss, "패", colors::kLossRed},
               {ResultKind::Draw, "…", colors::kMutedGrey},
               {std::nullopt, "…", colors::kMutedGrey}};
  for (const auto& m : marks) {
    EXPECT_EQ(panel_rules::result_mark(m.result).text, m.text);
    EXPECT_EQ(panel_rules::result_mark(m.result).color, m.color);
  }
}

TEST(PanelRules, EventColoursAndHoverTexts) {
  struct Case {
    std::optional<std::string> action;
    std::optional<Side> side;
    std::string text;
    std::optional<Rgba> color;
  };
  // For results and forfeits the side does not pick the colour: the first row belongs to the
  // opponent and is still green for a win, and the forfeit has no side at all. Only send_out takes
  // its colour from the side, and the weather row has no colour.
  const std::vector<Case> cases = {
      {"result", Side::Opp, "상대와의 승부에서 이겼다!", colors::kWinGreen},
      {"result", Side::My, "승부에서 졌다", colors::kLossRed},
      {"forfeit", std::nullopt, "상대가 항복했다. 당신이 이겼다", colors::kWinGreen},
      {"send_out", Side::My, "가라! 피카츄!", colors::kOwnBlue},
      {"send_out", Side::Opp, "상대는 리자몽을 내보냈다", colors::kOpponentRed},
      {"weather", std::nullopt, "비가 그쳤다", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(panel_rules::event_color(c.action, c.side, c.text), c.color) << c.text;

  // An item gets a hover text only when its text names an owner; the bare item name gives none. An
  // ability needs no owner, and an unknown action gives nothing even with one.
  EXPECT_EQ(panel_rules::action_hover_text("item", "피카츄의 구애스카프"), "도구 발동");
  EXPECT_EQ(panel_rules::action_hover_text("item", "구애스카프"), std::nullopt);
  EXPECT_EQ(panel_rules::action_hover_text("ability", "위협"), "특성 발동");
  EXPECT_EQ(panel_rules::action_hover_text("unknown", "피카츄의 무언가"), std::nullopt);
}

TEST(PanelRules, StatusBarTextsAndColours) {
  using Kind = DisplayStatus::Kind;
  EXPECT_EQ(panel_rules::status_text({Kind::Idle, {}}, 0), "대기");
  EXPECT_EQ(panel_rules::status_text({Kind::Loading, {}}, 0), "준비 중 — 모델을 읽고 있습니다");
  EXPECT_EQ(panel_rules::status_text({Kind::Running, {}}, 0), "캡처 중 · 0:00");
  EXPECT_EQ(panel_rules::status_text({Kind::Running, {}}, 125.7), "캡처 중 · 2:05");
  // A failure shows its own message as it stands; the 9 elapsed seconds matter only while running.
  EXPECT_EQ(panel_rules::status_text({Kind::Failed, "캡처 장치를 못 열었습니다: 없음"}, 9), "캡처 장치를 못 열었습니다: 없음");
  EXPECT_EQ(panel_rules::status_dot_color({Kind::Running, {}}), colors::kWinGreen);
  EXPECT_EQ(panel_rules::status_dot_color({Kind::Failed, "x"}), colors::kLossRed);
  EXPECT_EQ(panel_rules::live_log_placeholder({Kind::Loading, {}}), "준비 중…");
  // Only loading has a placeholder of its own here; after a failure the text again asks the user
  // to press start.
  EXPECT_EQ(panel_rules::live_log_placeholder({Kind::Failed, "x"}), "시작을 누르면 여기에 지금 판이 나옵니다");
}

TEST(PanelRules, CaptureChoiceLabel) {
  const std::vector<CaptureDeviceInfo> devices = {{"/dev/video0", "USB Capture"}, {"/dev/video2", "Cam Link"}};
  EXPECT_EQ(panel_rules::capture_choice_label(devices, "/dev/video2"), "Cam Link");
  // A chosen device that is not in the list is shown by its path, so the choice stays visible. An
  // empty path means automatic choice, whether or not the list has devices.
  EXPECT_EQ(panel_rules::capture_choice_label(devices, "/dev/video9"), "/dev/video9");
  EXPECT_EQ(panel_rules::capture_choice_label(devices, ""), "자동으로");
  EXPECT_EQ(panel_rules::capture_choice_label({}, ""), "자동으로");
}

TEST(PanelRules, PreviewKeepsSixteenToNineAndFits) {
  using panel_rules::Size;
  // The tighter side decides: at 1600 by 450 the height allows a width of 450 * 16 / 9 = 800,
  // while at 320 by 900 the width allows a height of 180.
  EXPECT_EQ(panel_rules::preview_size(1600.0f, 900.0f), (Size{1600.0f, 900.0f}));
  EXPECT_EQ(panel_rules::preview_size(1600.0f, 450.0f), (Size{800.0f, 450.0f}));
  EXPECT_EQ(panel_rules::preview_size(320.0f, 900.0f), (Size{320.0f, 180.0f}));
  // The result never shrinks below 16 by 9, even though that is larger than the 4 by 4 space
  // given.
  EXPECT_EQ(panel_rules::preview_size(4.0f, 4.0f), (Size{16.0f, 9.0f}));
  // A NaN width sets no limit, so the height alone gives 90 * 16 / 9 = 160.
  EXPECT_EQ(panel_rules::preview_size(std::nanf(""), 90.0f), (Size{160.0f, 90.0f}));
}

}  // namespace
