// The archive tab: the past-battle list and the chosen battle under its alias editor.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdio>

#include "battle_log.h"
#include "panels.h"
#include "style.h"
#include "widgets.h"

namespace panels {

namespace {

constexpr widgets::Margins kRowMargins{6.0f, 6.0f, 4.0f, 4.0f};
constexpr widgets::Margins kInfoChip{5.0f, 5.0f, 1.0f, 1.0f};

std::string battle_tooltip(std::uint32_t index) { return "배틀 " + battle_log::battle_number(index); }

// One clickable row; true when it was clicked.
bool archive_row(WindowState& window, const ArchiveRow& row, int position, bool selected) {
  const panel_rules::ResultMark mark = panel_rules::result_mark(row.result);
  const std::string title = panel_rules::archive_title(row.index, row.alias);
  const float line = ImGui::GetTextLineHeight();
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // One text line plus the top and bottom margins, so rows keep the same height however long the
  // title is.
  const ImVec2 size(width, line + kRowMargins.top + kRowMargins.bottom);

  ImGui::PushID(position);  // battle numbers may repeat; places in the list do not
  // The invisible button claims the row's space and its clicks; everything below is painted over
  // it through the draw list and does not move the layout cursor.
  const bool clicked = ImGui::InvisibleButton("row", size);
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Painted before any text because the draw list stacks in call order. A selected row keeps its
  // colour while hovered.
  if (selected)
    draw->AddRectFilled(corner, ImVec2(corner.x + size.x, corner.y + size.y), ImGui::GetColorU32(ImGuiCol_Header), 4.0f);
  else if (hovered)
    draw->AddRectFilled(corner, ImVec2(corner.x + size.x, corner.y + size.y), ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);

  const float text_y = corner.y + kRowMargins.top;
  float x = corner.x + kRowMargins.left;
  draw->AddText(ImVec2(x, text_y), style::u32(mark.color), mark.text.c_str());
  x += ImGui::CalcTextSize(mark.text.c_str()).x + 2.0f;

  // Mode then format, flush right.
  const auto labels = panel_rules::mode_format_labels(row.mode, row.format);
  float right = corner.x + size.x - kRowMargins.right;
  ImGui::PushFont(window.fonts.size11);
  // Walked backwards because chips are placed from the right edge leftwards. With the edge at 400,
  // a chip 30 wide and a spacing of 8, the chip starts at 370 and the next one ends at 362.
  for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
    const ImVec2 text_size = ImGui::CalcTextSize(label->c_str());
    const ImVec2 chip_size(text_size.x + kInfoChip.left + kInfoChip.right, text_size.y + kInfoChip.top + kInfoChip.bottom);
    const ImVec2 chip_corner(right - chip_size.x, corner.y + (size.y - chip_size.y) / 2.0f);
    draw->AddRectFilled(chip_corner, ImVec2(chip_corner.x + chip_size.x, chip_corner.y + chip_size.y),
                        style::chip_background(), 4.0f);
    draw->AddText(ImVec2(chip_corner.x + kInfoChip.left, chip_corner.y + kInfoChip.top), style::u32(colors::kMutedGrey),
                  label->c_str());
    right = chip_corner.x - ImGui::GetStyle().ItemSpacing.x;
  }
  // Popped before the title is measured, since CalcTextSize uses the current font.
  ImGui::PopFont();

