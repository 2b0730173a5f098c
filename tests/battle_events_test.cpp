#include "battle_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedded.h"
#include "text_helpers.h"

namespace {

OppHp opp(std::uint32_t slot, std::string name, std::uint32_t percent) { return {slot, std::move(name), percent}; }
MyHp my(std::uint32_t slot, std::string name, std::uint32_t current, std::uint32_t max) {
  return {slot, std::move(name), current, max};
}

std::vector<std::string> kinds(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const Json& event : events) out.push_back(event.at("kind").get<std::string>());
  return out;
}

// Hit points made accepted the way readings are (each value read twice in a row); their "hp" objects are
// drained, so the queue holds only what comes next.
void accept_hp(BattleEvents& events, const HpReading& reading) {
  events.track_hp(0.0, reading);
  events.track_hp(0.0, reading);
  ASSERT_EQ(events.hp().opp_hp.size(), reading.opp.size());
  ASSERT_EQ(events.hp().my_hp.size(), reading.my.size());
  events.take_queue();
}

// A started battle without a corrector: what is read is what is committed.
class BattleEventsTest : public ::testing::Test {
 protected:
  void SetUp() override { events.start_battle(1); }

  std::vector<Json> drain() { return events.take_queue(); }

  // Own readings of one slot at one-second steps starting at `t`.
  void read_my(double t, std::vector<MyHp> readings) {
    for (MyHp& reading : readings) events.track_hp(t++, HpReading{{}, {std::move(reading)}});
  }
  std::optional<std::uint32_t> my_current(std::uint32_t slot) const {
    const auto it = events.hp().my_hp.find(slot);
    if (it == events.hp().my_hp.end()) return std::nullopt;
    return it->second.current;
  }

  BattleEvents events;
};

// ---- Text steps of message intake ----

TEST(BattleEventsText, NormalisesRecognisedLines) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"3 번 맞았다!", "3 번 맞았다!"},                            // a count before "번" is part of the line
      {"12 상대 피카츄는 쓰러졌다!", "상대 피카츄는 쓰러졌다!"},  // a stray counter is not
      {"a1 상대 피카츄는", "a1 상대 피카츄는"},
      {" . 피카츄의 . 10만볼트!", "피카츄의 10만볼트!"},
      {"..상대의\t피카츄는  『10만볼트』를 썼다!", "상대의 피카츄는 10만볼트 를 썼다!"},
      {"피카츄 ・ 라이츄", "피카츄 라이츄"},
      {"앗, 피카츄는 잠들었다.", "앗, 피카츄는 잠들었다."},  // commas and full stops stay
      {"ㅍ카츄의 공격!", "카츄의 공격!"},  // a lone jamo is no syllable
      {"상대 니드런♂의 공격! ☆", "상대 니드런♂의 공격!"},  // gender signs belong to names; other symbols do not
      {"12", "12"},
      {"  ..  ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(battle_events::normalize_message(c.text), c.expected) << c.text;
}

TEST(BattleEventsText, RejectsMenuStatusAndShortLines) {
  const struct {
    const char* line;
    bool rejected;
  } cases[] = {
      {"마비 참치", true},          // a status label of the hit-point display
      {"혼란 상태임", true},        // six characters
      {"혼란에 빠졌다!", false},    // seven characters: a message
      {"피카츄는 마비되었다!", false},
      {"오늘도 연승중 피카츄", true},
      {"특성도구 상태확인", true},
      {"교체한다 피카츄", true},
      {"피카츄!", true},            // three Hangul syllables
      {"피카츄 ABC!", true},
      {"피카츄의 공격!", false},
  };
  for (const auto& c : cases) EXPECT_EQ(battle_events::is_rejected_line(c.line), c.rejected) << c.line;
}

