// What the session tracker reports to the window, one value per happening, sent by value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "battle_terms.h"
#include "json.h"
#include "party.h"

struct SessionEvent {
  // A team-preview screen began a new battle.
  struct BattleStarted {
    BattleMode mode = BattleMode::Rank;
    BattleFormat format = BattleFormat::Single;
    std::uint32_t index = 0;
  };
  // The latest team-preview reading of the open battle, display names filled in.
  struct PartyUpdate {
    PartyResult party;
    std::uint32_t index = 0;
    std::uint32_t samples = 0;
  };
  // A battle was written, or its opponent party corrected and rewritten.
  struct BattleSaved {
    PartyResult party;
    double match_score = 0.0;
    std::uint32_t index = 0;
    std::uint32_t samples = 0;
  };
  // The opponent's picked Pokémon, display names.
  struct OppSelection {
    std::vector<std::string> names;
    std::uint32_t index = 0;
  };
  // One battle event object ("message", "proc" or "hp").
  struct Event {
    Json event;
    std::uint32_t index = 0;
  };
  struct BattleResult {
    std::string result_text;
    ResultKind result = ResultKind::Draw;
    double pts = 0.0;
    std::uint32_t index = 0;
  };
  // Video time of the frame being worked on.
  struct Progress {
    double pts = 0.0;
  };

  std::variant<BattleStarted, PartyUpdate, BattleSaved, OppSelection, Event, BattleResult, Progress> value;
};

// One message from the worker to the window.
struct WorkerMsg {
  // Models loaded, capture device open, tracker built.
  struct Ready {};
  struct Session {
    SessionEvent event;
  };
  // Always the last message of a run; the error's whole chain when the run failed.
  struct Stopped {
    std::optional<std::string> error;
  };
  // Something the user should know while the run goes on (no picture comes from the device), or
  // nothing once it is over.
  struct Notice {
    std::optional<std::string> text;
  };

  std::variant<Ready, Session, Stopped, Notice> value;
};
