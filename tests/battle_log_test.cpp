#include "battle_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

Pokedex small_pokedex() {
  Pokedex dex;
  dex.names = {{25, "피카츄"}, {26, "라이츄"}, {6, "리자몽"}, {3, "이상해꽃"}, {9, "거북왕"}};
  return dex;
}

PokemonEntry entry(std::string name, double score, std::vector<Candidate> candidates = {}) {
  return PokemonEntry{std::move(name), "", score, std::move(candidates)};
}

// A reading whose every own and opponent slot reads `name` at `score`.
PartyResult uniform(const std::string& name, double score, std::size_t size = 6) {
  PartyResult party;
  for (std::size_t i = 0; i < size; ++i) {
    party.my_party.push_back(entry(name, score, {{name, "", score}}));
    party.opp_party.push_back(entry(name, score, {{name, "", score}}));
  }
  return party;
}

AggregatedParty aggregate(const std::vector<PartyResult>& samples) {
  auto result = battle_log::aggregate_samples(samples, small_pokedex());
  if (!result) ADD_FAILURE() << result.error().whole_chain();
  return result ? *result : AggregatedParty{};
}

// ---- Aggregation ---------------------------------------------------------------------------

TEST(Aggregation, SingleSampleKeepsItsSlotsAndRegroupsCandidates) {
  PartyResult sample;
  sample.my_party = {
      entry("0025.png", 0.9,
            {{"0025.png", "", 0.9}, {"0026_01.png", "", 0.5}, {"0026.png", "", 0.6}, {"0027.png", "", 0.7},
             {"0028.png", "", 0.3}, {"0029.png", "", 0.2}, {"0030.png", "", 0.1}}),
      entry("0006.png", 0.8),
  };
  sample.opp_party = {entry("0009_01.png", 0.7)};
  sample.my_selection = {{1, 2, "0006.png", ""}, {2, 1, "0025.png", ""}};

  const AggregatedParty result = aggregate({sample});
  ASSERT_EQ(result.party.my_party.size(), 2u);
  const PokemonEntry& first = result.party.my_party[0];
  EXPECT_EQ(first.name, "피카츄");
  EXPECT_EQ(first.sprite, "0025.png");
  EXPECT_DOUBLE_EQ(first.score, 0.9);
  const std::vector<Candidate> expected = {
      {"피카츄", "0025.png", 0.9},
      {"0027.png", "0027.png", 0.7},
      {"라이츄", "0026.png", 0.6},
      {"0028.png", "0028.png", 0.3},
      {"0029.png", "0029.png", 0.2},
  };
  EXPECT_EQ(first.candidates, expected);
  EXPECT_EQ(result.party.my_party[1], (PokemonEntry{"리자몽", "0006.png", 0.8, {}}));
  EXPECT_EQ(result.party.opp_party, (std::vector<PokemonEntry>{{"거북왕", "0009_01.png", 0.7, {}}}));
  const std::vector<SelectionEntry> picks = {{1, 2, "리자몽", "0006.png"}, {2, 1, "피카츄", "0025.png"}};
  EXPECT_EQ(result.party.my_selection, picks);
  EXPECT_DOUBLE_EQ(result.match_score, (0.9 + 0.8 + 0.7) / 3);
}

TEST(Aggregation, QualityBandDropsClearlyWorseSamples) {
  const struct {
    double second_quality;
    double expected_score;
  } cases[] = {
      {0.83, (0.90 + 0.83) / 2},  // within 0.08 of the best: both vote
      {0.81, 0.90},               // more than 0.08 below: left out
  };
  for (const auto& c : cases) {
    const AggregatedParty result = aggregate({uniform("0025.png", 0.90), uniform("0025.png", c.second_quality)});
    ASSERT_EQ(result.party.my_party.size(), 6u);
    EXPECT_DOUBLE_EQ(result.party.opp_party[3].score, c.expected_score) << c.second_quality;
    EXPECT_DOUBLE_EQ(result.match_score, c.expected_score) << c.second_quality;
  }
}

