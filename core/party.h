// One team-preview reading: both parties with their alternatives, and the own picks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "json.h"

class Pokedex;

// One alternative match of a party slot.
struct Candidate {
  std::string name;
  std::string sprite;
  double score = 0.0;
  bool operator==(const Candidate&) const = default;
};

// One party slot. Until display names are filled in, `name` holds the sprite file name.
struct PokemonEntry {
  std::string name;
  std::string sprite;
  double score = 0.0;
  std::vector<Candidate> candidates;  // best first, at most 5
  bool operator==(const PokemonEntry&) const = default;
};

// One own Pokémon picked on the selection screen; order and slot count from 1.
struct SelectionEntry {
  std::uint32_t order = 0;
  std::uint32_t slot = 0;
  std::string name;
  std::string sprite;
  bool operator==(const SelectionEntry&) const = default;
};

struct PartyResult {
  std::vector<PokemonEntry> my_party;
  std::vector<PokemonEntry> opp_party;
  std::vector<SelectionEntry> my_selection;  // sorted by order
  bool operator==(const PartyResult&) const = default;

  // Drops the picks whose order is above max_order (3 in single, 4 in double battles).
  void limit_selection(std::uint32_t max_order);
  // Moves every sprite file name into `sprite` and puts its display name into `name`
  // (battle_log::fill_sprite on every entry, candidate and pick).
  void fill_sprites(const Pokedex& pokedex);
};

namespace battle_log {

// Puts the sprite file name into `sprite` and the display name into `name`; a pair whose sprite
// is already set is left alone, so applying it twice changes nothing.
void fill_sprite(std::string& name, std::string& sprite, const Pokedex& pokedex);

}  // namespace battle_log

// JSON form: objects with the keys in field order; a score that is not finite is written as null.
void to_json(Json& json, const Candidate& candidate);
void to_json(Json& json, const PokemonEntry& entry);
void to_json(Json& json, const SelectionEntry& entry);
// The object of the three keys "my_party", "opp_party", "my_selection".
void to_json(Json& json, const PartyResult& party);

// Reads a reading back: records as objects (by key) or arrays (by position). Any missing required
// field, wrong type or out-of-range number makes the whole reading unreadable.
Result<PartyResult> deserialize_party_result(const Json& value);

namespace battle_events {

// The name of the closest party entry at similarity 0.6 or more (the last of equals wins).
std::optional<std::string> best_party_match_in(std::string_view name, const std::vector<PokemonEntry>& party);
// Replaces `name` by the closest party entry's name; unchanged when none is close enough.
void best_party_match(std::string& name, const std::vector<PokemonEntry>& party);

}  // namespace battle_events
