// The top panel (header, credit line, settings rows) and the status bar.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panels.h"
#include "style.h"
#include "ui_text.h"
#include "utf8.h"
#include "widgets.h"

namespace panels {

namespace {

constexpr float kSliderWidth = 110.0f;
constexpr float kSliderHeight = 20.0f;
constexpr float kSpeakerSize = 20.0f;

// Selectable fills the rest of the row by default; giving it the text's own size lets labels stand
// side by side and makes selectable_width match.
bool selectable_label(const char* label, bool selected) {
  return ImGui::Selectable(label, selected, 0, ImGui::CalcTextSize(label));
}

float selectable_width(const char* label) { return ImGui::CalcTextSize(label).x; }

// Must use the font and padding that coloured_button pushes, or the row measured with it no longer
// ends at the right edge.
float button_width(const char* label, ImFont* font) {
  ImGui::PushFont(font);
  const float width = ImGui::CalcTextSize(label).x + 2.0f * style::kButtonPadding.x;
  ImGui::PopFont();
  return width;
}

// A framed button with white bold text on a fill.
bool coloured_button(WindowState& window, const char* label, Rgba fill) {
  ImGui::PushFont(window.fonts.bold);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, style::kButtonPadding);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, style::vec4(fill));
  // Hovering adds 20 to each channel, capped at 255, so 240 becomes 255 and does not wrap round.
  // The sum is an int, so the cap is applied before narrowing to eight bits.
  Rgba hovered = fill;
  hovered.r = static_cast<std::uint8_t>(std::min(255, fill.r + 20));
  hovered.g = static_cast<std::uint8_t>(std::min(255, fill.g + 20));
  hovered.b = static_cast<std::uint8_t>(std::min(255, fill.b + 20));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style::vec4(hovered));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, style::vec4(fill));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool clicked = ImGui::Button(label);
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  return clicked;
}

// The speaker icon, drawn as shapes: the font atlas has no emoji.
bool speaker_button(bool sound_off) {
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // The button is an empty hit area. The shapes below go to the draw list and are not items, so
  // the caller's IsItemHovered still refers to this button.
  const bool clicked = ImGui::InvisibleButton("mute", ImVec2(kSpeakerSize, kSpeakerSize));
  const ImU32 color = ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_Text : ImGuiCol_TextDisabled);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float s = kSpeakerSize;
  const ImVec2 p(corner.x, corner.y);
  draw->AddRectFilled(ImVec2(p.x + 2, p.y + 0.38f * s), ImVec2(p.x + 6, p.y + 0.62f * s), color);
  // Two triangles make up the cone, which overlaps the box by 1 px. At 20 px the box spans y 7.6
  // to 12.4 and the cone's wide end y 3 to 17.
  draw->AddTriangleFilled(ImVec2(p.x + 5, p.y + 0.38f * s), ImVec2(p.x + 11, p.y + 0.15f * s), ImVec2(p.x + 11, p.y + 0.85f * s), color);
  draw->AddTriangleFilled(ImVec2(p.x + 5, p.y + 0.38f * s), ImVec2(p.x + 11, p.y + 0.85f * s), ImVec2(p.x + 5, p.y + 0.62f * s), color);
  if (sound_off) {
    draw->AddLine(ImVec2(p.x + 13, p.y + 0.35f * s), ImVec2(p.x + 19, p.y + 0.65f * s), color, 1.6f);
    draw->AddLine(ImVec2(p.x + 13, p.y + 0.65f * s), ImVec2(p.x + 19, p.y + 0.35f * s), color, 1.6f);
  } else {
    const ImVec2 centre(p.x + 10, p.y + 0.5f * s);
    // The arcs open about 46 degrees either side of the horizontal. Radii of 4.5 and 8 from x 10
    // reach x 14.5 and 18, inside the 20 px button. PathStroke clears the path, so the arcs are
    // not joined.
    draw->PathArcTo(centre, 4.5f, -0.8f, 0.8f, 8);
    draw->PathStroke(color, 0, 1.5f);
    draw->PathArcTo(centre, 8.0f, -0.8f, 0.8f, 10);
    draw->PathStroke(color, 0, 1.5f);
  }
  return clicked;
}

// ImGui 1.86 closes a combo's list only by a click, which then does nothing else; Esc closes it too.
void close_list_on_escape() {
  // Acts on the popup being built, so the call belongs between BeginCombo and EndCombo.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
}

// A row's label, lowered to the text of the framed field beside it.
void row_label(const char* label) {
  ImGui::AlignTextToFramePadding();
  widgets::text(label, colors::kMutedGrey);
  ImGui::SameLine();
}