TEST(Aggregation, NotANumberSamplesNeverVote) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const AggregatedParty result = aggregate({uniform("0006.png", nan), uniform("0025.png", 0.5)});
  ASSERT_FALSE(result.party.my_party.empty());
  EXPECT_EQ(result.party.my_party[0].name, "피카츄");

  for (const auto& samples : {std::vector<PartyResult>{uniform("0025.png", nan), uniform("0006.png", nan)},
                              std::vector<PartyResult>{}}) {
    const auto failed = battle_log::aggregate_samples(samples, small_pokedex());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().whole_chain(), "샘플이 없는 배틀");
  }
}

TEST(Aggregation, SlotVotesByDexKeyAndNamesTheCommonestForm) {
  std::vector<PartyResult> samples;
  for (const char* name : {"0026.png", "0026_01.png", "0026_01.png"}) {
    PartyResult sample;
    sample.my_party = {entry(name, 0.8)};
    samples.push_back(sample);
  }
  const AggregatedParty result = aggregate(samples);
  ASSERT_EQ(result.party.my_party.size(), 1u);
  EXPECT_EQ(result.party.my_party[0].name, "라이츄");
  EXPECT_EQ(result.party.my_party[0].sprite, "0026_01.png");
}

TEST(Aggregation, EqualVotesGoToTheStrongerKey) {
  // One vote each: pikachu gathers 0.8 from its own entry and 0.75 from a candidate of the other
  // sample, raichu only 0.7, whichever sample comes first.
  PartyResult pikachu_sample;
  pikachu_sample.opp_party = {entry("0025.png", 0.8, {{"0025.png", "", 0.8}})};
  PartyResult raichu_sample;
  raichu_sample.opp_party = {entry("0026.png", 0.7, {{"0026.png", "", 0.7}, {"0025_01.png", "", 0.75}})};
  EXPECT_EQ(aggregate({pikachu_sample, raichu_sample}).party.opp_party.at(0).name, "피카츄");
  EXPECT_EQ(aggregate({raichu_sample, pikachu_sample}).party.opp_party.at(0).name, "피카츄");

  // An entry adds its key's best form once: 0.8, not 0.8 + 0.7, so raichu's 0.9 is stronger.
  PartyResult two_forms;
  two_forms.opp_party = {entry("0025.png", 0.8, {{"0025.png", "", 0.8}, {"0025_01.png", "", 0.7}})};
  PartyResult strong_raichu;
  strong_raichu.opp_party = {entry("0026.png", 0.9, {{"0026.png", "", 0.9}})};
  EXPECT_EQ(aggregate({two_forms, strong_raichu}).party.opp_party.at(0).name, "라이츄");
  EXPECT_EQ(aggregate({strong_raichu, two_forms}).party.opp_party.at(0).name, "라이츄");
}

TEST(Aggregation, CandidatesAreMeanedOverSamples) {
  PartyResult a;
  a.my_party = {entry("0025.png", 0.8, {{"0025.png", "", 0.8}, {"0026.png", "", 0.2}})};
  PartyResult b;
  b.my_party = {entry("0025.png", 0.8, {{"0025.png", "", 0.6}, {"0006.png", "", 0.5}})};
  const AggregatedParty result = aggregate({a, b});
  const auto& candidates = result.party.my_party.at(0).candidates;
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].sprite, "0025.png");
  EXPECT_DOUBLE_EQ(candidates[0].score, 0.7);
  EXPECT_EQ(candidates[1].sprite, "0006.png");
  EXPECT_EQ(candidates[2].sprite, "0026.png");
}

TEST(Aggregation, LongerPartyKeepsItsLastPosition) {
  PartyResult six = uniform("0025.png", 0.8, 6);
  PartyResult five = uniform("0025.png", 0.8, 5);
  const AggregatedParty result = aggregate({five, six});
  EXPECT_EQ(result.party.opp_party.size(), 6u);
  EXPECT_EQ(result.party.my_party.size(), 6u);
}

std::vector<PartyResult> with_selections(const std::vector<std::vector<SelectionEntry>>& selections) {
  std::vector<PartyResult> samples;
  for (const auto& selection : selections) {
    PartyResult sample = uniform("0025.png", 0.8, 6);
    sample.my_selection = selection;
    samples.push_back(sample);
  }
  return samples;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> orders_and_slots(const AggregatedParty& result) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const auto& pick : result.party.my_selection) pairs.emplace_back(pick.order, pick.slot);
  return pairs;
}

