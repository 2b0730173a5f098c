// Opponent inference: the opponent names seen in a battle's events, used to repair the team-preview
// reading of the opponent's party and to infer which of its Pokémon were picked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "party.h"

struct Sighting {
  std::string name;
  std::uint32_t count = 1;
  bool operator==(const Sighting&) const = default;
};

// The opponent names of one battle in the order first seen, each once, with how often it was seen.
struct OpponentSightings {
  std::vector<Sighting> sightings;

  // Counts one sighting; true when the name is new or has just been seen for the third time.
  bool note(std::string_view name);
  // Notes the opponent names of one battle event object; true when any note returned true.
  bool observe_event(const Json& event);
};

// The opponent trainer's name as the lines of one battle read it: send-out and withdraw lines in
// "who", the result line before "과의"/"와의", the title "트레이너" left out. One trainer has one
// name per battle: the reading most lines agree on (the first seen of equally common ones); a
// title read with a wrong syllable is written as the title.
class TrainerNames {
 public:
  // Notes the readings of the events; true when the chosen name changed from one already chosen.
  bool observe(const std::vector<Json>& events);
  // The chosen name; empty before any reading.
  const std::string& name() const { return name_; }
  // Gives an event that names the trainer the chosen name, in "who" and in its text (the text as
  // read is kept as "raw").
  void rename(Json& event) const;
  // A result line with the chosen name.
  std::string renamed_result(std::string text) const;

 private:
  std::vector<Sighting> readings_;
  std::string name_;
};

// One repaired party entry: its name before and after.
struct Correction {
  std::string before;
  std::string after;
  bool operator==(const Correction&) const = default;
};

namespace opponent {

// Replaces party entries by one of their candidates when a name seen at least three times is
// missing from the party. Returns the replacements in the order made.
std::vector<Correction> correct_party(std::vector<PokemonEntry>& party, const OpponentSightings& sightings);

// The names of the party entries that the sightings point to, in sighting order, at most 4.
std::vector<std::string> selected_names(const OpponentSightings& sightings, const std::vector<PokemonEntry>& party);

}  // namespace opponent
