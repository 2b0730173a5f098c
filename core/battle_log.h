// The battle record of one recognition run: team-preview samples gathered into numbered battles,
// their aggregation into one reading, the battle document and its summary, sample frames, later
// edits of the last written battle, and the moving of documents of the old folder layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "embedded.h"
#include "error.h"
#include "party.h"

// The one reading of a closed battle, with display names, and how well its teams matched.
struct AggregatedParty {
  PartyResult party;
  double match_score = 0.0;
};

namespace battle_log {

// ---- Aggregation and naming ------------------------------------------------------------------

// Puts the sprite file name into `sprite` and the display name into `name`; a pair whose sprite
// is already set is left alone, so applying it twice changes nothing.
void fill_sprite(std::string& name, std::string& sprite, const Pokedex& pokedex);

// The mean score over both parties' entries; 0 for a reading without entries.
double sample_quality(const PartyResult& sample);

// Votes the samples (sprite file names as names) into one reading with display names.
// Fails with "샘플이 없는 배틀" when no sample is usable.
Result<AggregatedParty> aggregate_samples(const std::vector<PartyResult>& samples, const Pokedex& pokedex);

}  // namespace battle_log