TEST(BattleEventsText, TellsReadingsOfOneMessageFromANewMessage) {
  const struct {
    const char* pending;
    const char* line;
    bool same;
  } cases[] = {
      {"피카츄의 10만", "피카츄의 10만볼트!", true},          // similar enough
      {"상대 피카츄", "상대 피카츄는 10만볼트를 썼다", true},  // the shorter is contained
      {"피카츄", "피카츄는 10만볼트를 썼다", false},           // contained, but too short to tell
      {"피카츄의 10만볼트!", "상대 이상해씨는 쓰러졌다!", false},
      {"상대 피카츄는 쓰러졌다!", "피카추는 쓰러", true},       // a misread fragment of a finished message
      {"상대 피카츄는 쓰러졌다!", "피카추는 쓰러졌", true},
      {"상대 피카츄는 쓰러", "피카추는 쓰러졌", false},         // only a finished message absorbs fragments
      {"상대 피카츄는 쓰러졌다!", "피카추는 쓰러졌다!", true},
      {"피카츄의 10만볼트!", "상대 이상해씨의 덩굴", false},
      // Similarity alone: 4 edits over 12 characters (0.67) is the same message, 3 over 8 (0.63) is not.
      {"상대 이상해씨의 덩굴채찍!", "상대 이상헤시의 덩굴체칙!", true},
      {"피카츄는 맞았다!", "피카추늠 맞았디!", false},
      // Containment needs a shorter side of at least four characters, whichever side it is.
      {"피카츄는", "피카츄는 10만볼트를 맞았다!", true},
      {"피카츄", "피카츄는 10만볼트를 맞았다!", false},
      {"상대 피카츄는 10만볼트를 맞았", "피카츄는 10만", true},
      // A finished line is never absorbed as a fragment, however much of it the pending text holds.
      {"상대 피카츄는 쓰러졌다!", "피카추는 쓰러!", false},
      // Fragments: 60 % of the line's characters, repeats counted, and at least three of them.
      {"상대 피카츄는 쓰러졌다!", "피카추늠 쓰", true},      // 3 of 5
      {"상대 피카츄는 쓰러졌다!", "피카추늠 쓰러갔", false},  // 4 of 7
      {"상대 피카츄는 쓰러졌다!", "피피피 추늠", true},       // 3 of 5 through a repeated character
      {"상대 피카츄는 쓰러졌다!", "피카", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(battle_events::is_same_message(c.pending, c.line), c.same) << c.pending << " / " << c.line;
}

TEST(BattleEventsText, MergedTextPrefersFinishedThenLonger) {
  const struct {
    const char* pending;
    const char* line;
    const char* expected;
  } cases[] = {
      {"피카츄의 10만", "피카츄의 10만볼트!", "피카츄의 10만볼트!"},
      {"피카츄의 10만볼트!", "피카츄의 10만", "피카츄의 10만볼트!"},
      {"피카츄의 10만볼트!", "피카츄의 10만불트!", "피카츄의 10만볼트!"},   // as long: keep
      {"피카츄의 10만볼트!", "피카츄의 10만 볼트!", "피카츄의 10만 볼트!"}, // spaces count
      {"피카츄의 10만", "피카추의 10만볼", "피카추의 10만볼"},
      {"피카츄의 10만볼트", "피카츄의 10만볼", "피카츄의 10만볼트"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(battle_events::merged_text(c.pending, c.line), c.expected) << c.pending << " / " << c.line;
}

TEST(BattleEventsText, ResultKindFromTheMessage) {
  const struct {
    const char* text;
    std::optional<ResultKind> kind;
  } cases[] = {
      {"승부에서 이겼다!", ResultKind::Win},
      {"승부 에서  이 겼다", ResultKind::Win},
      {"라이벌과의 승부에서 졌다!", ResultKind::Loss},
      {"승부는 무승부로 끝났다!", ResultKind::Draw},
      {"무승부! 승부에서 이겼다!", ResultKind::Draw},
      {"승부에서", std::nullopt},
      {"피카츄는 졌다!", std::nullopt},
      {"", std::nullopt},
      // One misread syllable still gives the result its ending is closest to.
      {"트레이너 민혁과의 승부애서 이겼다!", ResultKind::Win},
      {"트레이너 민혁과의 승부에서 이겻다!", ResultKind::Win},
      {"트레이너 민혁과의 승부에서 젔다…", ResultKind::Loss},
      {"트계이너 민군과의 승부에서 이졌다!", ResultKind::Win},
      {"트레이너 하나와의 승부에서 무숭부가 되었다!", ResultKind::Draw},
      {"트레이너 민혁과의 승부애서 이겻타!", std::nullopt},
      {"리자몽은 쓰러졌다!", std::nullopt},
      {"상대 리자몽에게 효과가 굉장했다!", std::nullopt},
      {"트레이너 민혁은 리자몽을 내보냈다!", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(battle_events::result_kind(c.text), c.kind) << c.text;
}

TEST(BattleEventsText, RoundsTimesToHundredthsHalvesAwayFromZero) {
  const struct {
    double t;
    double rounded;
  } cases[] = {
      {0.125, 0.13}, {2.625, 2.63}, {-0.125, -0.13}, {1.004, 1.0}, {12.346, 12.35}, {10.0, 10.0}, {0.0, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(battle_events::round_time(c.t), c.rounded) << c.t;
}

// ---- Message intake and commit ----

TEST_F(BattleEventsTest, ReadingsOfOneMessageMergeAndKeepTheFirstTime) {
  events.feed_message(1.004, "피카츄의 10만");
  events.feed_message(2.0, "피카츄의 10만볼트!");
  events.feed_message(2.5, "피카츄의 10만");
  ASSERT_TRUE(events.pending_message());
  EXPECT_EQ(events.pending_message()->text, "피카츄의 10만볼트!");
  EXPECT_EQ(events.pending_message()->first_seen, 1.004);
  EXPECT_EQ(events.pending_message()->last_seen, 2.5);
  events.flush();
  const std::vector<Json> queue = drain();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0]["pts"], 1.0);
  EXPECT_EQ(queue[0]["text"], "피카츄의 10만볼트!");
  EXPECT_FALSE(queue[0].contains("raw"));
}

TEST_F(BattleEventsTest, ADifferentMessageCommitsThePendingOne) {
  events.feed_message(1.0, "피카츄의 10만볼트!");
  events.feed_message(3.0, "상대 이상해씨는 쓰러졌다!");
  std::vector<Json> queue = drain();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0]["text"], "피카츄의 10만볼트!");
  ASSERT_TRUE(events.pending_message());
  EXPECT_EQ(events.pending_message()->text, "상대 이상해씨는 쓰러졌다!");
  EXPECT_EQ(events.pending_message()->first_seen, 3.0);
}

TEST_F(BattleEventsTest, AMessageNotReadForMoreThanTwoAndAHalfSecondsIsCommitted) {
  const struct {
    double t;
    const char* text;
    bool committed;
  } cases[] = {
      {12.5, "마비 참치", false},
      {12.51, "마비 참치", true},  // even when the line itself is rejected
      {12.51, "", true},
      {12.51, "피카츄의 10만볼트!", true},
  };
  for (const auto& c : cases) {
    BattleEvents fresh;
    fresh.start_battle(1);
    fresh.feed_message(9.0, "피카츄의 10만볼트!");
    fresh.feed_message(10.0, "피카츄의 10만볼트!");
    fresh.feed_message(c.t, c.text);
    EXPECT_EQ(fresh.take_queue().size(), c.committed ? 1u : 0u) << c.t << " " << c.text;
  }
}

TEST_F(BattleEventsTest, RejectedLinesLeaveThePendingMessageAlone) {
  events.feed_message(1.0, "피카츄의 10만");
  for (const char* text : {"마비 참치", "연승중", "피카츄!", "  ", "특성 도구"}) events.feed_message(2.0, text);
  ASSERT_TRUE(events.pending_message());
  EXPECT_EQ(events.pending_message()->text, "피카츄의 10만");
  EXPECT_EQ(events.pending_message()->last_seen, 1.0);
}

TEST_F(BattleEventsTest, UnfinishedMessageMakesNoEventButReleasesHeldObjects) {
  events.feed_message(1.0, "피카츄는 10만볼트를");
  events.record_activation(1.5, Side::Opp, Activation{"위협", "갸라도스", ActivationKind::Ability});
  events.flush();
  EXPECT_EQ(kinds(drain()), (std::vector<std::string>{"proc"}));
}

TEST_F(BattleEventsTest, ObjectsMadeWhileAMessageIsPendingFollowIt) {
  events.feed_message(1.0, "상대 갸라도스의 위협!");
  events.record_activation(1.5, Side::Opp, Activation{"위협", "갸라도스", ActivationKind::Ability});
  events.track_hp(2.0, HpReading{{opp(1, "갸라도스", 80)}, {}});
  events.track_hp(3.0, HpReading{{opp(1, "갸라도스", 80)}, {}});
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(events.held().size(), 2u);
  events.feed_message(3.5, "피카츄의 10만볼트!");
  const std::vector<Json> queue = drain();
  ASSERT_EQ(kinds(queue), (std::vector<std::string>{"message", "proc", "hp"}));
  EXPECT_EQ(queue[1]["pts"], 1.5);
  EXPECT_EQ(queue[2]["pts"], 3.0);
}

TEST_F(BattleEventsTest, FaintSetsTheMatchingSlotToZeroOnce) {
  accept_hp(events, HpReading{{{1, "피카츄", 45}, {2, "이상해씨", 60}}, {{1, "리자몽", 100, 153}}});
  events.feed_message(5.006, "상대 피카츄는 쓰러졌다!");
  events.feed_message(8.0, "상대 피카츄는 쓰러졌다!");  // read again after the first was committed
  events.flush();
  const std::vector<Json> queue = drain();
  ASSERT_EQ(kinds(queue), (std::vector<std::string>{"message", "hp", "message"}));
  EXPECT_EQ(queue[1].dump(),
            R"({"pts":5.01,"kind":"hp","opp":[{"slot":1,"name":"피카츄","percent":0},)"
            R"({"slot":2,"name":"이상해씨","percent":60}],"my":[{"slot":1,"name":"리자몽","current":100,"max":153}]})");
}

TEST_F(BattleEventsTest, FaintFindsTheClosestNameOnItsSide) {
  const struct {
    const char* text;
    std::uint32_t opp1, opp2, my1, my2;
  } cases[] = {
      {"상대 피카츄는 쓰러졌다!", 0, 50, 70, 80},
      {"상대 피카쥬는 쓰러졌다 !", 40, 0, 70, 80},  // as close to both: the later slot
      {"피카츄는 쓰러졌다!", 40, 50, 0, 80},        // own side
      {"리자몽은 쓰러졌다.", 40, 50, 70, 0},
      {"상대 리자몽은 쓰러졌다!", 40, 50, 70, 80},  // no such opponent
      {"상대 이상해씨는 쓰러졌다!", 40, 50, 70, 80},
      {"상대는 쓰러졌다!", 40, 50, 70, 80},         // no name after the side
      {"는 쓰러졌다!", 40, 50, 70, 80},
      {"상대 피카츄가 쓰러졌다!", 40, 50, 70, 80},  // no topic particle
      {"상대 피카츄는 쓰러졌다", 40, 50, 70, 80},   // unfinished: never committed
  };
  for (const auto& c : cases) {
    BattleEvents fresh;
    fresh.start_battle(1);
    accept_hp(fresh, HpReading{{{1, "피카츄", 40}, {2, "피카추", 50}}, {{1, "피카츄", 70, 100}, {2, "리자몽", 80, 150}}});
    fresh.feed_message(1.0, c.text);
    fresh.flush();
    EXPECT_EQ(fresh.hp().opp_hp.at(1).percent, c.opp1) << c.text;
    EXPECT_EQ(fresh.hp().opp_hp.at(2).percent, c.opp2) << c.text;
    EXPECT_EQ(fresh.hp().my_hp.at(1).current, c.my1) << c.text;
    EXPECT_EQ(fresh.hp().my_hp.at(2).current, c.my2) << c.text;
  }
}

TEST_F(BattleEventsTest, FaintOfTheOpponentsPokemonWrittenWithTheirParticle) {
  const struct {
    const char* text;
    std::uint32_t opp1, opp2;
  } cases[] = {
      {"상대의 뮤는 쓰러졌다!", 0, 50},
      {"상대의 뮤츠는 쓰러졌다!", 40, 0},
      {"상대 뮤는 쓰러졌다!", 0, 50},
      {"상대의는 쓰러졌다!", 40, 50},  // no name after the side
  };
  for (const auto& c : cases) {
    BattleEvents fresh;
    fresh.start_battle(1);
    accept_hp(fresh, HpReading{{{1, "뮤", 40}, {2, "뮤츠", 50}}, {}});
    fresh.feed_message(1.0, c.text);
    fresh.flush();
    EXPECT_EQ(fresh.hp().opp_hp.at(1).percent, c.opp1) << c.text;
    EXPECT_EQ(fresh.hp().opp_hp.at(2).percent, c.opp2) << c.text;
  }
}

TEST_F(BattleEventsTest, ResultIsKeptAndLaterInputIgnored) {
  events.feed_message(100.004, "승부에서 이겼다!");
  events.record_activation(100.5, Side::My, Activation{"먹다남은음식", "피카츄", ActivationKind::Item});  // held
  events.feed_message(101.0, "상대가 승부를 포기했다!");  // commits the result
  events.record_activation(101.5, Side::Opp, Activation{"위협", std::nullopt, ActivationKind::Ability});
  events.track_hp(102.0, HpReading{{opp(1, "피카츄", 10)}, {}});
  events.track_hp(103.0, HpReading{{opp(1, "피카츄", 10)}, {}});
  events.feed_message(103.5, "피카츄의 10만볼트!");  // ignored
  ASSERT_TRUE(events.pending_result());
  EXPECT_EQ(events.pending_result()->text, "승부에서 이겼다!");
  EXPECT_EQ(events.pending_result()->kind, ResultKind::Win);
  EXPECT_EQ(events.pending_result()->pts, 100.0);
  ASSERT_TRUE(events.pending_message());
  EXPECT_EQ(events.pending_message()->text, "상대가 승부를 포기했다!");
  events.flush();
  const std::vector<Json> queue = drain();
  ASSERT_EQ(kinds(queue), (std::vector<std::string>{"message", "message"}));
  EXPECT_EQ(queue[1]["text"], "상대가 승부를 포기했다!");
  EXPECT_TRUE(events.held().empty());
  EXPECT_TRUE(events.hp().opp_hp.empty());
  EXPECT_TRUE(events.take_result());
  EXPECT_FALSE(events.pending_result());
}

TEST_F(BattleEventsTest, RecoveryWordInAMessageMarksItsFirstTime) {
  events.feed_message(7.004, "피카츄의 체력이 회복되었다!");
  events.feed_message(8.0, "피카츄의 체력이 회복되었다!");
  EXPECT_FALSE(events.recovery().set);  // only once the message is committed
  events.flush();
  EXPECT_TRUE(events.recovery().set);
  EXPECT_EQ(events.recovery().time, 7.004);  // the unrounded time of the first reading
}

// ---- Activations ----

TEST_F(BattleEventsTest, ActivationObjectKeys) {
  events.record_activation(3.456, Side::Opp, Activation{"위협", "갸라도스", ActivationKind::Ability});
  events.record_activation(4.0, Side::My, Activation{"먹다남은음식", std::nullopt, ActivationKind::Item});
  events.record_activation(5.0, Side::My, Activation{"이상한것", std::nullopt, ActivationKind::Unknown});
  const std::vector<Json> queue = drain();
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].dump(), R"({"pts":3.46,"kind":"proc","side":"opp","action":"ability","what":"위협","who":"갸라도스"})");
  EXPECT_EQ(queue[1].dump(), R"({"pts":4.0,"kind":"proc","side":"my","action":"item","what":"먹다남은음식"})");
  EXPECT_EQ(queue[2]["action"], "unknown");
  EXPECT_TRUE(events.recovery().set);  // 먹다남은음식 is a recovery word
  EXPECT_EQ(events.recovery().time, 4.0);
}

TEST_F(BattleEventsTest, TheSameBannerWithinThreeSecondsIsOneActivation) {
  const Activation intimidate{"위협", "갸라도스", ActivationKind::Ability};
  events.record_activation(20.0, Side::Opp, intimidate);
  events.record_activation(23.0, Side::Opp, intimidate);   // repeat of 20.0
  events.record_activation(23.01, Side::Opp, intimidate);  // 3.01 s after the last one taken
  events.record_activation(23.5, Side::My, intimidate);    // other side
  events.record_activation(24.0, Side::My, Activation{"위협", std::nullopt, ActivationKind::Ability});  // no who
  events.record_activation(24.5, Side::My, Activation{"위협", "윈디", ActivationKind::Ability});      // other who
  events.record_activation(25.0, Side::My, Activation{"위협", "윈디", ActivationKind::Ability});
  std::vector<double> times;
  for (const Json& event : drain()) times.push_back(event["pts"].get<double>());
  EXPECT_EQ(times, (std::vector<double>{20.0, 23.01, 23.5, 24.0, 24.5}));
}

// ---- Hit points ----

TEST_F(BattleEventsTest, OwnReadingNeedsTwoIdenticalReadingsInARow) {
  read_my(1.0, {my(1, "피카츄", 120, 150), my(1, "피카츄", 121, 150)});
  EXPECT_FALSE(my_current(1));
  read_my(3.0, {my(1, "피카츄", 121, 150)});
  EXPECT_EQ(my_current(1), 121u);
  const std::vector<Json> queue = drain();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].dump(),
            R"({"pts":3.0,"kind":"hp","opp":[],"my":[{"slot":1,"name":"피카츄","current":121,"max":150}]})");
}

