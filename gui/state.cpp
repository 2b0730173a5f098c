/*
 * Turns the worker's reports into battle slots ready for drawing. A report about a battle enters
 * through apply, which finds or appends its slot and moves the payload in; a JSON event first
 * passes through event_to_row, which yields a display line or none. Hit-point lines depend on the
 * texts last kept in last_hp, one memory for the whole view, so events must be applied in order
 * and after their battle's start report, which clears it.
 */
#include "state.h"

#include <limits>
#include <type_traits>
#include <utility>

#include "overloaded.h"

namespace {

// A hit-point number as a signed 64-bit integer; anything else shows as 0.
std::string integer_text(const Json& object, const char* key) {
  const Json* value = json::member(object, key);
  std::int64_t number = 0;
  // Unsigned values are tested first, because is_number_integer holds for them too; one above the
  // signed maximum stays 0. A fraction such as 57.5 matches neither branch and also gives 0.
  if (value != nullptr && value->is_number_unsigned()) {
    const auto unsigned_number = value->get<std::uint64_t>();
    if (unsigned_number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      number = static_cast<std::int64_t>(unsigned_number);
  } else if (value != nullptr && value->is_number_integer()) {
    number = value->get<std::int64_t>();
  }
  return std::to_string(number);
}

// Appends a chip for a first or changed reading and updates last_hp. Readings of 100, 62 and 62
// percent give "name 100%", then "name 100% → 62%", then no chip.
void add_chips(LastHp& last_hp, const Json* list, bool opp, std::vector<HpChange>& chips) {
  if (list == nullptr || !list->is_array()) return;
  const std::string label = opp ? "상대" : "나";
  for (const auto& element : *list) {
    const std::string name = json::string_member(element, "name").value_or("?");
    const std::string value = opp ? integer_text(element, "percent") + "%"
                                  : integer_text(element, "current") + "/" + integer_text(element, "max");
    // The side label in the key keeps a Pokémon of the same name on both sides apart. try_emplace
    // leaves an existing text untouched, so the old value is still there to compare.
    const auto [stored, first_time] = last_hp.try_emplace(label + " " + name, value);
    if (first_time) {
      chips.push_back({name + " " + value, opp});
      continue;
    }
    const std::string previous = std::exchange(stored->second, value);
    if (previous != value) chips.push_back({name + " " + previous + " → " + value, opp});
  }
}

}  // namespace

namespace state {

std::optional<EventRow> event_to_row(LastHp& last_hp, const Json& event) {
  const Json* pts_value = json::member(event, "pts");
  const double pts = pts_value != nullptr && pts_value->is_number() ? pts_value->get<double>() : 0.0;
  const auto kind = json::string_member(event, "kind");
  if (!kind) return std::nullopt;

  const auto side_text = json::string_member(event, "side");
  const std::optional<Side> side = side_text ? parse_side(*side_text) : std::nullopt;
  const auto action = json::string_member(event, "action");

  if (*kind == "proc") {
    const std::string text = json::string_member(event, "who").value_or("?") + "의 " + json::string_member(event, "what").value_or("?");
    return EventRow{text, {}, action, pts, side};
  }
  if (*kind == "message") return EventRow{json::string_member(event, "text").value_or(""), {}, action, pts, side};
  if (*kind == "hp") {
    std::vector<HpChange> chips;
    add_chips(last_hp, json::member(event, "opp"), true, chips);
    add_chips(last_hp, json::member(event, "my"), false, chips);
    // An empty row would use up one of the slot's limited event places.
    if (chips.empty()) return std::nullopt;
    return EventRow{"", std::move(chips), std::nullopt, pts, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace state

// Appending can move the vector's storage, so a returned reference holds only until a later call
// adds a slot.
BattleSlot& BattleView::slot_mut(std::uint32_t index) {
  for (auto& slot : slots)
    if (slot.index == index) return slot;
  BattleSlot& added = slots.emplace_back();
  added.index = index;
  return added;
}

void BattleView::apply(SessionEvent event) {
  // The visitor gets the variant of the by-value parameter as an lvalue, so handlers may move
  // strings and parties out of it.
  std::visit(Overloaded{
                 [this](SessionEvent::BattleStarted& started) {
                   BattleSlot& slot = slot_mut(started.index);
                   slot.mode = started.mode;
                   slot.format = started.format;
                   last_hp.clear();  // the first hit points of a battle show as new
                 },
                 [this](SessionEvent::PartyUpdate& update) {
                   BattleSlot& slot = slot_mut(update.index);
                   if (slot.final) return;
                   slot.party = std::move(update.party);
                   slot.samples = update.samples;
                 },
                 [this](SessionEvent::BattleSaved& saved) {
                   BattleSlot& slot = slot_mut(saved.index);
                   slot.party = std::move(saved.party);
                   slot.samples = saved.samples;
                   slot.match_score = saved.match_score;
                   slot.final = true;
                 },
                 [this](SessionEvent::OppSelection& selection) {
                   slot_mut(selection.index).opp_selection = std::move(selection.names);
                 },
                 [this](SessionEvent::Event& happened) {
                   // The row is made before the slot is looked up, so an event without a line
                   // creates no slot.
                   auto row = state::event_to_row(last_hp, happened.event);
                   if (!row) return;
                   BattleSlot& slot = slot_mut(happened.index);
                   // Set once from the first row, so it stays when that row is later dropped from
                   // the list.
                   if (!slot.events_start) slot.events_start = row->pts;
                   slot.events.push_back(std::move(*row));
                   // One row is added at a time, so removing one is enough: the 501st pushes out
                   // the oldest.
                   if (slot.events.size() > BattleSlot::kMaxEvents) slot.events.erase(slot.events.begin());
                 },
                 [this](SessionEvent::BattleResult& result) {
                   BattleSlot& slot = slot_mut(result.index);
                   slot.result = result.result;
                   slot.result_text = std::move(result.result_text);
                 },
                 [this](SessionEvent::Progress& progress) { progress_pts = progress.pts; },
             },
             event.value);
}
