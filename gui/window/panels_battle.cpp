// The battle panel (one battle: header, teams, picks, events) and the two panels of the live tab.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "panels.h"
#include "style.h"
#include "widgets.h"

namespace panels {

namespace {

constexpr widgets::Margins kInfoChip{5.0f, 5.0f, 1.0f, 1.0f};
constexpr widgets::Margins kPokemonChip{7.0f, 7.0f, 2.0f, 2.0f};
constexpr float kTimeCellWidth = 44.0f;
constexpr float kTimeCellHeight = 16.0f;

// battle_header measures its labels with the same font and margins as this chip; if the two
// differ, the vertical centring is off.
void info_chip(WindowState& window, const std::string& label) {
  widgets::chip(label, window.fonts.size11, colors::kMutedGrey, kInfoChip, 4.0f, style::chip_background(), std::nullopt);
}

// A doubtful score greys the name and adds a tooltip. The hover test has to come straight after
// the chip, since ImGui answers it for the last item.
void pokemon_chip(WindowState& window, const std::string& label, double score) {
  const bool doubtful = panel_rules::is_doubtful_score(score);
  const Rgba text_color = doubtful ? colors::kMutedGrey : Rgba{255, 255, 255, 255};
  widgets::chip(label, window.fonts.small, text_color, kPokemonChip, 5.0f, style::chip_background(),
                ImGui::GetColorU32(ImGuiCol_Border));
  if (doubtful && ImGui::IsItemHovered()) widgets::tooltip(panel_rules::doubtful_score_text(score));
}

void empty_slot(WindowState& window) {
  widgets::chip("?", window.fonts.small, colors::kMutedGrey, kPokemonChip, 5.0f, std::nullopt,
                ImGui::GetColorU32(ImGuiCol_Border));
}

// Draws one row out of pieces of different heights. Each is lowered by half its difference from
// the heading: a 16 px chip beside a 24 px heading moves down 4 px, and a taller piece stays at
// the row's top.
void battle_header(WindowState& window, const BattleSlot& slot) {
  const float row_top = ImGui::GetCursorPosY();
  const float heading_height = window.fonts.heading->FontSize;
  widgets::text(panel_rules::archive_title(slot.index, slot.alias), std::nullopt, window.fonts.heading);
  const auto labels = panel_rules::mode_format_labels(slot.mode, slot.format);
  auto centre = [&](float height) { widgets::set_row_y(row_top + std::max(0.0f, (heading_height - height) / 2.0f)); };
  for (std::size_t i = 0; i < labels.size(); ++i) {
    ImGui::SameLine(0.0f, i == 0 ? 6.0f : ImGui::GetStyle().ItemSpacing.x);
    centre(widgets::chip_size(labels[i], window.fonts.size11, kInfoChip).y);
    info_chip(window, labels[i]);
  }
  if (!slot.match_score) {
    ImGui::SameLine(0.0f, labels.empty() ? ImGui::GetStyle().ItemSpacing.x : 6.0f);
    centre(ImGui::GetTextLineHeight());
    widgets::text("집계 중", colors::kMutedGrey);
  }
  if (slot.result_text) {
    const panel_rules::ResultMark mark = panel_rules::result_mark(slot.result);
    // CalcTextSize measures in the current font, so the bold font is pushed for the mark only. The
    // two widths plus one item spacing must match what is drawn below, or the right edge does not
    // line up.
    ImGui::PushFont(window.fonts.bold);
    const float mark_width = ImGui::CalcTextSize(mark.text.c_str()).x;
    ImGui::PopFont();
    const float text_width = ImGui::CalcTextSize(slot.result_text->c_str()).x;
    ImGui::SameLine();
    widgets::align_right(mark_width + ImGui::GetStyle().ItemSpacing.x + text_width);
    centre(window.fonts.bold->FontSize);
    widgets::text(mark.text, mark.color, window.fonts.bold);
    ImGui::SameLine();
    centre(ImGui::GetTextLineHeight());
    widgets::text(*slot.result_text, colors::kMutedGrey);
  }
  // Centring shifted the cursor within the row, so what follows is placed below the full heading
  // even if the last piece was shorter.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), row_top + heading_height + ImGui::GetStyle().ItemSpacing.y));
}

// Rows of three: indexes 0, 3 and 6 start a row, and a gap follows indexes 2, 5 and the last
// entry. Seven entries give rows of 3, 3 and 1.
void party_grid(WindowState& window, const std::vector<PokemonEntry>& party) {
  for (std::size_t i = 0; i < party.size(); ++i) {
    if (i % 3 != 0) ImGui::SameLine();
    pokemon_chip(window, party[i].name, party[i].score);
    if (i % 3 == 2 || i + 1 == party.size()) widgets::vertical_space(2.0f);
  }
}

// Draws one chip per slot. Three slots with two names give two numbered chips and a placeholder;
// names past the slot count are left out. Picks arrive here without a score, so a fixed 1.0 is
// passed.
void selection_row(WindowState& window, const std::vector<std::string>& names, std::size_t slots) {
  for (std::size_t i = 0; i < slots; ++i) {
    if (i != 0) ImGui::SameLine();
    if (i < names.size())
      pokemon_chip(window, std::to_string(i + 1) + ". " + names[i], 1.0);
    else
      empty_slot(window);
  }
}

void section(WindowState& window, const char* title) {
  widgets::vertical_space(5.0f);
  widgets::text(title, colors::kMutedGrey, window.fonts.size12);
  widgets::vertical_space(2.0f);
}

void hp_chips(const std::vector<HpChange>& changes) {
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::string& label = changes[i].text;
    const Rgba color = changes[i].opp ? colors::kOpponentRed : colors::kOwnBlue;
    if (i != 0) {
      ImGui::SameLine();
      widgets::text("·", colors::kMutedGrey);
      // Wrap onto the next line when the chip would not fit.
      const float width = ImGui::CalcTextSize(label.c_str()).x;
      // SameLine moves the cursor to where the label would go, so the fit can be tested. At x 260,
      // a 50 px label would end at 310; with the edge at 300, NewLine wraps it and the dot stays
      // on the upper line.
      ImGui::SameLine();
      if (ImGui::GetCursorPosX() + width > right) ImGui::NewLine();
    }
    widgets::text(label, color);
  }
}

// HP changes take precedence over an action's text; a row with neither is greyed and its tooltip
// says it is unclassified.
void event_message(const EventRow& row) {
  if (!row.hp.empty()) {
    hp_chips(row.hp);
    return;
  }
  if (row.action) {
    const auto color = panel_rules::event_color(row.action, row.side, row.text);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, style::vec4(*color));
    ImGui::TextWrapped("%s", row.text.c_str());
    if (color) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
      if (auto hover = panel_rules::action_hover_text(*row.action, row.text)) widgets::tooltip(*hover);
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, style::vec4(colors::kMutedGrey));
  ImGui::TextWrapped("%s", row.text.c_str());
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) widgets::tooltip("분류되지 않은 메시지");
}

