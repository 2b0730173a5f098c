// One team-preview reading: both parties with their alternatives, and the own picks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};
