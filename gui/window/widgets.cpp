/*
 * Draws labels, chips, messages and spacing at the ImGui cursor, so it must run inside an open
 * ImGui window. The centring and aligning helpers measure first and then move the cursor. Fonts,
 * colours and wrap positions are popped in the function that pushed them, leaving the caller's
 * state as it was. Chips are painted straight into the draw list and then claim their area as an
 * item.
 */
#include "widgets.h"

#include <imgui_internal.h>

#include <algorithm>

#include "style.h"

namespace widgets {

void text(const std::string& label, std::optional<Rgba> color, ImFont* font) {
  if (font != nullptr) ImGui::PushFont(font);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, style::vec4(*color));
  // Unformatted, so a percent sign in a label is drawn as it stands.
  ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
  if (color) ImGui::PopStyleColor();
  if (font != nullptr) ImGui::PopFont();
}

void centered_text(const std::string& label, Rgba color) {
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  const ImVec2 start = ImGui::GetCursorPos();
  // In an area 300 wide a label of 100 moves right by 100; one wider than the area stays at the
  // start instead of moving left out of view.
  ImGui::SetCursorPos(ImVec2(start.x + std::max(0.0f, (available.x - size.x) / 2.0f),
                             start.y + std::max(0.0f, (available.y - size.y) / 2.0f)));
  text(label, color);
}

void wrapped_text(const std::string& label, std::optional<Rgba> color) {
  ImGui::PushTextWrapPos(0.0f);
  text(label, color);
  ImGui::PopTextWrapPos();
}

void centered_message(const std::string& message, const std::string& detail, Rgba color) {
  constexpr float kWidest = 520.0f;
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const ImVec2 start = ImGui::GetCursorPos();
  // The floor of 1 matters because CalcTextSize treats a wrap width of 0 as no wrapping.
  const float width = std::max(1.0f, std::min(available.x, kWidest));
  const ImVec2 message_size = ImGui::CalcTextSize(message.c_str(), nullptr, false, width);
  const float gap = ImGui::GetStyle().ItemSpacing.y;
  const float detail_height = detail.empty() ? 0.0f : gap + ImGui::CalcTextSize(detail.c_str(), nullptr, false, width).y;
  const float left = start.x + std::max(0.0f, (available.x - width) / 2.0f);
  // The message is centred by its own width, the detail starts at the block's left edge. With 800
  // available and a message 200 wide, the message starts 300 in and the detail 140 in.
  ImGui::SetCursorPos(ImVec2(start.x + std::max(0.0f, (available.x - message_size.x) / 2.0f),
                             start.y + std::max(0.0f, (available.y - message_size.y - detail_height) / 2.0f)));
  // The wrap position is an x in the window, not a width, hence the added left.
  ImGui::PushTextWrapPos(left + width);
  text(message, color);
  if (!detail.empty()) {
    ImGui::SetCursorPosX(left);
    text(detail, colors::kMutedGrey);
  }
  ImGui::PopTextWrapPos();
}

ImVec2 chip_size(const std::string& label, ImFont* font, Margins margins) {
  if (font != nullptr) ImGui::PushFont(font);
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  if (font != nullptr) ImGui::PopFont();
  return {size.x + margins.left + margins.right, size.y + margins.top + margins.bottom};
}

void chip(const std::string& label, ImFont* font, Rgba text_color, Margins margins, float rounding, std::optional<ImU32> fill,
          std::optional<ImU32> outline) {
  const ImVec2 size = chip_size(label, font, margins);
  // Draw lists take screen coordinates, unlike the window-local GetCursorPos used above.
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  const ImVec2 far(corner.x + size.x, corner.y + size.y);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (fill) draw->AddRectFilled(corner, far, *fill, rounding);
  if (outline) draw->AddRect(corner, far, *outline, rounding);
  // Pushed again because chip_size has already popped it, and AddText draws in the current font.
  if (font != nullptr) ImGui::PushFont(font);
  draw->AddText(ImVec2(corner.x + margins.left, corner.y + margins.top), style::u32(text_color), label.c_str(),
                label.c_str() + label.size());
  if (font != nullptr) ImGui::PopFont();
  ImGui::Dummy(size);
}

void tooltip(const std::string& label) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(label.c_str());
  ImGui::EndTooltip();
}

// ImGui adds its item spacing as well: with the style's 7, a space of 10 puts the next item 17
// lower.
void vertical_space(float pixels) { ImGui::Dummy(ImVec2(0.0f, pixels)); }

void separator(float spacing) {
  vertical_space(spacing / 2.0f);
  ImGui::Separator();
  vertical_space(spacing / 2.0f);
}

void align_right(float width) {
  // With the cursor at 100 and 300 available, right is 400 and an item of 80 starts at 320. One
  // wider than 300 stays at 100.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
}

}  // namespace widgets

namespace widgets {

void set_row_y(float y) {
  ImGui::SetCursorPosY(y);
  // SameLine restores this offset along with the old height, so set_row_y has to come after it.
  ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f;
}

}  // namespace widgets