void sound_controls(WindowState& window) {
  MainApp& app = window.app;
  const panel_rules::SoundSetting sound{app.settings().volume, app.settings().muted};
  const bool off = panel_rules::shows_sound_off(sound);
  if (speaker_button(off)) app.set_sound(panel_rules::after_mute_button(sound));
  if (ImGui::IsItemHovered()) widgets::tooltip(off ? "소리 켜기" : "음소거");
  ImGui::SameLine();
  // Read from the settings again, because the speaker button may have changed them earlier in this
  // frame.
  float volume = app.settings().volume;
  ImGui::SetNextItemWidth(kSliderWidth);
  // A slider is as high as its font plus twice the vertical padding: a 14 px font needs 3 px each
  // way to reach 20. A font above 20 px gets no padding and the slider grows.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (kSliderHeight - ImGui::GetFontSize()) / 2.0f)));
  const bool changed = ImGui::SliderFloat("##volume", &volume, 0.0f, 1.0f, "");
  ImGui::PopStyleVar();
  if (changed) app.set_sound(panel_rules::after_slider({app.settings().volume, app.settings().muted}, volume));
  // Dragging changes the sound as it goes, but the settings are saved once, when the slider is let
  // go.
  if (ImGui::IsItemDeactivatedAfterEdit()) app.save_settings();
}

// The row is right-aligned, so its width must be known before it is drawn. The sum below repeats
// each control and gap; adding a control here means adding its width there too.
void header_controls(WindowState& window, float row_top, float row_height) {
  MainApp& app = window.app;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Read once, so that the measured label, the fill and the effect of a click agree within the
  // frame.
  const bool worker = app.has_worker();
  const char* action = worker ? "정지" : "시작";
  float width = button_width(action, window.fonts.bold) + 10.0f + kSpeakerSize + style.ItemSpacing.x + kSliderWidth +
                10.0f + selectable_width("설정");
  if (!app.archive_tab()) width += selectable_width("로그") + 6.0f;
  ImGui::SameLine();
  widgets::align_right(width);
  auto centre = [&](float height) { widgets::set_row_y(row_top + std::max(0.0f, (row_height - height) / 2.0f)); };

  centre(ImGui::GetFontSize() + 2.0f * style::kButtonPadding.y);
  if (coloured_button(window, action, worker ? colors::kStopFill : colors::kStartFill)) {
    if (worker) app.request_stop();
    else app.start();
  }
  ImGui::SameLine(0.0f, 10.0f);
  centre(kSpeakerSize);
  sound_controls(window);
  ImGui::SameLine(0.0f, 10.0f);
  centre(ImGui::GetTextLineHeight());
  if (!app.archive_tab()) {
    if (selectable_label("로그", app.settings().log)) app.set_log_panel(!app.settings().log);
    if (ImGui::IsItemHovered()) widgets::tooltip("지금 판의 배틀 로그를 접거나 편다");
    ImGui::SameLine(0.0f, 6.0f);
    centre(ImGui::GetTextLineHeight());
  }
  if (selectable_label("설정", app.settings_open())) app.show_settings(!app.settings_open());
}

// The row's top and height are passed on to header_controls, so both halves centre on one line.
// The height is at least the logo's 30 px; in such a row a 20 px text starts 5 px down.
void header_row(WindowState& window) {
  MainApp& app = window.app;
  const float row_top = ImGui::GetCursorPosY();
  const float row_height = std::max(30.0f, window.fonts.heading->FontSize);
  auto centre = [&](float height) { widgets::set_row_y(row_top + std::max(0.0f, (row_height - height) / 2.0f)); };
  if (window.logo) {
    ImGui::Image(window.logo->id(), ImVec2(30.0f, 30.0f));
    ImGui::SameLine(0.0f, 2.0f);
  }
  centre(window.fonts.heading->FontSize);
  widgets::text("Vellumark", std::nullopt, window.fonts.heading);
  ImGui::SameLine(0.0f, 14.0f);
  centre(ImGui::GetTextLineHeight());
  if (selectable_label("실시간", !app.archive_tab())) app.show_archive_tab(false);
  ImGui::SameLine();
  centre(ImGui::GetTextLineHeight());
  if (selectable_label("지난 배틀", app.archive_tab())) app.show_archive_tab(true);
  header_controls(window, row_top, row_height);
  ImGui::SetCursorPosY(row_top + row_height + ImGui::GetStyle().ItemSpacing.y);
}