TEST(Aggregation, SelectionVotesPerSlot) {
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const struct {
    const char* what;
    std::vector<std::vector<SelectionEntry>> selections;
    Pairs expected;
  } cases[] = {
      {"slot 3 votes order 1 twice and order 2 once",
       {{{1, 3, "", ""}, {2, 5, "", ""}}, {{1, 3, "", ""}, {2, 5, "", ""}}, {{2, 3, "", ""}}},
       {{1, 3}, {2, 5}}},
      {"the slot with more votes keeps the order; the other gets none",
       {{{1, 2, "", ""}, {1, 3, "", ""}}, {{1, 2, "", ""}, {1, 3, "", ""}}, {{2, 2, "", ""}, {1, 3, "", ""}}},
       {{1, 3}}},
      {"equal votes for one order: the lower slot keeps it",
       {{{1, 4, "", ""}, {1, 2, "", ""}}},
       {{1, 2}}},
      {"a slot outside the party is dropped", {{{1, 7, "", ""}, {2, 6, "", ""}, {3, 0, "", ""}}}, {{2, 6}}},
  };
  for (const auto& c : cases) EXPECT_EQ(orders_and_slots(aggregate(with_selections(c.selections))), c.expected) << c.what;
}

TEST(Aggregation, SelectionSlotBeyondAShortPartyIsDropped) {
  PartyResult sample = uniform("0025.png", 0.8, 5);
  sample.my_selection = {{1, 6, "0025.png", ""}, {2, 5, "0025.png", ""}};
  const AggregatedParty result = aggregate({sample});
  EXPECT_EQ(result.party.my_selection, (std::vector<SelectionEntry>{{2, 5, "피카츄", "0025.png"}}));
}

TEST(PartyNaming, LimitSelectionKeepsPicksUpToTheMaximum) {
  PartyResult party;
  party.my_selection = {{1, 1, "a", ""}, {2, 2, "b", ""}, {3, 3, "c", ""}, {4, 4, "d", ""}};
  party.limit_selection(3);
  EXPECT_EQ(party.my_selection, (std::vector<SelectionEntry>{{1, 1, "a", ""}, {2, 2, "b", ""}, {3, 3, "c", ""}}));
}

TEST(PartyNaming, FillSprite) {
  const Pokedex dex = small_pokedex();
  const struct {
    std::string name, sprite, expected_name, expected_sprite;
  } cases[] = {
      {"0025_01.png", "", "피카츄", "0025_01.png"},
      {"0999.png", "", "0999.png", "0999.png"},
      {"x.png", "", "x.png", "x.png"},
      {"피카츄", "0025.png", "피카츄", "0025.png"},
      {"anything", "0026.png", "anything", "0026.png"},
  };
  for (const auto& c : cases) {
    std::string name = c.name, sprite = c.sprite;
    battle_log::fill_sprite(name, sprite, dex);
    EXPECT_EQ(name, c.expected_name) << c.name;
    EXPECT_EQ(sprite, c.expected_sprite) << c.name;
    battle_log::fill_sprite(name, sprite, dex);  // a second application changes nothing
    EXPECT_EQ(name, c.expected_name) << c.name;
    EXPECT_EQ(sprite, c.expected_sprite) << c.name;
  }
}

TEST(PartyNaming, FillSpritesNamesEveryEntryCandidateAndPick) {
  PartyResult party;
  party.my_party = {entry("0025.png", 0.9, {{"0026.png", "", 0.5}})};
  party.opp_party = {entry("0006.png", 0.9, {{"0003.png", "", 0.5}})};
  party.my_selection = {{1, 1, "0025.png", ""}};
  party.fill_sprites(small_pokedex());
  EXPECT_EQ(party.my_party[0].candidates[0], (Candidate{"라이츄", "0026.png", 0.5}));
  EXPECT_EQ(party.opp_party[0].name, "리자몽");
  EXPECT_EQ(party.opp_party[0].candidates[0], (Candidate{"이상해꽃", "0003.png", 0.5}));
  EXPECT_EQ(party.my_selection[0], (SelectionEntry{1, 1, "피카츄", "0025.png"}));
}

}  // namespace