TEST_F(BattleEventsTest, LargeDropNeedsFourIdenticalReadings) {
  // 30 of 150 is a drop of 80 %; 45 of 150 a drop of exactly 70 %, which already counts as large.
  for (std::uint32_t low : {30u, 45u}) {
    BattleEvents fresh;
    fresh.start_battle(1);
    fresh.track_hp(1.0, HpReading{{}, {my(1, "피카츄", 150, 150)}});
    fresh.track_hp(2.0, HpReading{{}, {my(1, "피카츄", 150, 150)}});
    ASSERT_EQ(fresh.hp().my_hp.at(1).current, 150u);
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 4; ++i) {
      fresh.track_hp(10.0 + i, HpReading{{}, {my(1, "피카츄", low, 150)}});
      seen.push_back(fresh.hp().my_hp.at(1).current);
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{150u, 150u, 150u, low})) << low;
  }
}

TEST_F(BattleEventsTest, SmallerDropIsAcceptedOnTheSecondReading) {
  read_my(1.0, {my(1, "피카츄", 150, 150), my(1, "피카츄", 150, 150)});
  read_my(10.0, {my(1, "피카츄", 46, 150), my(1, "피카츄", 46, 150)});  // 104 < 0.7 x 150
  EXPECT_EQ(my_current(1), 46u);
}