// The underline, hand cursor and click are added to plain text by asking ImGui about the last
// item, so no other item may come between the text and these queries.
void hyperlink(WindowState& window, const char* label) {
  widgets::text(label, colors::kMakerName, window.fonts.small);
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y - 1.0f), ImVec2(max.x, max.y - 1.0f), style::u32(colors::kMakerName));
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    widgets::tooltip(window.services.link_address());
  }
  if (ImGui::IsItemClicked()) {
    // Each click first clears the message of an earlier failure, so it stays only until an attempt
    // succeeds.
    window.link_message.reset();
    if (!window.services.open_link()) {
      std::fprintf(stderr, "바로가기를 못 열었습니다: xdg-open을 실행할 수 없습니다 (%s)\n", window.services.link_address().c_str());
      window.link_message = "xdg-open이 없어 바로가기를 못 엽니다";
    }
  }
}

// The whole line is measured before it is drawn so that it can be right-aligned, each part in the
// font it is drawn with. A message about a failed link takes the left end of the same row.
void credits_row(WindowState& window) {
  constexpr widgets::Margins kVersionChip{6.0f, 6.0f, 1.0f, 1.0f};
  ImFont* small = window.fonts.small;
  auto width_of = [&](const char* label, ImFont* font) {
    ImGui::PushFont(font);
    const float w = ImGui::CalcTextSize(label).x;
    ImGui::PopFont();
    return w;
  };
  const float chip_width = widgets::chip_size(ui_text::kVersion, window.fonts.size12, kVersionChip).x;
  const float line_width = width_of("제작자: ", small) + width_of(ui_text::kMakerName, small) +
                           width_of(ui_text::kChannelLabel, small) + width_of(ui_text::kLinkLabel, small) +
                           width_of(")", small);
  if (window.link_message) {
    widgets::text(*window.link_message, colors::kLossRed);
    ImGui::SameLine();
  }
  widgets::align_right(line_width + 10.0f + chip_width);
  // With no horizontal spacing the separately coloured parts read as one sentence, and the line's
  // width is the plain sum of its parts.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
  widgets::text("제작자: ", colors::kMutedGrey, small);
  ImGui::SameLine();
  widgets::text(ui_text::kMakerName, colors::kMakerName, small);
  ImGui::SameLine();
  widgets::text(ui_text::kChannelLabel, colors::kMutedGrey, small);
  ImGui::SameLine();
  hyperlink(window, ui_text::kLinkLabel);
  ImGui::SameLine();
  widgets::text(")", colors::kMutedGrey, small);
  ImGui::PopStyleVar();
  ImGui::SameLine(0.0f, 10.0f);
  widgets::chip(ui_text::kVersion, window.fonts.size12, colors::kMutedGrey, kVersionChip, 4.0f, style::chip_background(), std::nullopt);
}

// Typing updates the folder with each edit, but saving the settings and refreshing the archive
// wait until the field is left.
void out_dir_row(WindowState& window) {
  MainApp& app = window.app;
  row_label("배틀로그를 저장할 곳");
  // Leaves 90 px for the button, within limits: 400 px available gives a 310 px field, while 200
  // px gives the least width, 160.
  ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 90.0f, 160.0f, 380.0f));
  std::string folder = app.settings().out_dir;
  if (ImGui::InputText("##out_dir", &folder)) app.set_out_dir(std::move(folder));
  const bool left_field = ImGui::IsItemDeactivated();
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, style::kButtonPadding);
  const bool clicked = ImGui::Button("찾기…");
  ImGui::PopStyleVar();
  if (clicked) window.services.start_folder_picker();
  if (!clicked && left_field) {
    app.save_settings();
    app.refresh_archive();
  }
  if (window.picker_message) {
    ImGui::SameLine();
    widgets::text(*window.picker_message, colors::kLossRed);
  }
}

void capture_device_row(WindowState& window, const std::vector<CaptureDeviceInfo>& devices) {
  MainApp& app = window.app;
  row_label("화면 장치");
  // The lists below edit this copy, which goes to set_capture_device on every frame, changed or
  // not. An empty choice means automatic.
  std::string choice = app.settings().capture_device;
  const std::string shown = panel_rules::capture_choice_label(devices, choice);
  ImGui::SetNextItemWidth(260.0f);
  if (ImGui::BeginCombo("##capture_device", shown.c_str())) {
    if (ImGui::Selectable("자동으로", choice.empty())) choice.clear();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      // ImGui identifies an item by its label, and two devices may share a description; the index
      // keeps them apart.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(devices[i].description.c_str(), choice == devices[i].device_name)) choice = devices[i].device_name;
      ImGui::PopID();
    }
    close_list_on_escape();
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  // Only drops the cached list; settings_panel reads it anew on the next frame.
  if (ImGui::SmallButton("다시 찾기")) window.capture_devices.reset();
  app.set_capture_device(std::move(choice));
}