  // The title gets what the chips leave; a longer one ends in "…" and is shown whole on hover.
  const ImVec2 title_size = ImGui::CalcTextSize(title.c_str());
  // By now right lies one item spacing left of the leftmost chip, so a title starting at 30 and
  // 200 wide is cut once right falls below 230.
  const bool cut = x + title_size.x > right;
  // RenderTextEllipsis takes no colour argument and reads the style's text colour, unlike the
  // AddText calls above.
  ImGui::PushStyleColor(ImGuiCol_Text, style::vec4(mark.color));
  // In a very narrow row the chips can reach past x; std::max then gives the title zero width
  // instead of a clip box turned inside out.
  ImGui::RenderTextEllipsis(draw, ImVec2(x, text_y), ImVec2(std::max(x, right), text_y + line), std::max(x, right),
                            std::max(x, right), title.c_str(), title.c_str() + title.size(), &title_size);
  ImGui::PopStyleColor();
  if (hovered) widgets::tooltip(cut ? title + "\n" + battle_tooltip(row.index) : battle_tooltip(row.index));
  return clicked;
}

void alias_editor(WindowState& window, const std::filesystem::path& document, std::uint32_t index) {
  MainApp& app = window.app;
  ImGui::AlignTextToFramePadding();  // on the field's text line
  widgets::text("별칭", colors::kMutedGrey);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(240.0f);
  const std::string hint = battle_tooltip(index);
  // A copy, because the field writes into the string it is given; comparing it with the buffer
  // afterwards shows whether the text changed.
  std::string alias = app.alias_buffer();
  // With this flag the return value reports Enter, not edits.
  const bool enter = ImGui::InputTextWithHint("##alias", hint.c_str(), &alias, ImGuiInputTextFlags_EnterReturnsTrue);
  if (alias != app.alias_buffer()) app.edit_alias(std::move(alias));
  // Commit only when the field lets go in this frame after Enter or an edit made in this frame;
  // clicking away after earlier typing keeps the text uncommitted.
  if (ImGui::IsItemDeactivated() && (enter || ImGui::IsItemEdited())) app.set_alias(document);
  else if (enter) app.set_alias(document);
  if (!app.alias_buffer().empty()) {
    ImGui::SameLine();
    if (ImGui::SmallButton("지우기")) {
      // set_alias is given only the document, so the empty text has to reach MainApp before the
      // commit.
      app.edit_alias("");
      app.set_alias(document);
    }
  }
}

}  // namespace

void archive_list_panel(WindowState& window) {
  MainApp& app = window.app;
  const auto rows = app.archive_rows();
  const float row_top = ImGui::GetCursorPosY();
  widgets::text("지난 배틀", std::nullopt, window.fonts.heading);
  const std::string count = std::to_string(rows.size()) + "판";
  ImGui::SameLine();
  widgets::align_right(ImGui::CalcTextSize(count.c_str()).x + 8.0f);
  // Centres the smaller count on the heading's line: with fonts of 22 and 15.5 it sits 3.25 below
  // row_top.
  widgets::set_row_y(row_top + (window.fonts.heading->FontSize - ImGui::GetTextLineHeight()) / 2.0f);
  widgets::text(count, colors::kMutedGrey);
  widgets::vertical_space(6.0f);
  widgets::separator(6.0f);
  widgets::vertical_space(4.0f);

  // A zero size fills the remaining space, so the rows scroll while the heading stays in place.
  ImGui::BeginChild("archive_list", ImVec2(0.0f, 0.0f), false);
  // Holds a copy of the clicked path until the list is finished, so opening a battle cannot change
  // the selection halfway through the rows.
  std::optional<std::filesystem::path> clicked;
  if (rows.empty()) widgets::text("아직 없습니다", colors::kMutedGrey);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (archive_row(window, rows[i], static_cast<int>(i), app.selected_archive() == rows[i].path)) clicked = rows[i].path;
  ImGui::EndChild();
  if (clicked) app.open_archive_battle(*clicked);
}

void archive_detail_panel(WindowState& window) {
  MainApp& app = window.app;
  // An error comes before a battle that may still be set, and hides the alias editor too.
  if (app.archive_error()) {
    widgets::centered_message(*app.archive_error(), app.archive_error_detail(), colors::kLossRed);
    return;
  }
  // Both are needed: the battle is what gets drawn, and the path is where an alias commit goes.
  if (app.shown_battle() && app.selected_archive()) {
    const BattleSlot shown = *app.shown_battle();  // an alias commit may replace it while drawing
    const std::filesystem::path document = *app.selected_archive();
    alias_editor(window, document, shown.index);
    widgets::vertical_space(6.0f);
    widgets::separator(6.0f);
    battle_panel(window, shown, false);
    return;
  }
  widgets::centered_text("왼쪽에서 배틀을 고르세요", colors::kMutedGrey);
}

}  // namespace panels