void event_row(WindowState& window, const EventRow& row, double start) {
  constexpr float kMargin = 4.0f;
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + kMargin, ImGui::GetCursorPosY() + kMargin));
  ImGui::BeginGroup();
  const std::string time = panel_rules::elapsed_text(row.pts - start);
  const ImVec2 cell = ImGui::GetCursorScreenPos();
  ImGui::PushFont(window.fonts.monospace);
  const ImVec2 time_size = ImGui::CalcTextSize(time.c_str());
  // The draw list paints without moving the layout cursor, so the Dummy below reserves the cell.
  // AddText uses the current font, hence the pop after it.
  ImGui::GetWindowDrawList()->AddText(
      ImVec2(cell.x + (kTimeCellWidth - time_size.x) / 2.0f, cell.y + (kTimeCellHeight - time_size.y) / 2.0f),
      style::u32(colors::kMutedGrey), time.c_str());
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(kTimeCellWidth, kTimeCellHeight));
  ImGui::SameLine();
  float width = ImGui::GetContentRegionAvail().x - kMargin;
  if (width <= 60.0f) width = 60.0f;
  ImGui::BeginGroup();
  // The wrap position is an x within the window, not a width, so the cursor's x is added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  event_message(row);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::EndGroup();
  widgets::vertical_space(kMargin);
}

}  // namespace

