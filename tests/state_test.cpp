/*
 * Checks how the events of a running session become what is shown. state::event_to_row turns one
 * JSON event into a row or into nothing, with LastHp carrying the hit points already shown from
 * call to call. BattleView::apply takes session events in order and files them under the battle
 * whose index they carry, so most of these tests feed a sequence and then look at the slots. The
 * last test covers the list of stored battles, which must leave out the one being played.
 */
#include "state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive.h"

namespace {

// Builds a reading with one entry for each side. The opponent's hit points are a percentage and
// the player's are a current and a maximum value, which is why the two are formatted differently
// in the rows.
Json hp_event(double pts, const std::string& opp_name, int percent, const std::string& my_name, int current, int max) {
  return Json{{"pts", pts},
              {"kind", "hp"},
              {"opp", Json::array({Json{{"slot", 1}, {"name", opp_name}, {"percent", percent}}})},
              {"my", Json::array({Json{{"slot", 1}, {"name", my_name}, {"current", current}, {"max", max}}})}};
}

// The index is the battle the event belongs to; tests with a single battle rely on the default of
// 1.
SessionEvent event_of(Json event, std::uint32_t index = 1) { return {SessionEvent::Event{std::move(event), index}}; }

TEST(EventRows, HitPointRowsShowOnlyChanges) {
  LastHp last_hp;
  const auto first = state::event_to_row(last_hp, hp_event(12.5, "피카츄", 100, "리자몽", 150, 150));
  ASSERT_TRUE(first.has_value());
  // A first reading has no earlier value to compare with, so it shows without an arrow. The flag
  // in each change is true for the opponent's side.
  EXPECT_EQ(*first, (EventRow{"", {{"피카츄 100%", true}, {"리자몽 150/150", false}}, std::nullopt, 12.5, std::nullopt}));

  EXPECT_FALSE(state::event_to_row(last_hp, hp_event(13, "피카츄", 100, "리자몽", 150, 150)).has_value());

  // Only the opponent's value moved, from 100 to 45, so the player's unchanged entry is left out
  // of the row.
  const auto changed = state::event_to_row(last_hp, hp_event(14, "피카츄", 45, "리자몽", 150, 150));
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->hp, (std::vector<HpChange>{{"피카츄 100% → 45%", true}}));
}

// Odd values must neither throw nor drop the entry. A fraction, a text or a missing number gives
// 0, and so does 18446744073709551615, which is beyond the signed 64-bit range, while the largest
// value inside it, 9223372036854775807, is kept. A missing name shows as "?", and the bare 7 in
// the player's list still gives "? 0/0".
TEST(EventRows, HitPointNumbersThatAreNoIntegersShowAsZero) {
  LastHp last_hp;
  const Json event = Json::parse(R"({"kind":"hp","side":"my","opp":[
      {"name":"가","percent":45.5},{"name":"나","percent":-5},{"name":"다","percent":18446744073709551615},
      {"percent":"7"},{"name":"라","percent":9223372036854775807}],
      "my":[{"name":"마","current":3},7]})");
  const auto row = state::event_to_row(last_hp, event);
  ASSERT_TRUE(row.has_value());
  const std::vector<HpChange> expected = {
      {"가 0%", true}, {"나 -5%", true}, {"다 0%", true}, {"? 0%", true}, {"라 9223372036854775807%", true},
      {"마 3/0", false}, {"? 0/0", false}};
  EXPECT_EQ(row->hp, expected);
  EXPECT_EQ(row->side, std::nullopt);  // hit-point rows belong to no side, whatever the object says
  // The event has no pts at all, which reads as zero.
  EXPECT_EQ(row->pts, 0.0);
}