TEST_F(BattleEventsTest, RiseIsAcceptedAsASixteenthHealOrWhenReadMoreOften) {
  const struct {
    int readings_of_100;  // the first confirms 100/160, each later one counts it again
    std::uint32_t current;
    int readings;  // identical readings in a row
    std::uint32_t accepted;
  } cases[] = {
      {2, 110, 2, 110},  // 10 = round(160 / 16)
      {2, 111, 2, 111},  // within one of a sixteenth
      {2, 109, 2, 109},
      {2, 112, 2, 100},
      {2, 120, 2, 100},  // counted once, as often as 100
      {2, 120, 3, 120},  // twice against once
      {4, 120, 3, 100},  // twice against three times
      {4, 120, 4, 100},
      {4, 120, 5, 120},
      {10, 120, 20, 100},  // both counts stop at 8, so the rise never outnumbers the settled value
  };
  for (const auto& c : cases) {
    BattleEvents fresh;
    fresh.start_battle(1);
    double t = 0.0;
    for (int i = 0; i < c.readings_of_100; ++i) fresh.track_hp(t++, HpReading{{}, {my(1, "피카츄", 100, 160)}});
    ASSERT_EQ(fresh.hp().my_hp.at(1).current, 100u);
    for (int i = 0; i < c.readings; ++i) fresh.track_hp(t++, HpReading{{}, {my(1, "피카츄", c.current, 160)}});
    EXPECT_EQ(fresh.hp().my_hp.at(1).current, c.accepted) << c.readings_of_100 << " then " << c.current << " x" << c.readings;
  }
}

TEST_F(BattleEventsTest, SixteenthHealRoundsHalvesUpAndNeedsASixteenthOfOneOrMore) {
  const struct {
    std::uint32_t max;
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t accepted;
  } cases[] = {
      {7, 5, 6, 5},      // 7 / 16 rounds to 0: no heal of that size
      {8, 5, 6, 6},      // 0.5 rounds to 1
      {40, 10, 14, 14},  // 2.5 rounds to 3, within one of a rise of 4
      {40, 10, 15, 10},
  };
  for (const auto& c : cases) {
    BattleEvents fresh;
    fresh.start_battle(1);
    double t = 0.0;
    for (std::uint32_t current : {c.from, c.from, c.to, c.to})
      fresh.track_hp(t++, HpReading{{}, {my(1, "피카츄", current, c.max)}});
    EXPECT_EQ(fresh.hp().my_hp.at(1).current, c.accepted) << c.from << " -> " << c.to << " of " << c.max;
  }
}