// The party and pick sections appear only when slot.party is set. Events scroll in a child window
// of their own, so the header and party stay in place above them.
void battle_panel(WindowState& window, const BattleSlot& slot, bool stick_to_bottom) {
  battle_header(window, slot);
  bool narrowed = false;
  if (slot.party) {
    widgets::vertical_space(10.0f);
    section(window, "내 파티");
    party_grid(window, slot.party->my_party);
    section(window, "상대 파티");
    party_grid(window, slot.party->opp_party);
    const std::size_t slots = panel_rules::selection_slot_count(slot.format);
    std::vector<std::string> mine;
    for (const auto& entry : slot.party->my_selection) mine.push_back(entry.name);
    section(window, "내 선출");
    // From the first pick row on, the panel's rows stand 2 px apart.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
    // The narrower spacing outlasts this block and covers the event list too; the flag lets the
    // pop at the end match the push.
    narrowed = true;
    selection_row(window, mine, slots);
    section(window, "상대 선출");
    selection_row(window, slot.opp_selection, slots);
  }
  widgets::vertical_space(12.0f);
  widgets::separator(6.0f);
  widgets::vertical_space(6.0f);
  if (slot.events.empty()) {
    widgets::text("배틀이 시작되면 여기에 쌓입니다", colors::kMutedGrey);
  } else {
    // ImGui keeps the scroll position under the child's name, so the index gives each battle its
    // own.
    const std::string id = "events_" + std::to_string(slot.index);
    ImGui::BeginChild(id.c_str(), ImVec2(0.0f, 0.0f), false);
    // Without a recorded start, the first event counts as time zero.
    const double start = slot.events_start.value_or(slot.events.front().pts);
    for (const auto& row : slot.events) event_row(window, row, start);
    // Follows new rows only while the list stands within 1 px of its end, so a user who scrolled
    // up to read is not pulled back down.
    if (stick_to_bottom && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
  }
  if (narrowed) ImGui::PopStyleVar();
}

// A live index that matches no slot falls through to the same placeholder as no live battle. The
// log follows new events only while a worker exists.
void live_log_panel(WindowState& window) {
  const MainApp& app = window.app;
  if (app.live_battle()) {
    for (const auto& slot : app.view().slots) {
      if (slot.index != *app.live_battle()) continue;
      battle_panel(window, slot, app.has_worker());
      return;
    }
  }
  widgets::centered_text(panel_rules::live_log_placeholder(app.status()), colors::kMutedGrey);
}

// When take_preview returns nothing, the texture from an earlier picture is drawn again, so the
// view does not go blank between captures. The first picture creates the texture and later ones
// replace its content.
void preview_panel(WindowState& window) {
  if (auto picture = window.services.take_preview()) {
    if (!window.screen)
      window.screen.emplace(picture->width, picture->height, picture->pixels, false, Texture::Filter::Mipmapped);
    else
      window.screen->replace(*picture);
  }
  if (window.screen) {
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const auto size = panel_rules::preview_size(available.x, available.y);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + std::max(0.0f, (available.x - size.width) / 2.0f),
                        origin.y + std::max(0.0f, (available.y - size.height) / 2.0f));
    ImGui::GetWindowDrawList()->AddImageRounded(window.screen->id(), corner,
                                                ImVec2(corner.x + size.width, corner.y + size.height), ImVec2(0, 0),
                                                ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    return;
  }
  const bool running = window.app.status().kind == DisplayStatus::Kind::Running;
  widgets::centered_text(running ? "화면을 기다리는 중…" : "시작하면 여기에 캡처 화면이 보입니다.", colors::kMutedGrey);
}

}  // namespace panels
