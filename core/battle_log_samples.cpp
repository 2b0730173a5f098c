// Aggregation of a battle's team-preview samples into one reading, and sprite naming.
//
// The tables below are small vectors kept in the order their keys were first met. Wherever the
// votes leave a full tie, the key met last wins; any fixed rule would do.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "battle_log.h"

namespace battle_log {
namespace {

constexpr double kQualityBand = 0.08;
constexpr std::size_t kMaxCandidates = 5;
const char* const kNoSamples = "샘플이 없는 배틀";

// The leading ASCII digits of a sprite file name: "0026_01.png" and "0026.png" share "0026".
std::string_view dex_key(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return name.substr(0, digits);
}

// Finds the item whose `key` field equals key, appending a fresh one when there is none.
template <typename Item>
Item& find_or_add(std::vector<Item>& items, std::string_view key) {
  for (auto& item : items)
    if (item.key == key) return item;
  Item& added = items.emplace_back();
  added.key = key;
  return added;
}

template <typename Item>
const Item* find(const std::vector<Item>& items, std::string_view key) {
  for (const auto& item : items)
    if (item.key == key) return &item;
  return nullptr;
}

struct NameTally {
  std::string key;  // full sprite file name
  std::uint32_t count = 0;
};

struct KeyVote {
  std::string key;  // dex key
  std::uint32_t count = 0;
  double score_sum = 0.0;
  std::vector<NameTally> names;
};

struct CandidateStat {
  std::string key;  // full sprite file name
  std::uint32_t count = 0;
  double score_sum = 0.0;
};

struct KeyStrength {
  std::string key;  // dex key
  double sum = 0.0;
};

// The vote tables of one party position.
struct PositionVotes {
  std::vector<KeyVote> keys;
  std::vector<CandidateStat> candidates;
  std::vector<KeyStrength> strength;
};

// The best score per dex key among one entry's candidates and the entry itself, so that one
// entry adds to a key's strength once however many of its forms it lists.
std::vector<KeyStrength> entry_strengths(const PokemonEntry& entry) {
  std::vector<KeyStrength> best;
  const auto offer = [&best](std::string_view name, double score) {
    for (auto& held : best) {
      if (held.key != dex_key(name)) continue;
      if (score > held.sum || std::isnan(held.sum)) held.sum = score;
      return;
    }
    best.push_back({std::string(dex_key(name)), score});
  };
  for (const auto& candidate : entry.candidates) offer(candidate.name, candidate.score);
  offer(entry.name, entry.score);
  return best;
}

void count_entry(PositionVotes& votes, const PokemonEntry& entry) {
  KeyVote& vote = find_or_add(votes.keys, dex_key(entry.name));
  vote.count += 1;
  vote.score_sum += entry.score;
  find_or_add(vote.names, entry.name).count += 1;

  for (const auto& candidate : entry.candidates) {
    CandidateStat& stat = find_or_add(votes.candidates, candidate.name);
    stat.count += 1;
    stat.score_sum += candidate.score;
  }
  for (const auto& strength : entry_strengths(entry)) find_or_add(votes.strength, strength.key).sum += strength.sum;
}

std::vector<PositionVotes> count_side(const std::vector<const std::vector<PokemonEntry>*>& parties) {
  std::vector<PositionVotes> positions;
  for (const auto* party : parties) {
    if (positions.size() < party->size()) positions.resize(party->size());
    for (std::size_t i = 0; i < party->size(); ++i) count_entry(positions[i], (*party)[i]);
  }
  return positions;
}

// Negative when a loses to b, 0 when they are equal, positive when a wins: more votes first, then
// the greater strength; strengths that do not compare (NaN) count as equal.
int compare_votes(const KeyVote& a, const KeyVote& b, const std::vector<KeyStrength>& strengths) {
  if (a.count != b.count) return a.count > b.count ? 1 : -1;
  const auto strength_of = [&strengths](const KeyVote& vote) {
    const KeyStrength* found = find(strengths, vote.key);
    return found ? found->sum : 0.0;
  };
  const double sa = strength_of(a);
  const double sb = strength_of(b);
  if (sa > sb) return 1;
  if (sa < sb) return -1;
  return 0;
}

// NaN means sort behind every number, keeping the ordering strict and weak.
bool higher_mean(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

std::vector<Candidate> merge_candidates(const std::vector<CandidateStat>& stats) {
  std::vector<Candidate> kept;
  for (const auto& stat : stats) {
    const double mean = stat.score_sum / stat.count;
    auto same_key = std::find_if(kept.begin(), kept.end(),
                                 [&](const Candidate& c) { return dex_key(c.name) == dex_key(stat.key); });
    if (same_key == kept.end()) {
      kept.push_back({stat.key, "", mean});
    } else if (mean > same_key->score) {
      *same_key = {stat.key, "", mean};
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    return higher_mean(a.score, b.score);
  });
  if (kept.size() > kMaxCandidates) kept.resize(kMaxCandidates);
  return kept;
}

PokemonEntry vote_slot(const PositionVotes& votes) {
  const KeyVote* winner = &votes.keys.front();
  for (const auto& vote : votes.keys)
    if (compare_votes(vote, *winner, votes.strength) >= 0) winner = &vote;

  const NameTally* name = &winner->names.front();
  for (const auto& tally : winner->names)
    if (tally.count >= name->count) name = &tally;

  return PokemonEntry{name->key, "", winner->score_sum / winner->count, merge_candidates(votes.candidates)};
}

std::vector<PokemonEntry> vote_side(const std::vector<const std::vector<PokemonEntry>*>& parties) {
  std::vector<PokemonEntry> side;
  for (const auto& votes : count_side(parties)) side.push_back(vote_slot(votes));
  return side;
}

struct OrderRecord {
  std::uint32_t order = 0;
  std::uint32_t slot = 0;
  std::uint32_t count = 0;
};

struct OrderTally {
  std::uint32_t order = 0;
  std::uint32_t count = 0;
};

struct SlotTally {
  std::uint32_t slot = 0;
  std::vector<OrderTally> orders;
};

// Each slot takes its most-voted order; each order then keeps the slot with the most votes for
// it (the lowest slot between equals). A slot that loses its order gets no other.
std::vector<SelectionEntry> vote_order(const std::vector<const PartyResult*>& samples,
                                       const std::vector<PokemonEntry>& my_party) {
  std::vector<SlotTally> slots;
  for (const auto* sample : samples) {
    for (const auto& pick : sample->my_selection) {
      auto slot = std::find_if(slots.begin(), slots.end(), [&](const SlotTally& s) { return s.slot == pick.slot; });
      if (slot == slots.end()) slot = slots.insert(slots.end(), SlotTally{pick.slot, {}});
      auto order = std::find_if(slot->orders.begin(), slot->orders.end(),
                                [&](const OrderTally& o) { return o.order == pick.order; });
      if (order == slot->orders.end()) order = slot->orders.insert(slot->orders.end(), OrderTally{pick.order, 0});
      order->count += 1;
    }
  }

  std::vector<OrderRecord> records;
  for (const auto& slot : slots) {
    const OrderTally* best = &slot.orders.front();
    for (const auto& order : slot.orders)
      if (order.count >= best->count) best = &order;
    records.push_back({best->order, slot.slot, best->count});
  }
  std::sort(records.begin(), records.end(), [](const OrderRecord& a, const OrderRecord& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.count != b.count) return a.count > b.count;
    return a.slot < b.slot;
  });

  std::vector<SelectionEntry> selection;
  std::optional<std::uint32_t> previous_order;
  for (const auto& record : records) {
    if (previous_order == record.order) continue;
    previous_order = record.order;
    if (record.slot < 1 || record.slot > my_party.size()) continue;
    selection.push_back({record.order, record.slot, my_party[record.slot - 1].name, ""});
  }
  return selection;
}

double mean_score(const std::vector<PokemonEntry>& a, const std::vector<PokemonEntry>& b) {
  if (a.empty() && b.empty()) return 0.0;
  double sum = 0.0;
  for (const auto& entry : a) sum += entry.score;
  for (const auto& entry : b) sum += entry.score;
  return sum / static_cast<double>(a.size() + b.size());
}

// The samples that read no clearly worse than the best one, in the order taken.
std::vector<const PartyResult*> quality_band(const std::vector<PartyResult>& samples) {
  std::vector<double> qualities;
  double best = -std::numeric_limits<double>::infinity();
  for (const auto& sample : samples) {
    qualities.push_back(sample_quality(sample));
    if (qualities.back() > best) best = qualities.back();
  }
  std::vector<const PartyResult*> kept;
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (!std::isnan(qualities[i]) && qualities[i] >= best - kQualityBand) kept.push_back(&samples[i]);
  return kept;
}

}  // namespace

double sample_quality(const PartyResult& sample) { return mean_score(sample.my_party, sample.opp_party); }

Result<AggregatedParty> aggregate_samples(const std::vector<PartyResult>& samples, const Pokedex& pokedex) {
  const auto kept = quality_band(samples);
  if (kept.empty()) return Error(kNoSamples);

  std::vector<const std::vector<PokemonEntry>*> mine;
  std::vector<const std::vector<PokemonEntry>*> theirs;
  for (const auto* sample : kept) {
    mine.push_back(&sample->my_party);
    theirs.push_back(&sample->opp_party);
  }
  AggregatedParty result;
  result.party.my_party = vote_side(mine);
  result.party.opp_party = vote_side(theirs);
  result.party.my_selection = vote_order(kept, result.party.my_party);
  result.match_score = mean_score(result.party.my_party, result.party.opp_party);
  result.party.fill_sprites(pokedex);
  return result;
}

}  // namespace battle_log