TEST_F(BattleEventsTest, AnotherPokemonInTheSlotIsTakenAtItsOwnValue) {
  read_my(1.0, {my(1, "피카츄", 100, 160), my(1, "피카츄", 100, 160)});
  read_my(3.0, {my(1, "라이츄", 150, 160), my(1, "라이츄", 150, 160)});  // a switch, not a rise
  EXPECT_EQ(events.hp().my_hp.at(1).name, "라이츄");
  EXPECT_EQ(events.hp().my_hp.at(1).current, 150u);
}

TEST_F(BattleEventsTest, RiseAfterADropIsCountedAgainstReadingsSinceTheDrop) {
  read_my(1.0, {my(1, "피카츄", 100, 160), my(1, "피카츄", 100, 160), my(1, "피카츄", 100, 160)});
  read_my(4.0, {my(1, "피카츄", 80, 160), my(1, "피카츄", 80, 160)});
  ASSERT_EQ(my_current(1), 80u);
  // 100 was read twice before the drop, but those reads no longer count: back to 100 needs to
  // outnumber 80 from here on.
  std::vector<std::optional<std::uint32_t>> seen;
  for (int i = 0; i < 3; ++i) {
    read_my(6.0 + i, {my(1, "피카츄", 100, 160)});
    seen.push_back(my_current(1));
  }
  EXPECT_EQ(seen, (std::vector<std::optional<std::uint32_t>>{80u, 80u, 100u}));
}

TEST_F(BattleEventsTest, RiseIsAcceptedWithinSixSecondsOfARecovery) {
  const struct {
    double banner_time;
    std::uint32_t accepted;
  } cases[] = {{8.0, 150}, {5.0, 150}, {4.99, 100}};
  for (const auto& c : cases) {
    BattleEvents fresh;
    fresh.start_battle(1);
    fresh.track_hp(0.0, HpReading{{}, {my(1, "피카츄", 100, 160)}});
    fresh.track_hp(1.0, HpReading{{}, {my(1, "피카츄", 100, 160)}});
    fresh.record_activation(c.banner_time, Side::My, Activation{"재생력", "피카츄", ActivationKind::Ability});
    fresh.track_hp(10.0, HpReading{{}, {my(1, "피카츄", 150, 160)}});
    fresh.track_hp(11.0, HpReading{{}, {my(1, "피카츄", 150, 160)}});
    EXPECT_EQ(fresh.hp().my_hp.at(1).current, c.accepted) << c.banner_time;
  }
}

TEST_F(BattleEventsTest, MaximumIsVotedPerPokemon) {
  read_my(1.0, {my(1, "피카츄", 100, 160), my(1, "피카츄", 100, 160)});
  // A misread maximum is outvoted and the reading counts with the voted one.
  read_my(3.0, {my(1, "피카츄", 90, 180), my(1, "피카츄", 90, 180)});
  EXPECT_EQ(events.hp().my_hp.at(1).max, 160u);
  EXPECT_EQ(events.hp().my_hp.at(1).current, 90u);
  // A current above the voted maximum is no reading at all.
  read_my(5.0, {my(1, "피카츄", 170, 178), my(1, "피카츄", 170, 178)});
  EXPECT_EQ(events.hp().my_hp.at(1).current, 90u);
  EXPECT_EQ(events.hp().max_votes.at("피카츄").voted, 160u);
}

TEST_F(BattleEventsTest, MaximumVoteMovesOnlyToAValueWithMoreVotes) {
  const struct {
    std::uint32_t max;
    std::uint32_t voted;
  } steps[] = {{106, 106}, {160, 106}, {160, 160}, {106, 160}, {106, 106}};
  double t = 0.0;
  for (const auto& step : steps) {
    events.track_hp(t++, HpReading{{}, {my(1, "피카츄", 100, step.max)}});
    EXPECT_EQ(events.hp().max_votes.at("피카츄").voted, step.voted) << "after a vote for " << step.max << " at " << t;
  }
}

TEST_F(BattleEventsTest, ACorrectedMaximumAloneIsAChange) {
  // 106 is read first; 160 takes the vote on its third reading, and the next identical reading
  // confirms the slot at the same current value.
  double t = 0.0;
  for (std::uint32_t max : {106u, 106u, 160u, 160u, 160u, 160u})
    events.track_hp(t++, HpReading{{}, {my(1, "피카츄", 100, max)}});
  const std::vector<Json> queue = drain();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0]["my"][0]["max"], 106);
  EXPECT_EQ(queue[1]["pts"], 5.0);
  EXPECT_EQ(queue[1]["my"][0]["current"], 100);
  EXPECT_EQ(queue[1]["my"][0]["max"], 160);
}

TEST_F(BattleEventsTest, OpponentPercentNeedsTwoIdenticalReadingsInARow) {
  for (double t = 1.0; t < 9.0; t += 2.0) {
    events.track_hp(t, HpReading{{opp(1, "피카츄", 50)}, {}});
    events.track_hp(t + 1.0, HpReading{{opp(1, "피카츄", 60)}, {}});
  }
  EXPECT_TRUE(events.hp().opp_hp.empty());
  events.track_hp(10.0, HpReading{{opp(1, "피카츄", 60)}, {}});
  ASSERT_EQ(events.hp().opp_hp.size(), 1u);
  EXPECT_EQ(events.hp().opp_hp.at(1).percent, 60u);
}

TEST_F(BattleEventsTest, HpObjectCarriesTheWholeStateAndOnlyOnChange) {
  const HpReading both{{opp(1, "피카츄", 100), opp(2, "이상해씨", 100)}, {my(1, "리자몽", 150, 150)}};
  events.track_hp(1.0, both);
  events.track_hp(2.0, both);
  events.track_hp(3.0, both);  // nothing new
  events.track_hp(4.0, HpReading{{opp(2, "이상해씨", 40)}, {}});
  events.track_hp(5.0, HpReading{{opp(2, "이상해씨", 40)}, {}});
  events.track_hp(6.0, HpReading{{opp(2, "이상해씨", 40), opp(2, "이상해씨", 40)}, {}});
  events.track_hp(7.0, HpReading{{opp(2, "이상해시", 40)}, {}});  // a new name alone is no change
  const std::vector<Json> queue = drain();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[1].dump(),
            R"({"pts":5.0,"kind":"hp","opp":[{"slot":1,"name":"피카츄","percent":100},)"
            R"({"slot":2,"name":"이상해씨","percent":40}],"my":[{"slot":1,"name":"리자몽","current":150,"max":150}]})");
  EXPECT_EQ(events.hp().opp_hp.at(2).name, "이상해시");
}

