/*
 * Turns plain values into the texts, colours, sizes and gain that the panels use, keeping nothing
 * between calls. The sound controls form one small state machine: the slider and the mute button
 * each take a setting and return the next one, and gain_of turns a setting into the level to play.
 * Elapsed time and the running status share one time format.
 */
#include "panel_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "battle_log.h"
#include "utf8.h"

namespace panel_rules {

namespace {

constexpr double kDoubtfulBelow = 0.75;
constexpr float kLogPanelNarrowest = 300.0f;
constexpr float kLogPanelHalfAtLeast = 260.0f;
// Pressing the mute button at volume 0 brings the sound back at half strength.
constexpr float kUnmuteVolume = 0.5f;

std::string minutes_seconds(double seconds) {
  // NaN and negative times become 0 before the cast, because converting NaN to an integer is
  // undefined. 125.9 gives "2:05", and 3725 gives "62:05", as minutes do not roll over into hours.
  const auto whole = static_cast<long long>(std::max(0.0, std::isnan(seconds) ? 0.0 : std::floor(seconds)));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace

std::string archive_title(std::uint32_t index, const std::optional<std::string>& alias) {
  if (alias) {
    const std::string_view trimmed = utf8::trim(*alias);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "배틀 " + battle_log::battle_number(index);
}

std::vector<std::string> mode_format_labels(std::optional<BattleMode> mode, std::optional<BattleFormat> format) {
  std::vector<std::string> labels;
  if (mode) labels.emplace_back(*mode == BattleMode::Rank ? "랭크" : "캐주얼");
  if (format) labels.emplace_back(*format == BattleFormat::Single ? "싱글" : "더블");
  return labels;
}

std::optional<Rgba> event_color(const std::optional<std::string>& action, std::optional<Side> side, std::string_view text) {
  // The action is tested before the side, so these lines are coloured by outcome whoever caused
  // them. Text without the winning word gets the loss colour.
  if (action == "forfeit" || action == "result")
    return text.find("이겼다") != std::string_view::npos ? colors::kWinGreen : colors::kLossRed;
  if (side == Side::My) return colors::kOwnBlue;
  if (side == Side::Opp) return colors::kOpponentRed;
  return std::nullopt;
}

std::optional<std::string> action_hover_text(const std::string& action, std::string_view text) {
  if (action == "item" && text.find("의") != std::string_view::npos) return "도구 발동";
  if (action == "ability") return "특성 발동";
  return std::nullopt;
}

std::size_t selection_slot_count(std::optional<BattleFormat> format) { return format == BattleFormat::Single ? 3 : 4; }

// Strictly below: 0.75 itself is not doubtful, while 0.74 is.
bool is_doubtful_score(double score) { return score < kDoubtfulBelow; }

std::string doubtful_score_text(double score) {
  char text[96];
  std::snprintf(text, sizeof text, "매칭 점수 %.2f — 확인해 볼 것", score);
  return text;
}

std::string elapsed_text(double seconds) { return minutes_seconds(seconds); }

ResultMark result_mark(std::optional<ResultKind> result) {
  if (result == ResultKind::Win) return {"승", colors::kWinGreen};
  if (result == ResultKind::Loss) return {"패", colors::kLossRed};
  return {"…", colors::kMutedGrey};
}

WidthRange live_log_width_range(float window_width) {
  const float widest = std::max(window_width / 2.0f, kLogPanelHalfAtLeast);
  // The lower bound is capped by the upper one, because std::clamp in clamp_width requires min <=
  // max. A window 1000 wide allows 300 to 500; one 400 wide gives 260 for both, a fixed width.
  return {std::min(widest, kLogPanelNarrowest), widest};
}

float clamp_width(float width, WidthRange range) { return std::clamp(width, range.min, range.max); }

float gain_of(SoundSetting sound) {
  if (sound.muted) return 0.0f;
  // std::clamp would pass NaN through, so it is turned into silence first.
  if (std::isnan(sound.volume)) return 0.0f;
  return std::clamp(sound.volume, 0.0f, 1.0f);
}

bool shows_sound_off(SoundSetting sound) { return sound.muted || sound.volume == 0.0f; }

SoundSetting after_slider(SoundSetting sound, float new_volume) {
  sound.volume = new_volume;
  // Dragging above 0 unmutes; dragging to 0 leaves the mute flag as it was.
  if (new_volume > 0.0f) sound.muted = false;
  return sound;
}

// Unmuted at 0.8 becomes muted at 0.8, and a second press restores 0.8. At volume 0 the sound
// already shows as off, so a press clears the flag and raises the volume to 0.5; clearing the flag
// alone would change nothing audible.
SoundSetting after_mute_button(SoundSetting sound) {
  if (!shows_sound_off(sound)) {
    sound.muted = true;
    return sound;
  }
  sound.muted = false;
  if (sound.volume == 0.0f) sound.volume = kUnmuteVolume;
  return sound;
}

std::string status_text(const DisplayStatus& status, double elapsed) {
  switch (status.kind) {
    case DisplayStatus::Kind::Idle: return "대기";
    case DisplayStatus::Kind::Loading: return status.error.empty() ? "준비 중 — 모델을 읽고 있습니다" : status.error;
    case DisplayStatus::Kind::Running:
      return "캡처 중 · " + minutes_seconds(elapsed) + (status.error.empty() ? "" : " — " + status.error);
    case DisplayStatus::Kind::Failed: return status.error;
  }
  // Reached only when kind holds a value outside the enumerators.
  return {};
}

Rgba status_dot_color(const DisplayStatus& status) {
  switch (status.kind) {
    case DisplayStatus::Kind::Idle: return colors::kMutedGrey;
    case DisplayStatus::Kind::Loading: return colors::kLoadingAmber;
    case DisplayStatus::Kind::Running: return colors::kWinGreen;
    case DisplayStatus::Kind::Failed: return colors::kLossRed;
  }
  return colors::kMutedGrey;
}

std::string live_log_placeholder(const DisplayStatus& status) {
  switch (status.kind) {
    case DisplayStatus::Kind::Running: return "선출 화면이 잡히면 여기에 나타납니다";
    case DisplayStatus::Kind::Loading: return "준비 중…";
    case DisplayStatus::Kind::Idle:
    case DisplayStatus::Kind::Failed: break;
  }
  return "시작을 누르면 여기에 지금 판이 나옵니다";
}

std::string capture_choice_label(const std::vector<CaptureDeviceInfo>& devices, const std::string& capture_device) {
  for (const auto& device : devices)
    if (device.device_name == capture_device) return device.description;
  // A stored device that is not listed now still shows under its stored name, so the choice stays
  // visible.
  if (!capture_device.empty()) return capture_device;
  return "자동으로";
}

Size preview_size(float available_width, float available_height) {
  // The scale is the box size in units of 16 x 9, and the tighter side decides. For 800 x 360 the
  // width allows 50 and the height 40, giving 640 x 360. A NaN width falls back to the height. The
  // minimum scale of 1 holds even where the space is smaller, so the box can then exceed it.
  float scale = available_width / 16.0f;
  const float by_height = available_height / 9.0f;
  if (std::isnan(scale) || by_height < scale) scale = by_height;
  if (std::isnan(scale) || scale < 1.0f) scale = 1.0f;
  return {16.0f * scale, 9.0f * scale};
}

}  // namespace panel_rules
