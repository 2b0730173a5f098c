// Where each panel goes: fixed ImGui windows laid out over the whole window every frame, with
// hand-made splitters for the resizable side panels.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "panels.h"

namespace panels {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr float kArchiveListNarrowest = 96.0f;
constexpr float kSplitterWidth = 6.0f;

// The bottom margin counts only in auto_height_panel's total; begin_panel gives ImGui the top
// margin as the vertical padding of both ends.
struct Margins {
  float left, right, top, bottom;
};

// Opens a panel window over the rectangle. ImGui has one horizontal padding, so the wider side is
// made up with an indent.
bool begin_panel(const char* name, ImVec2 corner, ImVec2 size, Margins margins, ImGuiWindowFlags extra = 0) {
  ImGui::SetNextWindowPos(corner);
  ImGui::SetNextWindowSize(size);
  const float narrow = std::min(margins.left, margins.right);
  // Begin takes the padding over into the window, so it is popped at once and does not reach
  // windows opened inside.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(narrow, margins.top));
  const bool open = ImGui::Begin(name, nullptr, kPanelFlags | extra);
  ImGui::PopStyleVar();
  // Margins of 12 and 4 give a padding of 4 and an indent of 8. The test also avoids Indent with
  // 0, which ImGui takes as its default step.
  if (margins.left > narrow) ImGui::Indent(margins.left - narrow);
  if (margins.right > narrow) ImGui::PushItemWidth(-(margins.right - narrow));
  return open;
}

// Needs the same margins as begin_panel, so that the pop matches its push. ImGui wants End even
// after Begin returned false, so callers run this either way.
void end_panel(Margins margins) {
  if (margins.right > std::min(margins.left, margins.right)) ImGui::PopItemWidth();
  ImGui::End();
}

// A band along a panel edge that drags the panel's width; `sign` is +1 when dragging right widens.
void splitter(const char* name, float x, float top, float height, float sign, float& width) {
  ImGui::SetNextWindowPos(ImVec2(x - kSplitterWidth / 2.0f, top));
  ImGui::SetNextWindowSize(ImVec2(kSplitterWidth, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));  // a thin band, not ImGui's 32 px least
  ImGui::Begin(name, nullptr, kPanelFlags | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar(2);
  ImGui::InvisibleButton("drag", ImVec2(kSplitterWidth, height));
  const bool engaged = ImGui::IsItemHovered() || ImGui::IsItemActive();
  if (engaged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // The foreground list is drawn over the windows, so neighbouring panels cannot cover the line.
  ImGui::GetForegroundDrawList()->AddLine(ImVec2(x, top), ImVec2(x, top + height),
                                      ImGui::GetColorU32(engaged ? ImGuiCol_SeparatorHovered : ImGuiCol_Separator));
  // With a sign of -1, moving the mouse 10 px left widens the panel by 10. The new width counts
  // from the next frame, when lay_out limits it.
  if (ImGui::IsItemActive()) width += sign * ImGui::GetIO().MouseDelta.x;
  ImGui::End();
}

// A panel whose height follows its content, measured on this frame for the next.
float auto_height_panel(const char* name, float top, float width, float& remembered, bool& changed, void (*draw)(WindowState&),
                        WindowState& window) {
  const Margins margins{12.0f, 12.0f, 10.0f, 10.0f};
  const float height = std::max(remembered, 20.0f);
  begin_panel(name, ImVec2(0.0f, top), ImVec2(width, height), margins, ImGuiWindowFlags_NoScrollbar);
  ImGui::BeginGroup();
  draw(window);
  ImGui::EndGroup();
  // The group's size is that of the content, not of the window: 60 px of content asks for 80 with
  // both margins.
  const float wanted = ImGui::GetItemRectSize().y + margins.top + margins.bottom;
  end_panel(margins);
  if (std::abs(wanted - remembered) > 0.5f) {
    remembered = wanted;
    changed = true;
  }
  return height;
}

}  // namespace

// The top and bottom are laid out first because the middle gets what they leave. On a display 800
// high, a top of 100 and a bottom of 40 leave the middle 100 to 760. If they do not fit, the
// bottom starts where the top ends and the middle is 0.
void lay_out(WindowState& window) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float top = auto_height_panel("##top", 0.0f, display.x, window.top_height, window.layout_changed, top_panel, window);
  const float bottom_top = std::max(top, display.y - std::max(window.bottom_height, 20.0f));
  auto_height_panel("##bottom", bottom_top, display.x, window.bottom_height, window.layout_changed, status_bar, window);
  const float middle = std::max(0.0f, bottom_top - top);

  if (window.app.archive_tab()) {
    // While minimised the display is empty; the remembered width stays as it was.
    if (display.x > 0.0f)
      window.archive_list_width = std::clamp(window.archive_list_width, kArchiveListNarrowest, std::max(kArchiveListNarrowest, display.x));
    // The clamp above keeps its upper limit at 96 or more, as std::clamp needs. On a display 50 px
    // wide the remembered width is 96, and this cuts the panel to 50.
    const float side = std::min(window.archive_list_width, display.x);
    const Margins side_margins{12.0f, 4.0f, 10.0f, 10.0f};
    if (begin_panel("##archive_list", ImVec2(0.0f, top), ImVec2(side, middle), side_margins)) archive_list_panel(window);
    end_panel(side_margins);
    const Margins centre_margins{14.0f, 14.0f, 12.0f, 12.0f};
    if (begin_panel("##archive_detail", ImVec2(side, top), ImVec2(std::max(0.0f, display.x - side), middle), centre_margins))
      archive_detail_panel(window);
    end_panel(centre_margins);
    splitter("##archive_split", side, top, middle, 1.0f, window.archive_list_width);
    return;
  }

  // Zero stands for no log panel: the preview then takes the full width and no splitter is drawn.
  float side = 0.0f;
  if (window.app.settings().log) {
    const auto range = panel_rules::live_log_width_range(display.x);
    if (display.x > 0.0f) window.live_log_width = panel_rules::clamp_width(window.live_log_width, range);
    side = std::min(window.live_log_width, display.x);
    const Margins side_margins{14.0f, 14.0f, 12.0f, 12.0f};
    if (begin_panel("##live_log", ImVec2(display.x - side, top), ImVec2(side, middle), side_margins)) live_log_panel(window);
    end_panel(side_margins);
  }
  const Margins centre_margins{12.0f, 12.0f, 10.0f, 10.0f};
  if (begin_panel("##preview", ImVec2(0.0f, top), ImVec2(std::max(0.0f, display.x - side), middle), centre_margins,
                  ImGuiWindowFlags_NoScrollbar))
    preview_panel(window);
  end_panel(centre_margins);
  // The log lies on the right, so dragging its left edge leftwards has to widen it.
  if (side > 0.0f) splitter("##live_split", display.x - side, top, middle, -1.0f, window.live_log_width);
}

}  // namespace panels