TEST_F(BattleEventsTest, SlotsAreListedInAscendingOrder) {
  for (int i = 0; i < 2; ++i)
    events.track_hp(i, HpReading{{opp(2, "이상해씨", 30), opp(1, "피카츄", 20)},
                                  {my(2, "리자몽", 10, 150), my(1, "거북왕", 5, 160)}});
  const Json event = battle_events::hp_event(events.hp(), 1.0);
  ASSERT_EQ(event["opp"].size(), 2u);
  ASSERT_EQ(event["my"].size(), 2u);
  EXPECT_EQ(event["opp"][0]["slot"], 1);
  EXPECT_EQ(event["opp"][1]["slot"], 2);
  EXPECT_EQ(event["my"][0]["slot"], 1);
  EXPECT_EQ(event["my"][1]["slot"], 2);
}

// ---- Lifecycle ----

TEST(BattleEventsLifecycle, NothingIsQueuedBeforeABattleStarts) {
  BattleEvents events;
  events.record_activation(1.0, Side::Opp, Activation{"위협", std::nullopt, ActivationKind::Ability});
  events.feed_message(2.0, "피카츄의 10만볼트!");
  events.flush();
  EXPECT_TRUE(events.queue().empty());
  EXPECT_FALSE(events.active());
}

TEST(BattleEventsLifecycle, StartBattleForgetsThePreviousBattle) {
  BattleEvents events;
  events.start_battle(7);
  events.track_hp(1.0, HpReading{{opp(1, "피카츄", 50)}, {my(1, "리자몽", 100, 150)}});
  events.track_hp(2.0, HpReading{{opp(1, "피카츄", 50)}, {my(1, "리자몽", 100, 150)}});
  events.record_activation(2.5, Side::Opp, Activation{"재생력", std::nullopt, ActivationKind::Ability});
  events.feed_message(3.0, "승부에서 졌다!");
  events.flush();
  ASSERT_TRUE(events.result_seen());
  ASSERT_TRUE(events.recovery().set);
  events.start_battle(8);
  EXPECT_TRUE(events.active());
  EXPECT_EQ(events.index(), 8u);
  EXPECT_FALSE(events.result_seen());
  EXPECT_FALSE(events.pending_result());
  EXPECT_FALSE(events.recovery().set);
  EXPECT_FALSE(events.last_activation());
  EXPECT_TRUE(events.hp().opp_hp.empty() && events.hp().my_hp.empty() && events.hp().max_votes.empty() && events.hp().opp_last.empty() &&
              events.hp().my_last.empty() && events.hp().my_streak.empty() && events.hp().my_track.empty());
  EXPECT_EQ(kinds(events.queue()), (std::vector<std::string>{"hp", "proc", "message"}));  // the tracker's
  // The new battle takes input again; its first reading starts a new streak.
  events.track_hp(4.0, HpReading{{opp(1, "피카츄", 50)}, {}});
  EXPECT_TRUE(events.hp().opp_hp.empty());
  events.record_activation(4.5, Side::Opp, Activation{"재생력", std::nullopt, ActivationKind::Ability});
  EXPECT_EQ(events.queue().size(), 4u);
}

TEST(BattleEventsLifecycle, StartBattleCommitsThePendingMessage) {
  BattleEvents events;
  events.start_battle(1);
  events.feed_message(1.0, "피카츄의 10만볼트!");
  events.start_battle(2);
  EXPECT_FALSE(events.pending_message());
  ASSERT_EQ(events.queue().size(), 1u);
}

}  // namespace

// ---- Through the real corrector and parser ----

std::string dump_lines(const std::vector<Json>& events) {
  std::string out;
  for (const Json& event : events) out += event.dump() + "\n";
  return out;
}

class BattleEventsEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Result<Pokedex> pokedex = load_pokedex("base_stats.csv");
    ASSERT_TRUE(pokedex.ok()) << pokedex.error().whole_chain();
    corrector_ = new Corrector(build_corrector(*pokedex));
  }
  static void TearDownTestSuite() {
    delete corrector_;
    corrector_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(corrector_, nullptr);
    events.set_corrector(*corrector_);
  }

  void hp(double t, std::vector<OppHp> opp, std::vector<MyHp> my) {
    events.track_hp(t, HpReading{std::move(opp), std::move(my)});
  }

  static Corrector* corrector_;
  BattleEvents events;
};

Corrector* BattleEventsEndToEnd::corrector_ = nullptr;

