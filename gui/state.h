// The display model of battles: what the panels draw, built from the worker's reports or from a
// saved battle document, without touching JSON at drawing time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "battle_terms.h"
#include "json.h"
#include "party.h"
#include "session_event.h"

// One hit-point chip of an event row.
struct HpChange {
  std::string text;
  bool opp = false;  // an opponent Pokémon, coloured differently
  bool operator==(const HpChange&) const = default;
};

// One line of a battle's event list.
struct EventRow {
  std::string text;  // empty for a hit-point row
  std::vector<HpChange> hp;
  std::optional<std::string> action;
  double pts = 0.0;
  std::optional<Side> side;  // none for hit-point rows and events of no side
  bool operator==(const EventRow&) const = default;
};

// One battle as displayed.
struct BattleSlot {
  static constexpr std::size_t kMaxEvents = 500;

  std::uint32_t index = 0;
  std::optional<double> events_start;
  std::optional<double> match_score;
  std::vector<EventRow> events;  // oldest first, at most kMaxEvents
  std::vector<std::string> opp_selection;
  std::optional<std::string> alias;
  std::optional<PartyResult> party;
  std::optional<ResultKind> result;
  std::optional<std::string> result_text;
  std::optional<BattleMode> mode;
  std::optional<BattleFormat> format;
  std::uint32_t samples = 0;
  bool final = false;  // party and match_score are the saved result; live readings no longer replace them
};

// One row of the past-battles list.
struct ArchiveRow {
  std::optional<std::string> alias;
  std::optional<ResultKind> result;  // only a win or a loss
  std::optional<BattleMode> mode;
  std::optional<BattleFormat> format;
  std::uint32_t index = 0;
  std::filesystem::path path;  // the document; two files may carry the same battle number
  bool operator==(const ArchiveRow&) const = default;
};

// The last hit-point value text shown per Pokémon, keyed by side label and name.
using LastHp = std::map<std::string, std::string>;

// The live view of one recognition run.
struct BattleView {
  std::vector<BattleSlot> slots;  // in the order the battles were first mentioned
  LastHp last_hp;
  double progress_pts = 0.0;

  // The slot of that battle, appended when there is none yet.
  BattleSlot& slot_mut(std::uint32_t index);
  void apply(SessionEvent event);
};

namespace state {

// The display line of one battle event object, or nothing for an event that shows no line
// (another kind, or hit points that did not change).
std::optional<EventRow> event_to_row(LastHp& last_hp, const Json& event);

}  // namespace state
