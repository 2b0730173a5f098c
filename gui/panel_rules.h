// What the panels decide apart from drawing: labels, colours, times, widths and the sound controls'
// rules. Pure functions, so the window's behaviour can be checked without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "battle_terms.h"
#include "video_reader.h"

// A colour as the panels name it, 8 bits per channel, straight alpha.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

namespace colors {
inline constexpr Rgba kMutedGrey{140, 140, 148, 255};
inline constexpr Rgba kWinGreen{88, 190, 130, 255};
inline constexpr Rgba kLossRed{220, 105, 100, 255};
inline constexpr Rgba kOwnBlue{110, 175, 225, 255};
inline constexpr Rgba kOpponentRed{226, 118, 112, 255};
inline constexpr Rgba kLoadingAmber{220, 180, 90, 255};
inline constexpr Rgba kStartFill{70, 130, 200, 255};
inline constexpr Rgba kStopFill{190, 85, 80, 255};
inline constexpr Rgba kMakerName{120, 165, 220, 255};
}  // namespace colors

// The worker's state as the window shows it.
struct DisplayStatus {
  enum class Kind { Idle, Loading, Running, Failed };
  Kind kind = Kind::Idle;
  std::string error;  // the stop reason for Failed; a notice while Loading or Running
  bool operator==(const DisplayStatus&) const = default;
};

namespace panel_rules {

// "배틀 0007", or the trimmed alias when one is left after trimming.
std::string archive_title(std::uint32_t index, const std::optional<std::string>& alias);
// Korean labels of mode then format; missing ones are left out.
std::vector<std::string> mode_format_labels(std::optional<BattleMode> mode, std::optional<BattleFormat> format);
// The colour of an event line, or nothing for the default text colour.
std::optional<Rgba> event_color(const std::optional<std::string>& action, std::optional<Side> side, std::string_view text);
// The tooltip of an event line with an action, or nothing.
std::optional<std::string> action_hover_text(const std::string& action, std::string_view text);
// Only the single format shows three picks; double, unknown and missing show four.
std::size_t selection_slot_count(std::optional<BattleFormat> format);
// A party chip whose match score is below the line gets the muted colour and a tooltip; NaN does not.
bool is_doubtful_score(double score);
std::string doubtful_score_text(double score);
// Whole seconds since start as "m:ss"; times before the start show 0:00.
std::string elapsed_text(double seconds);
// The result mark of a battle, in the battle header and the past-battle list: "승" in win green,
// "패" in loss red, and "…" in muted grey for a draw or no result (a draw lost nothing).
struct ResultMark {
  std::string text;
  Rgba color;
};
ResultMark result_mark(std::optional<ResultKind> result);

// The side panel of the live log: its allowed widths for a window of this width.
struct WidthRange {
  float min = 0.0f;
  float max = 0.0f;
  bool operator==(const WidthRange&) const = default;
};
WidthRange live_log_width_range(float window_width);
float clamp_width(float width, WidthRange range);

// The volume setting and its mute flag, as the sound controls change them.
struct SoundSetting {
  float volume = 1.0f;
  bool muted = false;
  bool operator==(const SoundSetting&) const = default;
};
// The gain handed to the pass-through: 0 when muted, else the volume clamped to [0, 1].
float gain_of(SoundSetting sound);
// The mute button shows the sound as off while muted or at volume exactly 0.
bool shows_sound_off(SoundSetting sound);
SoundSetting after_slider(SoundSetting sound, float new_volume);
SoundSetting after_mute_button(SoundSetting sound);

// The status bar's text and dot colour; `elapsed` is the latest video time of the run.
std::string status_text(const DisplayStatus& status, double elapsed);
Rgba status_dot_color(const DisplayStatus& status);
// The placeholder of the live log panel when no live battle is shown.
std::string live_log_placeholder(const DisplayStatus& status);

// A listed capture device: what is stored in the settings and what the picker shows.
// The capture picker's shown text: the listed device's description, else the stored name, else
// "자동으로".
std::string capture_choice_label(const std::vector<CaptureDeviceInfo>& devices, const std::string& capture_device);

// The drawn size of the live picture: the largest 16:9 box that fits, at least 16 x 9.
struct Size {
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const Size&) const = default;
};
Size preview_size(float available_width, float available_height);

}  // namespace panel_rules
