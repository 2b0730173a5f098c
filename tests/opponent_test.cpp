/*
 * Checks how Pokémon names from message and HP events are gathered as the opponent's sightings,
 * and what follows from them: party corrections, the selected names and one agreed reading of the
 * trainer's name. Small builders set up sightings, party entries and events by hand, so each test
 * starts from exactly the state it needs. Sightings keep one count per exact spelling, in order of
 * first notice. Matching them against the party, by contrast, tolerates a misread syllable.
 */
#include "opponent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::string> names_of(const OpponentSightings& s) {
  std::vector<std::string> names;
  for (const Sighting& sighting : s.sightings) names.push_back(sighting.name);
  return names;
}

// Sets counts directly instead of calling note repeatedly. The given order matters, since
// corrections and selection follow the order of sightings.
OpponentSightings seen(std::initializer_list<std::pair<const char*, std::uint32_t>> counts) {
  OpponentSightings s;
  for (const auto& [name, count] : counts) s.sightings.push_back({name, count});
  return s;
}

// The sprite is derived from the name, as in candidate below, so replacing an entry by a candidate
// shows in both fields.
PokemonEntry entry(std::string name, std::vector<Candidate> candidates = {}) {
  return PokemonEntry{name, name + ".png", 0.5, std::move(candidates)};
}

Candidate candidate(std::string name, double score) { return Candidate{name, name + ".png", score}; }

std::vector<std::string> party_names(const std::vector<PokemonEntry>& party) {
  std::vector<std::string> names;
  for (const PokemonEntry& e : party) names.push_back(e.name);
  return names;
}

// note returns true for a new name and again when it reaches three sightings: 피카츄 gives true,
// false, true, false at counts 1 to 4. Text with nothing left after trimming returns false and
// leaves no entry.
TEST(SightingsNote, TrimsTheOpponentWordAndCountsExactNames) {
  OpponentSightings s;
  EXPECT_TRUE(s.note("상대 피카츄"));
  EXPECT_FALSE(s.note(" 피카츄 "));
  EXPECT_TRUE(s.note("상대상대 피카츄"));  // third sighting
  EXPECT_FALSE(s.note("피카츄"));          // fourth
  EXPECT_FALSE(s.note("상대"));
  EXPECT_FALSE(s.note("  "));
  EXPECT_TRUE(s.note("피카추"));  // no fuzzy merging: a new name
  ASSERT_EQ(s.sightings.size(), 2u);
  EXPECT_EQ(s.sightings[0], (Sighting{"피카츄", 4}));
  EXPECT_EQ(s.sightings[1], (Sighting{"피카추", 1}));
}

// Lays the fields over a minimal event; an equal key replaces the default, and an empty object
// leaves no action, side or who.
Json message_event(Json fields) {
  Json event = {{"pts", 12.5}, {"kind", "message"}, {"text", "..."}};
  for (auto it = fields.begin(); it != fields.end(); ++it) event[it.key()] = it.value();
  return event;
}

// The who of an opponent's message is noted, except for withdraw. A send_out has the trainer as
// who, so its names come from what, whichever side it carries.
TEST(SightingsObserve, MessageEvents) {
  const struct {
    const char* label;
    Json event;
    bool changed;
    std::vector<std::string> noted;
  } cases[] = {
      {"opp faint", message_event({{"action", "faint"}, {"side", "opp"}, {"who", "피카츄"}}), true, {"피카츄"}},
      {"my faint", message_event({{"action", "faint"}, {"side", "my"}, {"who", "피카츄"}}), false, {}},
      {"send_out names, not the trainer",
       message_event({{"action", "send_out"}, {"side", "opp"}, {"who", "민수"}, {"what", "피카츄와 라이츄"}}), true,
       {"피카츄", "라이츄"}},
      {"send_out with 과",
       message_event({{"action", "send_out"}, {"side", "opp"}, {"who", "민수"}, {"what", "이상해꽃과 리자몽"}}), true,
       {"이상해꽃", "리자몽"}},
      {"send_out pieces are trimmed and empty ones skipped",
       message_event({{"action", "send_out"}, {"side", "opp"}, {"who", "민수"}, {"what", "와피카츄 와 라이츄과"}}), true,
       {"피카츄", "라이츄"}},
      {"send_out what is noted on any side",
       message_event({{"action", "send_out"}, {"side", "my"}, {"who", "민수"}, {"what", "피카츄"}}), true, {"피카츄"}},
      {"trainer withdraw", message_event({{"action", "withdraw"}, {"side", "opp"}, {"who", "민수"}, {"what", "피카츄"}}),
       false, {}},
      {"withdraw call without who", message_event({{"action", "withdraw"}, {"side", "opp"}, {"what", "피카츄"}}), false,
       {}},
      {"opp without who", message_event({{"action", "missed"}, {"side", "opp"}}), false, {}},
      {"unparsed message", message_event(Json::object()), false, {}},
      {"who is not a text", message_event({{"action", "faint"}, {"side", "opp"}, {"who", 3}}), false, {}},
  };
  for (const auto& c : cases) {
    // Fresh for each case: a second sighting of a name carried over from an earlier case would
    // make observe_event return false.
    OpponentSightings s;
    EXPECT_EQ(s.observe_event(c.event), c.changed) << c.label;
    EXPECT_EQ(names_of(s), c.noted) << c.label;
  }
}