TEST_F(BattleEventsEndToEnd, ATurnFromPartialReadingsToTheResult) {
  events.start_battle(3);
  hp(30.0, {opp(1, "한카리아스", 100)}, {my(1, "리자몽", 153, 153)});
  hp(31.0, {opp(1, "한카리아스", 100)}, {my(1, "리자몽", 153, 153)});
  // The move message appears character by character; a banner and a hit-point change come
  // while it is on screen.
  events.feed_message(32.0, "상대 한카리");
  events.feed_message(32.5, "상대 한카리아스의 지");
  events.record_activation(32.8, Side::Opp, Activation{"까칠한피부", "한카리아스", ActivationKind::Ability});
  events.feed_message(33.0, "상대 한카리아스의 지진!");
  hp(33.2, {opp(1, "한카리아스", 100)}, {my(1, "리자몽", 60, 153)});
  events.feed_message(33.5, "상대 한카리아스의 지진!");
  hp(34.2, {opp(1, "한카리아스", 100)}, {my(1, "리자몽", 60, 153)});
  events.record_activation(34.8, Side::Opp, Activation{"까칠한피부", "한카리아스", ActivationKind::Ability});  // same banner
  // The next message, one syllable misread.
  events.feed_message(35.0, "리자몽에게 효과가");
  events.feed_message(35.5, "리자몽에게 효과가 굉장헀다!");
  events.feed_message(36.0, "리자몽에게 효과가 굉장헀다!");
  // The opponent faints; one reading carries a stray counter.
  events.feed_message(38.0, "상대 한카리아스는 쓰러졌다!");
  events.feed_message(38.5, "2 상대 한카리아스는 쓰러졌다!");
  // The result comes after a pause; later input belongs to no battle.
  events.feed_message(45.0, "승부에서 이겼다!");
  events.feed_message(45.5, "승부에서 이겼다!");
  events.flush();
  events.record_activation(46.0, Side::My, Activation{"먹다남은음식", "리자몽", ActivationKind::Item});
  hp(46.5, {}, {my(1, "리자몽", 70, 153)});
  hp(47.5, {}, {my(1, "리자몽", 70, 153)});

  EXPECT_EQ(dump_lines(events.take_queue()),
            R"({"pts":31.0,"kind":"hp","opp":[{"slot":1,"name":"한카리아스","percent":100}],"my":[{"slot":1,"name":"리자몽","current":153,"max":153}]})"
            "\n"
            R"({"pts":32.0,"kind":"message","text":"상대 한카리아스의 지진!","action":"move","side":"opp","who":"한카리아스","what":"지진"})"
            "\n"
            R"({"pts":32.8,"kind":"proc","side":"opp","action":"ability","what":"까칠한피부","who":"한카리아스"})"
            "\n"
            R"({"pts":34.2,"kind":"hp","opp":[{"slot":1,"name":"한카리아스","percent":100}],"my":[{"slot":1,"name":"리자몽","current":60,"max":153}]})"
            "\n"
            R"({"pts":35.0,"kind":"message","text":"리자몽에게 효과가 굉장했다!","raw":"리자몽에게 효과가 굉장헀다!","action":"effectiveness","side":"my","who":"리자몽","what":"super"})"
            "\n"
            R"({"pts":38.0,"kind":"message","text":"상대 한카리아스는 쓰러졌다!","action":"faint","side":"opp","who":"한카리아스"})"
            "\n"
            R"({"pts":38.0,"kind":"hp","opp":[{"slot":1,"name":"한카리아스","percent":0}],"my":[{"slot":1,"name":"리자몽","current":60,"max":153}]})"
            "\n"
            R"({"pts":45.0,"kind":"message","text":"승부에서 이겼다!","action":"result","what":"win"})"
            "\n");
  const std::optional<PendingResult> result = events.take_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "승부에서 이겼다!");
  EXPECT_EQ(result->kind, ResultKind::Win);
  EXPECT_EQ(result->pts, 45.0);
}

TEST_F(BattleEventsEndToEnd, KnownSentenceMakesNoEventAndItsHeldObjectsFollowTheNextMessage) {
  events.start_battle(1);
  events.feed_message(10.0, "은 쓰러졌다!");  // the name was not read
  hp(10.5, {opp(1, "한카리아스", 40)}, {});
  hp(11.0, {opp(1, "한카리아스", 40)}, {});
  events.feed_message(11.5, "리자몽의 화염방사!");
  EXPECT_TRUE(events.queue().empty());
  events.flush();
  EXPECT_EQ(dump_lines(events.take_queue()),
            R"({"pts":11.5,"kind":"message","text":"리자몽의 화염방사!","action":"move","side":"my","who":"리자몽","what":"화염방사"})"
            "\n"
            R"({"pts":11.0,"kind":"hp","opp":[{"slot":1,"name":"한카리아스","percent":40}],"my":[]})"
            "\n");
}

TEST_F(BattleEventsEndToEnd, FlushAfterAKnownSentenceStillDeliversWhatWasHeld) {
  events.start_battle(1);
  events.feed_message(10.2, "은 쓰러졌다!");
  events.record_activation(10.4, Side::Opp, Activation{"위협", "갸라도스", ActivationKind::Ability});
  events.flush();  // the run stops, or the next battle begins
  EXPECT_FALSE(events.pending_message());
  EXPECT_TRUE(events.held().empty());
  EXPECT_EQ(kinds(events.take_queue()), (std::vector<std::string>{"proc"}));
}

// Two finished lines in a row: one message read twice, or two messages that look alike.
TEST_F(BattleEventsEndToEnd, FinishedLinesThatSayDifferentThingsAreTwoMessages) {
  const struct {
    const char* first;
    const char* second;
    std::vector<std::string> texts;  // the committed messages, in order
  } cases[] = {
      // A burn and then its damage: alike enough to pass for one message, yet two events.
      {"상대 쥬피썬더는 화상을 입었다!", "상대 쥬피썬더는 화상 데미지를 입었다!",
       {"상대 쥬피썬더는 화상을 입었다!", "상대 쥬피썬더는 화상 데미지를 입었다!"}},
      {"피카츄는 화상 데미지를 입었다!", "피카츄는 화상을 입었다!",
       {"피카츄는 화상 데미지를 입었다!", "피카츄는 화상을 입었다!"}},
      // Misreadings of one finished message stay one message.
      {"상대 이상해씨의 덩굴채찍!", "상대 이상헤시의 덩굴체칙!", {"상대 이상해씨의 덩굴채찍!"}},
      {"상대 쥬피썬더는 화상을 입었다!", "상대 쥬피썬더는 화상을 입었다!", {"상대 쥬피썬더는 화상을 입었다!"}},
      // A misread second line that says nothing the parser knows does not split the message.
      {"상대 쥬피썬더는 화상을 입었다!", "상대 쥬피썬더는 화상올 입었디!", {"상대 쥬피썬더는 화상을 입었다!"}},
  };
  for (const auto& c : cases) {
    BattleEvents state;
    state.set_corrector(*corrector_);
    state.start_battle(1);
    state.feed_message(10.0, c.first);
    state.feed_message(12.5, c.second);
    state.flush();
    std::vector<std::string> texts;
    for (const Json& event : state.take_queue())
      if (event.value("kind", "") == "message") texts.push_back(event.value("text", ""));
    EXPECT_EQ(texts, c.texts) << c.first << " / " << c.second;
  }
}