// Activations read as who and what, with "?" for a part that is missing or not a text. A side
// other than "opp" or "my", such as "both", gives no side, and a time given as text counts as 0.
// Unknown or malformed kinds, an hp event without readings and a value that is no object give no
// row.
TEST(EventRows, MessagesActivationsAndOtherKinds) {
  LastHp last_hp;
  const struct {
    const char* event;
    std::optional<EventRow> expected;
  } cases[] = {
      {R"({"pts":3.5,"kind":"proc","side":"opp","action":"item","what":"먹다남은음식"})",
       EventRow{"?의 먹다남은음식", {}, "item", 3.5, Side::Opp}},
      {R"({"pts":4,"kind":"proc","side":"my","action":"ability","what":"위협","who":"갸라도스"})",
       EventRow{"갸라도스의 위협", {}, "ability", 4.0, Side::My}},
      {R"({"pts":5,"kind":"proc","who":7})", EventRow{"?의 ?", {}, std::nullopt, 5.0, std::nullopt}},
      {R"({"pts":6,"kind":"message","text":"상대 피카츄는 쓰러졌다!","side":"opp","action":"faint"})",
       EventRow{"상대 피카츄는 쓰러졌다!", {}, "faint", 6.0, Side::Opp}},
      {R"({"pts":7,"kind":"message","text":"비가 그쳤다!","side":"both","action":"field_end"})",
       EventRow{"비가 그쳤다!", {}, "field_end", 7.0, std::nullopt}},
      {R"({"pts":"8","kind":"message","action":3})", EventRow{"", {}, std::nullopt, 0.0, std::nullopt}},
      {R"({"pts":9,"kind":"result","text":"이겼다"})", std::nullopt},
      {R"({"pts":9,"text":"이겼다"})", std::nullopt},
      {R"({"pts":9,"kind":["message"]})", std::nullopt},
      {R"({"pts":9,"kind":"hp"})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(state::event_to_row(last_hp, Json::parse(c.event)), c.expected) << c.event;
}

TEST(BattleViewApply, BattleStartShowsHitPointsAsNewAgain) {
  BattleView view;
  view.apply(event_of(hp_event(1, "피카츄", 100, "리자몽", 150, 150)));
  // The same reading again adds no row, so the slot still holds one event.
  view.apply(event_of(hp_event(2, "피카츄", 100, "리자몽", 150, 150)));
  ASSERT_EQ(view.slots.size(), 1u);
  EXPECT_EQ(view.slots[0].events.size(), 1u);

  // The start of a battle must forget the hit points shown so far; otherwise the identical reading
  // that follows would count as unchanged and the new battle would begin without a row.
  view.apply({SessionEvent::BattleStarted{BattleMode::Casual, BattleFormat::Double, 2}});
  view.apply(event_of(hp_event(3, "피카츄", 100, "리자몽", 150, 150), 2));
  ASSERT_EQ(view.slots.size(), 2u);
  const BattleSlot& second = view.slots[1];
  EXPECT_EQ(second.index, 2u);
  EXPECT_EQ(second.mode, BattleMode::Casual);
  EXPECT_EQ(second.format, BattleFormat::Double);
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_EQ(second.events[0].hp.size(), 2u);
}

// Battle 4 is unknown to the view, and an event that yields no row must not bring an empty slot
// into being. Progress only moves the time.
TEST(BattleViewApply, RowlessEventsAndProgressCreateNoSlot) {
  BattleView view;
  view.apply(event_of(Json{{"pts", 1}, {"kind", "result"}}, 4));
  view.apply(event_of(Json{{"pts", 1}}, 4));
  view.apply({SessionEvent::Progress{42.25}});
  EXPECT_TRUE(view.slots.empty());
  EXPECT_EQ(view.progress_pts, 42.25);
}

TEST(BattleViewApply, KeepsAtMostFiveHundredRows) {
  BattleView view;
  // Numbers 0 to 500 make 501 rows, one over the limit, so exactly the oldest is dropped. No start
  // event comes first: the first row creates the slot itself.
  for (int i = 0; i < 501; ++i)
    view.apply(event_of(Json{{"pts", 10.0 + i}, {"kind", "message"}, {"text", "줄 " + std::to_string(i)}}));
  const BattleSlot& slot = view.slots.at(0);
  ASSERT_EQ(slot.events.size(), 500u);
  EXPECT_EQ(slot.events.front().text, "줄 1");
  EXPECT_EQ(slot.events.back().text, "줄 500");
  EXPECT_EQ(slot.events_start, 10.0);  // the very first row's time, although that row is gone
}

// Parties made here differ only in the name, so comparing two of them tells which update was kept.
PartyResult party_named(const std::string& name) {
  PartyResult party;
  party.my_party = {PokemonEntry{name, "0025.png", 0.9, {}}};
  return party;
}

TEST(BattleViewApply, SavedPartyIsNotReplacedByLiveReadings) {
  BattleView view;
  view.apply({SessionEvent::PartyUpdate{party_named("live"), 3, 2}});
  EXPECT_EQ(view.slots.at(0).party, party_named("live"));
  EXPECT_EQ(view.slots.at(0).samples, 2u);
  EXPECT_FALSE(view.slots.at(0).final);

  // Saving makes the slot final: the live reading that follows changes neither the party nor the
  // sample count, which stays at 5 instead of becoming 1.
  view.apply({SessionEvent::BattleSaved{party_named("saved"), 0.87, 3, 5}});
  view.apply({SessionEvent::PartyUpdate{party_named("later"), 3, 1}});
  const BattleSlot& slot = view.slots.at(0);
  EXPECT_EQ(slot.party, party_named("saved"));
  EXPECT_EQ(slot.samples, 5u);
  EXPECT_EQ(slot.match_score, 0.87);
  EXPECT_TRUE(slot.final);

  // A further save does replace the saved party and score, so final blocks live readings but not
  // corrections.
  view.apply({SessionEvent::BattleSaved{party_named("corrected"), 0.88, 3, 5}});
  EXPECT_EQ(view.slots.at(0).party, party_named("corrected"));
  EXPECT_EQ(view.slots.at(0).match_score, 0.88);
}

TEST(BattleViewApply, ResultAndPicksReachTheirBattle) {
  BattleView view;
  view.apply({SessionEvent::BattleStarted{BattleMode::Rank, BattleFormat::Single, 1}});
  // Battle 2 was not started, yet its result creates a slot for it. The picks for battle 1 arrive
  // afterwards and must go to the first slot, not to the newest.
  view.apply({SessionEvent::BattleResult{"승부에서 이겼다!", ResultKind::Win, 301.5, 2}});
  view.apply({SessionEvent::OppSelection{{"피카츄", "리자몽"}, 1}});
  ASSERT_EQ(view.slots.size(), 2u);
  EXPECT_EQ(view.slots[0].opp_selection, (std::vector<std::string>{"피카츄", "리자몽"}));
  EXPECT_FALSE(view.slots[0].result.has_value());
  EXPECT_EQ(view.slots[1].index, 2u);
  EXPECT_EQ(view.slots[1].result, ResultKind::Win);
  EXPECT_EQ(view.slots[1].result_text, "승부에서 이겼다!");
}

// Entries come in oldest first and the rows come out reversed. Index 3 as the live battle removes
// "c", while 9 matches no entry and removes nothing, just like having no live battle.
TEST(ArchiveRows, NewestFirstWithoutTheLiveBattle) {
  const std::vector<ArchiveEntry> entries = {
      {"a", ResultKind::Win, "첫 판", BattleMode::Rank, BattleFormat::Single, 1},
      {"b", ResultKind::Draw, std::nullopt, BattleMode::Casual, std::nullopt, 2},
      {"c", ResultKind::Loss, std::nullopt, std::nullopt, BattleFormat::Double, 3},
  };
  const ArchiveRow one{"첫 판", ResultKind::Win, BattleMode::Rank, BattleFormat::Single, 1, "a"};
  // The draw in entry "b" becomes a row without a result.
  const ArchiveRow two{std::nullopt, std::nullopt, BattleMode::Casual, std::nullopt, 2, "b"};
  const ArchiveRow three{std::nullopt, ResultKind::Loss, std::nullopt, BattleFormat::Double, 3, "c"};
  EXPECT_EQ(collect_archive_rows(entries, 3), (std::vector<ArchiveRow>{two, one}));
  EXPECT_EQ(collect_archive_rows(entries, std::nullopt), (std::vector<ArchiveRow>{three, two, one}));
  EXPECT_EQ(collect_archive_rows(entries, 9), (std::vector<ArchiveRow>{three, two, one}));
}

}  // namespace