TEST(SightingsObserve, HpAndOtherEvents) {
  // The malformed slots stand between two good ones: they must be skipped without ending the walk,
  // or 라이츄 would be missed. The name on the my side must not be noted.
  const Json hp = {{"pts", 3.0},
                   {"kind", "hp"},
                   {"opp", {{{"slot", 1}, {"name", "피카츄"}, {"percent", 45}},
                            {{"slot", 2}, {"percent", 80}},
                            {{"slot", 3}, {"name", 7}, {"percent", 80}},
                            "피카츄",
                            nullptr,
                            {{"slot", 4}, {"name", "라이츄"}, {"percent", 10}}}},
                   {"my", {{{"slot", 1}, {"name", "한카리아스"}, {"current", 100}, {"max", 183}}}}};
  OpponentSightings s;
  EXPECT_TRUE(s.observe_event(hp));
  EXPECT_THAT(names_of(s), ElementsAre("피카츄", "라이츄"));
  EXPECT_FALSE(s.observe_event(hp));  // both seen twice now
  EXPECT_TRUE(s.observe_event(hp));   // both reach their third sighting

  // None of these may be noted, not even the proc event, which has side opp and a who.
  OpponentSightings other;
  EXPECT_FALSE(other.observe_event({{"kind", "hp"}, {"opp", Json::array()}, {"my", Json::array()}}));
  EXPECT_FALSE(other.observe_event({{"kind", "proc"}, {"side", "opp"}, {"action", "ability"}, {"what", "위협"},
                                    {"who", "피카츄"}}));
  EXPECT_FALSE(other.observe_event({{"kind", 1}, {"side", "opp"}, {"who", "피카츄"}}));
  EXPECT_FALSE(other.observe_event(Json::array({"message"})));
  EXPECT_FALSE(other.observe_event(Json("message")));
  EXPECT_THAT(other.sightings, IsEmpty());
}

TEST(SightingsObserve, ReportsAChangeWhenAnyNameReachesItsThirdSighting) {
  OpponentSightings s = seen({{"피카츄", 2}, {"라이츄", 5}});
  // 라이츄 goes to 6 (no change), 피카츄 reaches 3: the later note still counts.
  EXPECT_TRUE(s.observe_event(
      message_event({{"action", "send_out"}, {"side", "opp"}, {"who", "민수"}, {"what", "라이츄와 피카츄"}})));
  EXPECT_EQ(s.sightings[0].count, 3u);
  EXPECT_EQ(s.sightings[1].count, 6u);
}

Json send_out(const std::string& trainer, const std::string& pokemon) {
  return Json{{"pts", 1.0},        {"kind", "message"}, {"text", trainer + "은 " + pokemon + "를 내보냈다!"},
              {"side", "opp"},     {"action", "send_out"}, {"who", trainer}, {"what", pokemon}};
}

Json result_line(const std::string& trainer) {
  return Json{{"pts", 9.0}, {"kind", "message"}, {"text", trainer + "과의 승부에서 이겼다!"}, {"action", "result"}};
}