void sound_device_row(WindowState& window) {
  MainApp& app = window.app;
  row_label("소리 장치");
  std::string choice = app.settings().sound_device;
  ImGui::SetNextItemWidth(260.0f);
  const bool open = ImGui::BeginCombo("##sound_device", choice.empty() ? "자동으로 찾기" : choice.c_str());
  // The names are read as the list opens, not on every frame that it stays open.
  if (!open) window.sound_devices.reset();
  if (open) {
    if (!window.sound_devices) window.sound_devices = window.services.list_sound_devices();
    if (ImGui::Selectable("자동으로 찾기", choice.empty())) choice.clear();
    // The reference holds while the list is open, because the reset above runs only on frames when
    // it is closed.
    const auto& names = *window.sound_devices;
    for (std::size_t i = 0; i < names.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(names[i].c_str(), choice == names[i])) choice = names[i];
      ImGui::PopID();
    }
    close_list_on_escape();
    ImGui::EndCombo();
  }
  app.set_sound_device(std::move(choice));
}

// The folder and device rows are locked while a worker exists or the folder picker is open. The
// sound state at the end lies outside the disabled block, so it is not dimmed.
void settings_panel(WindowState& window) {
  MainApp& app = window.app;
  ImGui::BeginDisabled(app.has_worker() || window.services.picker_open());
  out_dir_row(window);
  widgets::vertical_space(6.0f);
  if (!window.capture_devices) window.capture_devices = window.services.list_capture_devices();
  // A copy, since the rescan button in capture_device_row resets the cached list while the check
  // for an empty list still follows.
  const auto devices = *window.capture_devices;
  capture_device_row(window, devices);
  if (devices.empty()) widgets::text("장치가 안 보입니다. 캡처보드를 꽂고 다시 찾기를 누르세요", colors::kMutedGrey);
  widgets::vertical_space(6.0f);
  sound_device_row(window);
  ImGui::EndDisabled();
  if (auto device = app.sound_device_name())
    widgets::text("듣는 중: " + *device, colors::kMutedGrey);
  else if (app.audio_error())
    widgets::wrapped_text(*app.audio_error(), colors::kLossRed);
  else
    widgets::text("시작을 누르면 소리도 함께 켜집니다", colors::kMutedGrey);
}

// The answer's problem replaces the earlier message even when there is none, so a success or a
// cancel clears old text. A cancel brings no folder and leaves the setting as it was.
void take_picker_answer(WindowState& window) {
  auto answer = window.services.take_picker_answer();
  if (!answer) return;
  window.picker_message = answer->problem;
  if (!answer->folder) return;
  // A folder name that is not UTF-8 would turn into another path once shown and saved.
  if (!utf8::is_valid(*answer->folder)) {
    std::fputs("고른 폴더 이름을 글자로 읽을 수 없어 그대로 둡니다\n", stderr);
    window.picker_message = "이 폴더 이름은 쓸 수 없습니다";
    return;
  }
  window.app.set_out_dir(*answer->folder);
  window.app.save_settings();
  window.app.refresh_archive();
}

}  // namespace

// The picker's answer is taken first, so the rows below already show the new folder. The settings
// area is measured on this frame and sized from that on the next.
void top_panel(WindowState& window) {
  take_picker_answer(window);
  ImGui::BeginDisabled(window.services.picker_open());
  header_row(window);
  ImGui::EndDisabled();
  widgets::vertical_space(4.0f);
  credits_row(window);
  if (!window.app.settings_open()) return;
  widgets::vertical_space(8.0f);
  widgets::separator(6.0f);
  widgets::vertical_space(6.0f);
  // The settings take at most half the window and scroll beyond that. In a window 800 px high, 300
  // px of content gets 300 and 500 px gets 400; before any measurement the cap itself is used.
  const float cap = ImGui::GetIO().DisplaySize.y / 2.0f;
  const float height = window.settings_height > 0.0f ? std::min(window.settings_height, cap) : cap;
  ImGui::BeginChild("settings", ImVec2(0.0f, height), false);
  ImGui::BeginGroup();
  settings_panel(window);
  ImGui::EndGroup();
  const float measured = ImGui::GetItemRectSize().y;
  ImGui::EndChild();
  // Differences up to half a pixel are ignored, so rounding does not keep flagging a changed
  // layout.
  if (std::abs(measured - window.settings_height) > 0.5f) {
    window.settings_height = measured;
    window.layout_changed = true;
  }
}

void status_bar(WindowState& window) {
  const MainApp& app = window.app;
  widgets::text("●", panel_rules::status_dot_color(app.status()));
  ImGui::SameLine();
  // A failure can be longer than the window is wide: it wraps, and the bar grows to hold it.
  widgets::wrapped_text(panel_rules::status_text(app.status(), app.view().progress_pts));
}

}  // namespace panels