// Lines exactly as the game prints them: correction leaves them as they are (or only puts in the
// trainer that was not read), and the event says what the line says.
TEST_F(BattleEventsEndToEnd, RightLinesGiveTheEventsTheySay) {
  const struct {
    const char* line;
    const char* event;
  } cases[] = {
      // A flinch ends like a disabled move.
      {"피카츄는 풀이 죽어 기술을 쓸 수 없다!",
       R"j({"pts":1.0,"kind":"message","text":"피카츄는 풀이 죽어 기술을 쓸 수 없다!","action":"status","side":"my","who":"피카츄","what":"flinch"})j"},
      {"상대 피카츄는 풀이 죽어 기술을 쓸 수 없다!",
       R"j({"pts":1.0,"kind":"message","text":"상대 피카츄는 풀이 죽어 기술을 쓸 수 없다!","action":"status","side":"opp","who":"피카츄","what":"flinch"})j"},
      {"피카츄는 10만볼트를 쓸 수 없다!",
       R"j({"pts":1.0,"kind":"message","text":"피카츄는 10만볼트를 쓸 수 없다!","action":"disabled","side":"my","who":"피카츄","what":"10만볼트"})j"},
      // Move names that hold the syllables of a weather end or start no weather.
      {"상대의 나비춤이 멈췄다!", R"j({"pts":1.0,"kind":"message","text":"상대의 나비춤이 멈췄다!"})j"},
      {"우리 편의 아침햇살이 멈췄다!", R"j({"pts":1.0,"kind":"message","text":"우리 편의 아침햇살이 멈췄다!"})j"},
      {"상대에게 눈보라가 불기 시작했다!", R"j({"pts":1.0,"kind":"message","text":"상대에게 눈보라가 불기 시작했다!"})j"},
      {"헤비봄버가 불기 시작했다!", R"j({"pts":1.0,"kind":"message","text":"헤비봄버가 불기 시작했다!"})j"},
      {"상대는 신비의부적으로 물리공격에 강해졌다!",
       R"j({"pts":1.0,"kind":"message","text":"상대는 신비의부적으로 물리공격에 강해졌다!"})j"},
      {"상대의 순풍이 멈췄다!",
       R"j({"pts":1.0,"kind":"message","text":"상대의 순풍이 멈췄다!","action":"field_end","what":"tailwind"})j"},
      {"비가 그쳤다!", R"j({"pts":1.0,"kind":"message","text":"비가 그쳤다!","action":"field_end","what":"rain"})j"},
      // The opponent's side named with a particle.
      {"상대의 리플렉터가 없어졌다!",
       R"j({"pts":1.0,"kind":"message","text":"상대의 리플렉터가 없어졌다!","action":"screen","side":"opp","what":"리플렉터"})j"},
      {"상대는 리플렉터로 물리공격에 강해졌다!",
       R"j({"pts":1.0,"kind":"message","text":"상대는 리플렉터로 물리공격에 강해졌다!","action":"screen","side":"opp","what":"리플렉터"})j"},
      {"상대의 피카츄는 쓰러졌다!",
       R"j({"pts":1.0,"kind":"message","text":"상대의 피카츄는 쓰러졌다!","action":"faint","side":"opp","who":"피카츄"})j"},
      // Names that hold "는" themselves.
      {"고동치는달은 기합의띠로 버텼다!",
       R"j({"pts":1.0,"kind":"message","text":"고동치는달은 기합의띠로 버텼다!","action":"endured","side":"my","who":"고동치는달"})j"},
      {"상대 날개치는머리는 기합의띠를 손에 넣었다!",
       R"j({"pts":1.0,"kind":"message","text":"상대 날개치는머리는 기합의띠를 손에 넣었다!","action":"item","side":"opp","who":"날개치는머리","what":"기합의띠"})j"},
      {"땅을기는날개는 화상을 입었다!",
       R"j({"pts":1.0,"kind":"message","text":"땅을기는날개는 화상을 입었다!","action":"ailment","side":"my","who":"땅을기는날개","what":"burn"})j"},
      // Stat limits keep "더" and their stat.
      {"상대 피카츄의 특수공격은 더 떨어지지 않는다!",
       R"j({"pts":1.0,"kind":"message","text":"상대 피카츄의 특수공격은 더 떨어지지 않는다!","action":"stat_capped","side":"opp","who":"피카츄","what":"특수공격 (down)"})j"},
      {"상대 피카츄의 스피드는 더 올라가지 않는다!",
       R"j({"pts":1.0,"kind":"message","text":"상대 피카츄의 스피드는 더 올라가지 않는다!","action":"stat_capped","side":"opp","who":"피카츄","what":"스피드 (up)"})j"},
      // Gender signs stay part of the name.
      {"상대 니드런♂의 하드프레스!",
       R"j({"pts":1.0,"kind":"message","text":"상대 니드런♂의 하드프레스!","action":"move","side":"opp","who":"니드런♂","what":"하드프레스"})j"},
      {"민수는 니드런♀를 내보냈다!",
       R"j({"pts":1.0,"kind":"message","text":"민수는 니드런♀를 내보냈다!","action":"send_out","side":"opp","who":"민수","what":"니드런♀"})j"},
      // "으로" after a final consonant: the "으" is no part of the name.
      {"상대 대짱이는 피죤으로 메가진화했다!",
       R"j({"pts":1.0,"kind":"message","text":"상대 대짱이는 피죤으로 메가진화했다!","action":"mega","side":"opp","who":"대짱이"})j"},
      {"나옹으로부터 체력을 흡수했다!",
       R"j({"pts":1.0,"kind":"message","text":"나옹으로부터 체력을 흡수했다!","action":"drain","side":"my","who":"나옹"})j"},
      // A topic particle after the name is no misread "의".
      {"켈리몬은 염동력을 흡수했다!",
       R"j({"pts":1.0,"kind":"message","text":"켈리몬은 염동력을 흡수했다!","action":"absorb","side":"my","who":"켈리몬","what":"염동력"})j"},
      // A send-out whose trainer was not read names the trainer by the word for one.
      {"피카츄를 내보냈다!",
       R"j({"pts":1.0,"kind":"message","text":"트레이너는 피카츄를 내보냈다!","raw":"피카츄를 내보냈다!","action":"send_out","side":"opp","who":"트레이너","what":"피카츄"})j"},
      {"고동치는달을 내보냈다!",
       R"j({"pts":1.0,"kind":"message","text":"트레이너는 고동치는달을 내보냈다!","raw":"고동치는달을 내보냈다!","action":"send_out","side":"opp","who":"트레이너","what":"고동치는달"})j"},
  };
  for (const auto& c : cases) {
    BattleEvents fresh;
    fresh.set_corrector(*corrector_);
    fresh.start_battle(1);
    fresh.feed_message(1.0, c.line);
    fresh.flush();
    EXPECT_EQ(dump_lines(fresh.take_queue()), std::string(c.event) + "\n") << c.line;
  }
}