// observe adds to the counts of earlier calls and returns true only when an already chosen name
// gives way to another. Choosing the first name therefore returns false.
TEST(TrainerNames, TheReadingMostLinesAgreeOnNamesTheTrainerEverywhere) {
  TrainerNames names;
  EXPECT_FALSE(names.observe({Json{{"kind", "message"}, {"text", "리자몽의 화염방사!"}}}));
  EXPECT_EQ(names.name(), "");
  EXPECT_FALSE(names.observe({send_out("트레이너 도윤", "마기라스")}));
  EXPECT_EQ(names.name(), "도윤");

  // Equally common readings keep the first; a reading that more lines agree on takes over.
  Json second = send_out("트레이너 도운", "드래펄트");
  EXPECT_FALSE(names.observe({second}));
  names.rename(second);
  EXPECT_EQ(second["who"], "트레이너 도윤");
  EXPECT_EQ(second["text"], "트레이너 도윤은 드래펄트를 내보냈다!");
  EXPECT_EQ(second["raw"], "트레이너 도운은 드래펄트를 내보냈다!");
  // Key order is kept: pts stays first and raw goes directly after text, not to the end.
  EXPECT_EQ(second.begin().key(), "pts");
  EXPECT_EQ(std::next(second.find("text")).key(), "raw");
  // These two lines bring 도운 to 3 readings against 1 for 도윤.
  EXPECT_TRUE(names.observe({send_out("트레이너 도운", "해피너스"), send_out("트레이너 도운", "야도란")}));
  EXPECT_EQ(names.name(), "도운");
  names.rename(second);
  EXPECT_EQ(second["who"], "트레이너 도운");
  // raw holds the text as first read. Had the second rename saved the text it found, raw would now
  // say 도윤.
  EXPECT_EQ(second["raw"], "트레이너 도운은 드래펄트를 내보냈다!");

  // The result line counts as a reading, with or without the title, and is given the chosen name.
  EXPECT_FALSE(names.observe({result_line("도윤")}));
  // The result line brought 도윤 to 2 readings, still behind the 3 of 도운.
  EXPECT_EQ(names.renamed_result("트레이너 도윤과의 승부에서 이겼다!"), "트레이너 도운과의 승부에서 이겼다!");
  EXPECT_EQ(names.renamed_result("승부에서 이겼다!"), "승부에서 이겼다!");
  // A title read with a wrong syllable is the title.
  Json misread_title = send_out("트레어너 도운", "블래키");
  EXPECT_FALSE(names.observe({misread_title}));
  names.rename(misread_title);
  EXPECT_EQ(misread_title["who"], "트레이너 도운");
  EXPECT_EQ(misread_title["text"], "트레이너 도운은 블래키를 내보냈다!");
  EXPECT_EQ(names.renamed_result("트레이녀 도윤과의 승부에서 이겼다!"), "트레이너 도운과의 승부에서 이겼다!");
  Json move = Json{{"kind", "message"}, {"text", "트레이너 도윤의 리자몽의 화염방사!"}, {"action", "move"}};
  // A move event without who is left alone, even though its text contains the outvoted reading.
  names.rename(move);
  EXPECT_EQ(move["text"], "트레이너 도윤의 리자몽의 화염방사!");
}

// correct_party edits the party in place and returns the old and new name of each replaced entry.
// The new name is the candidate's spelling, 망나뇽, not the sighted misreading 망나농.
TEST(CorrectParty, ReplacesAnUnseenEntryByItsMatchingCandidate) {
  std::vector<PokemonEntry> party = {
      entry("피카츄", {candidate("망나뇽", 0.95)}),
      entry("보만다", {candidate("망나뇽", 0.3), candidate("망나뇽", 0.9)}),
      entry("킹드라"),
  };
  const std::vector<Candidate> candidates_before = party[1].candidates;
  // 피카츄 is seen, so its better candidate is passed over; 망나농 is a misread that still matches 망나뇽.
  const OpponentSightings s = seen({{"피카츄", 1}, {"망나농", 3}});
  EXPECT_THAT(opponent::correct_party(party, s), ElementsAre(Correction{"보만다", "망나뇽"}));
  EXPECT_EQ(party[1].name, "망나뇽");
  EXPECT_EQ(party[1].sprite, "망나뇽.png");
  EXPECT_DOUBLE_EQ(party[1].score, 0.3);  // the first matching candidate, not the best one
  EXPECT_EQ(party[1].candidates, candidates_before);
  EXPECT_THAT(party_names(party), ElementsAre("피카츄", "망나뇽", "킹드라"));
  // The corrected entry now matches the sighting: a second pass changes nothing.
  EXPECT_THAT(opponent::correct_party(party, s), IsEmpty());
}

TEST(CorrectParty, LeavesThePartyAloneWithoutGrounds) {
  // 보만다 offers 피카츄 too: a sighted name that the party already holds must not take it.
  const std::vector<PokemonEntry> original = {entry("보만다", {candidate("망나뇽", 0.9), candidate("피카츄", 0.8)}),
                                              entry("피카츄")};
  // Each case lacks one condition for a correction: three sightings, a name that matches nothing
  // in the party, an entry offering it, or that entry being unseen. A single sighting already
  // protects an entry, as with 보만다 in the last case.
  const struct {
    const char* label;
    OpponentSightings sightings;
  } cases[] = {
      {"seen only twice", seen({{"망나뇽", 2}})},
      {"already in the party", seen({{"피카츄", 5}})},
      {"close enough to a party name", seen({{"피카추", 5}})},
      {"no entry offers it", seen({{"한카리아스", 9}})},
      {"the only offering entry is seen", seen({{"보만다", 1}, {"망나뇽", 3}})},
  };
  for (const auto& c : cases) {
    std::vector<PokemonEntry> party = original;
    EXPECT_THAT(opponent::correct_party(party, c.sightings), IsEmpty()) << c.label;
    EXPECT_EQ(party, original) << c.label;
  }
}

// Entries compete by the score of the candidate that matches the sighting, not by their best one.
// 킹드라 also offers 한카리아스 at 0.9, yet 보만다 wins the third case with 0.8 against 0.6.
TEST(CorrectParty, PicksTheHighestScoreAndTheLaterEntryOnTies) {
  const struct {
    const char* label;
    double first;
    double second;
    const char* replaced;
  } cases[] = {
      {"tie: later entry", 0.7, 0.7, "킹드라"},
      {"later entry scores higher", 0.6, 0.8, "킹드라"},
      {"earlier entry scores higher", 0.8, 0.6, "보만다"},
  };
  for (const auto& c : cases) {
    std::vector<PokemonEntry> party = {entry("보만다", {candidate("망나뇽", c.first)}), entry("피카츄"),
                                       entry("킹드라", {candidate("한카리아스", 0.9), candidate("망나뇽", c.second)})};
    EXPECT_THAT(opponent::correct_party(party, seen({{"망나뇽", 3}})), ElementsAre(Correction{c.replaced, "망나뇽"}))
        << c.label;
  }
}

// Whether an entry is seen is judged anew after each correction. By score alone, 한카리아스 would
// overwrite the 망나뇽 just put in, because that entry offers it at 0.5 against 0.4 for 킹드라.
TEST(CorrectParty, CorrectsOneEntryPerSightingInSightingOrder) {
  std::vector<PokemonEntry> party = {entry("보만다", {candidate("망나뇽", 0.5), candidate("한카리아스", 0.5)}),
                                     entry("킹드라", {candidate("한카리아스", 0.4)})};
  // 망나뇽 takes 보만다 first; 한카리아스 then finds 보만다 seen (its new name is sighted) and takes 킹드라.
  EXPECT_THAT(opponent::correct_party(party, seen({{"망나뇽", 3}, {"한카리아스", 4}})),
              ElementsAre(Correction{"보만다", "망나뇽"}, Correction{"킹드라", "한카리아스"}));
  EXPECT_THAT(party_names(party), ElementsAre("망나뇽", "한카리아스"));
}

TEST(SelectedNames, PartyNamesInSightingOrderAtMostFour) {
  const std::vector<PokemonEntry> party = {entry("피카츄"), entry("라이츄"), entry("리자몽"),
                                           entry("거북왕"), entry("이상해꽃"), entry("망나뇽")};
  EXPECT_THAT(opponent::selected_names(OpponentSightings{}, party), IsEmpty());
  EXPECT_THAT(opponent::selected_names(seen({{"한카리아스", 3}}), party), IsEmpty());
  // One sighting is enough here, unlike for a correction. 피카추 and 피카츄 lead to the same entry,
  // which is listed once under its party name; 한카리아스 matches none.
  EXPECT_THAT(opponent::selected_names(seen({{"리자몽", 1}, {"피카추", 1}, {"피카츄", 2}, {"한카리아스", 3}}), party),
              ElementsAre("리자몽", "피카츄"));
  // All five sightings match an entry, so 리자몽, sighted last, is the one cut off.
  EXPECT_THAT(opponent::selected_names(
                  seen({{"망나뇽", 1}, {"거북왕", 1}, {"피카츄", 1}, {"라이츄", 1}, {"리자몽", 1}}), party),
              ElementsAre("망나뇽", "거북왕", "피카츄", "라이츄"));
  EXPECT_THAT(opponent::selected_names(seen({{"피카츄", 1}}), std::vector<PokemonEntry>{}), IsEmpty());
}

TEST(SelectedNames, EqualSimilarityGoesToTheLaterEntry) {
  // "피카츄C" is 0.75 similar to both entries.
  const std::vector<PokemonEntry> party = {entry("피카츄A"), entry("피카츄B"), entry("라이츄")};
  EXPECT_THAT(opponent::selected_names(seen({{"피카츄C", 1}}), party), ElementsAre("피카츄B"));
}

}  // namespace
