#include "correct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "embedded.h"
#include "utf8.h"

namespace {

using correct::correct_line;

const Corrector& built_in_corrector() {
  static const Corrector corrector = [] {
    auto dex = load_pokedex("built-in");
    if (!dex) ADD_FAILURE() << dex.error().whole_chain();
    return build_corrector(dex ? *dex : Pokedex{});
  }();
  return corrector;
}

// The built-in patterns with a Pokédex of only the given names.
Corrector corrector_with_names(std::vector<std::string> names) {
  Pokedex dex;
  std::uint32_t number = 1;
  for (std::string& name : names) dex.names.emplace(number++, std::move(name));
  return build_corrector(dex);
}

// Hand-made patterns and names, to show how candidates are ranked.
Corrector corrector_with_patterns(std::vector<std::string> names, std::vector<std::string_view> patterns) {
  Corrector corrector;
  corrector.names = std::move(names);
  for (std::string_view line : patterns) {
    auto pattern = correct::parse_template(line);
    if (!pattern) ADD_FAILURE() << "not a pattern: " << line;
    else corrector.templates.push_back(std::move(*pattern));
  }
  return corrector;
}

std::string slot_name(SlotKind kind) {
  switch (kind) {
    case SlotKind::Pokemon: return "포켓몬";
    case SlotKind::Move: return "기술";
    case SlotKind::Item: return "도구";
    case SlotKind::Ability: return "특성";
    case SlotKind::Stat: return "능력";
    case SlotKind::Number: return "숫자";
    case SlotKind::Trainer: return "트레이너";
  }
  return "?";
}

// A pattern written back in the text format, to compare with the listed patterns.
std::string pattern_text(const Template& pattern) {
  std::string text;
  for (const TemplateToken& token : pattern.tokens) {
    if (token.is_slot()) text += "{" + slot_name(*token.slot) + "}";
    else utf8::append(text, token.literal);
  }
  return text;
}

struct LineCase {
  const char* line;
  std::optional<std::string> expected;
};

void expect_corrections(const Corrector& corrector, std::initializer_list<LineCase> cases) {
  for (const LineCase& c : cases) EXPECT_EQ(correct_line(corrector, c.line), c.expected) << "line: " << c.line;
}

// ---- Pattern text ----

TEST(ParseTemplate, SplitsLiteralsAndSlots) {
  const auto pattern = correct::parse_template("상대 {포켓몬}의 {기술}!");
  ASSERT_TRUE(pattern);
  const std::vector<TemplateToken> expected{
      TemplateToken::character(U'상'), TemplateToken::character(U'대'), TemplateToken::character(U' '),
      TemplateToken::slot_of(SlotKind::Pokemon), TemplateToken::character(U'의'), TemplateToken::character(U' '),
      TemplateToken::slot_of(SlotKind::Move), TemplateToken::character(U'!'),
  };
  EXPECT_EQ(pattern->tokens, expected);
  EXPECT_EQ(pattern->literal_count, 6u);
  EXPECT_TRUE(pattern->starts_with_opp);
}

TEST(ParseTemplate, AcceptsOnlyTheSevenSlotNamesAndClosedBraces) {
  const struct {
    const char* line;
    std::optional<std::string> written_back;  // nothing: not a pattern
    std::size_t literal_count;
    bool starts_with_opp;
  } cases[] = {
      {"{숫자}번 맞았다!", "{숫자}번 맞았다!", 6, false},
      {"{트레이너}는 {포켓몬}을 내보냈다!", "{트레이너}는 {포켓몬}을 내보냈다!", 9, false},
      {"{도구}{특성}{능력}", "{도구}{특성}{능력}", 0, false},
      {"햇살이 강해졌다!", "햇살이 강해졌다!", 9, false},
      {"상대는 {기술}로 물리공격에 강해졌다!", "상대는 {기술}로 물리공격에 강해졌다!", 17, true},
      {"상 대 {포켓몬}", "상 대 {포켓몬}", 4, false},
      {"}{포켓몬}은 쓰러졌다}", "}{포켓몬}은 쓰러졌다}", 8, false},
      {"", "", 0, false},
      {"{이름}은 쓰러졌다!", std::nullopt, 0, false},
      {"{ 포켓몬}은 쓰러졌다!", std::nullopt, 0, false},
      {"{{포켓몬}은 쓰러졌다!", std::nullopt, 0, false},
      {"{포켓몬}은 {기술을 썼다", std::nullopt, 0, false},
      {"{포켓몬은 쓰러졌다!", std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    const auto pattern = correct::parse_template(c.line);
    ASSERT_EQ(pattern.has_value(), c.written_back.has_value()) << c.line;
    if (!pattern) continue;
    EXPECT_EQ(pattern_text(*pattern), *c.written_back) << c.line;
    EXPECT_EQ(pattern->literal_count, c.literal_count) << c.line;
    EXPECT_EQ(pattern->starts_with_opp, c.starts_with_opp) << c.line;
  }
}

TEST(ParseTemplates, SkipsCommentsBlankLinesAndLinesThatAreNoPattern) {
  const auto patterns = correct::parse_templates(
      "# heading\r\n"
      "\r\n"
      "  {포켓몬}은 쓰러졌다!  \r\n"
      "   # indented comment\n"
      "{이름}은 쓰러졌다!\n"
      "{포켓몬}의 {기술\n"
      "\t급소에 맞았다!\t\n"
      "{숫자}번 맞았다!");
  ASSERT_EQ(patterns.size(), 3u);
  EXPECT_EQ(pattern_text(patterns[0]), "{포켓몬}은 쓰러졌다!");
  EXPECT_EQ(pattern_text(patterns[1]), "급소에 맞았다!");
  EXPECT_EQ(pattern_text(patterns[2]), "{숫자}번 맞았다!");
}

TEST(ParseTemplates, BuiltInTextGivesTheListedPatternsInOrder) {
  const auto patterns = correct::parse_templates(embedded::templates_text());
  ASSERT_EQ(patterns.size(), 130u);
  const struct {
    std::size_t number;  // counted from 1
    const char* text;
  } listed[] = {
      {1, "{기술}이 {포켓몬}을 덮쳤다!"},
      {5, "{숫자}번 맞았다!"},
      {9, "{포켓몬} 돌아와!"},
      {32, "{포켓몬}은 메가{포켓몬}로 메가진화했다!"},
      {50, "{포켓몬}의 {도구}과 {트레이너}의 모두링이 반응했다!"},
      {56, "가랏! {포켓몬}! {포켓몬}!"},
      {66, "상대 {포켓몬}과 상대 {포켓몬}의 {능력}이 떨어졌다!"},
      {103, "상대 {포켓몬}의 {능력}은 더 올라가지 않는다!"},
      {104, "상대 {포켓몬}의 {능력}은 더 떨어지지 않는다!"},
      {118, "상대 주변을 {기술}이 보호하고 있다!"},
      {127, "우리 편은 긴장해서 나무열매를 먹을 수 없게 되었다!"},
      {130, "햇살이 강해졌다!"},
  };
  for (const auto& p : listed) EXPECT_EQ(pattern_text(patterns[p.number - 1]), p.text) << "pattern " << p.number;
  std::size_t opp = 0;
  for (const Template& pattern : patterns) opp += pattern.starts_with_opp;
  EXPECT_EQ(opp, 61u);  // patterns 64 to 124; pattern 4 has "상대" after its first slot
}

// ---- The corrector ----

TEST(BuildCorrector, NamesAreTheDexValuesInByteOrderWithoutRepeats) {
  Pokedex dex;
  dex.names = {{25, "피카츄"}, {3, "이상해꽃"}, {1, "이상해씨"}, {10025, "피카츄"}, {6, "리자몽"}};
  const Corrector corrector = build_corrector(dex);
  EXPECT_EQ(corrector.names, (std::vector<std::string>{"리자몽", "이상해꽃", "이상해씨", "피카츄"}));
  EXPECT_EQ(corrector.templates.size(), 130u);
}

TEST(BuildCorrector, KnownSentencesAreTheTailsOfPatternsOpeningWithTheirOnlySlot) {
  const Corrector& corrector = built_in_corrector();
  ASSERT_EQ(corrector.known_sentences.size(), 25u);
  EXPECT_EQ(corrector.known_sentences[0], "이 불기 시작했다!");  // pattern 3
  EXPECT_EQ(corrector.known_sentences[1], "번 맞았다!");        // pattern 5
  EXPECT_EQ(corrector.known_sentences[2], " 돌아와!");          // pattern 9, leading space kept
  EXPECT_EQ(corrector.known_sentences[3], "에게 효과가 굉장했다!");
  EXPECT_EQ(corrector.known_sentences[24], "의 생명이 조금 깎였다!");  // pattern 53
}

TEST(IsKnownSentence, ComparesWithoutWhiteSpace) {
  const Corrector& corrector = built_in_corrector();
  const struct {
    const char* line;
    bool known;
  } cases[] = {
      {"은 쓰러졌다!", true},
      {" 은 쓰러 졌다 ! ", true},
      {"돌아와!", true},
      {"번 맞았다!", true},
      {"은 쓰러졌다", false},
      {"피카츄는 쓰러졌다!", false},
      {"급소에 맞았다!", false},  // a pattern without a slot gives no known sentence
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(corrector.is_known_sentence(c.line), c.known) << c.line;
}

// ---- Jamo distance ----

TEST(JamoDistance, WeighsDifferingJamoByThirds) {
  const struct {
    const char* a;
    const char* b;
    double expected;
  } cases[] = {
      {"", "", 0.0},
      {"가", "", 1.0},
      {"", "피카츄", 3.0},
      {"가", "각", 1.0 / 3.0},   // final consonant
      {"가", "거", 1.0 / 3.0},   // vowel
      {"가", "너", 2.0 / 3.0},   // initial and vowel
      {"가", "넉", 1.0},         // all three
      {"가", "a", 1.0},          // not both syllables
      {"a", "b", 1.0},
      {"ㄱ", "가", 1.0},         // a lone jamo is no syllable
      {"기랏", "가랏", 1.0 / 3.0},
      {"한카리아", "한카리아스", 1.0},
      {"10만볼투", "10만볼트", 1.0 / 3.0},
      {"가나", "나", 1.0},       // a deletion beats two substitutions
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(correct::jamo_distance(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// ---- Line correction ----

TEST(CorrectLine, RepairsRealisticMisreads) {
  expect_corrections(built_in_corrector(), {
      // a misread syllable in a move name
      {"피카츄의 10만볼투!", "피카츄의 10만볼트!"},
      {"상대 한카리아스의 지신!", "상대 한카리아스의 지진!"},
      // a dropped particle in the sentence, and one after a name
      {"상대 한카리아스는 마비되어 기술 나오기 어려워졌다!", "상대 한카리아스는 마비되어 기술이 나오기 어려워졌다!"},
      {"상대 한카리아스 독에 의한 데미지를 입었다!", "상대 한카리아스는 독에 의한 데미지를 입었다!"},
      // skipping "은" ties with reading it as "몽"; the tie goes to the substitution, leaving the
      // slot "리자", which is no name
      {"리자몽 독에 의한 데미지를 입었다!", std::nullopt},
      // a dropped space and a dropped syllable of the sentence's fixed ending
      {"망나뇽의 공격이 크게올라갔!", "망나뇽의 공격이 크게 올라갔다!"},
      // a stray mark at the start
      {"l 상대 한카리아스의 지진!", "상대 한카리아스의 지진!"},
      {"、가비루사은 쿨쿨 잠들어 있다.", "가비루사는 쿨쿨 잠들어 있다."},
      // a half-recognised name
      {"상대 한카리아의 지진!", "상대 한카리아스의 지진!"},
      // a result line stays as it is
      {"승부에서 이겼다!", std::nullopt},
      // a line that is already right comes back the same
      {"상대 망나뇽의 특수방어가 크게 올라갔다!", "상대 망나뇽의 특수방어가 크게 올라갔다!"},
      // too far from every pattern
      {"상대 한카리의 지진!", std::nullopt},
      {"오늘 저녁은 카레", std::nullopt},
  });
}

TEST(CorrectLine, KeepsRightLinesAsTheGamePrintsThem) {
  expect_corrections(built_in_corrector(), {
      {"상대 피카츄의 특수공격은 더 떨어지지 않는다!", "상대 피카츄의 특수공격은 더 떨어지지 않는다!"},
      {"상대 피카츄의 스피드는 더 올라가지 않는다!", "상대 피카츄의 스피드는 더 올라가지 않는다!"},
      {"상대 니드런♂의 하드프레스!", "상대 니드런♂의 하드프레스!"},
      {"민수는 니드런♀를 내보냈다!", "민수는 니드런♀를 내보냈다!"},
      {"상대 대짱이는 피죤으로 메가진화했다!", "상대 대짱이는 피죤으로 메가진화했다!"},
      {"나옹으로부터 체력을 흡수했다!", "나옹으로부터 체력을 흡수했다!"},
      {"리자몽은 생명의구슬로 버텼다!", "리자몽은 생명의구슬로 버텼다!"},
      {"고동치는달은 기합의띠로 버텼다!", "고동치는달은 기합의띠로 버텼다!"},
      // the possessive pattern is no misread of the topic sentence
      {"켈리몬은 염동력을 흡수했다!", std::nullopt},
  });
}

TEST(CorrectLine, RepairsMisreadsWithoutMakingAnotherName) {
  expect_corrections(built_in_corrector(), {
      // a misread still snaps; "으" before "로" stays out of the name
      {"상대 대짱이는 피쥰으로 메가진화했다!", "상대 대짱이는 피죤으로 메가진화했다!"},
      {"나옹으로부터 체력을 흡수헀다!", "나옹으로부터 체력을 흡수했다!"},
      {"상대 니드런♂의 하드프레스!", "상대 니드런♂의 하드프레스!"},
      {"상대 니드란♀의 하드프레스!", "상대 니드런♀의 하드프레스!"},
      // the gender sign not read: as close to both, so neither, and never "히드런"
      {"상대 니드런의 하드프레스!", std::nullopt},
      {"상대 니드런 의 하드프레스!", std::nullopt},
      // a sign the recogniser gives as another symbol is no sign
      {"상대 니드런※의 하드프레스!", std::nullopt},
      {"상대 피카츄의 스피드는 더 올라가지 않는다!", "상대 피카츄의 스피드는 더 올라가지 않는다!"},
      {"상대 피카츄의 스피드는 더 올라가지 안는다!", "상대 피카츄의 스피드는 더 올라가지 않는다!"},
      {"상대 피카츄의 특수공격은 떨어지지 않는다!", "상대 피카츄의 특수공격은 떨어지지 않는다!"},
  });
}

TEST(CorrectLine, NormalisesTheLineBeforeFitting) {
  expect_corrections(built_in_corrector(), {
      {". 피카츄는 쓰러졌다!", "피카츄는 쓰러졌다!"},
      {"피카츄는 『쓰러졌다!』", "피카츄는 쓰러졌다!"},
      {"피카츄는   쓰러졌다!", "피카츄는 쓰러졌다!"},
      {"2 번 맞았다!", "2번 맞았다!"},  // a digit before "번" is no stray word
      {"급소에 맞았다!.", "급소에 맞았다!"},
      {"7랏! 피카츄! 리자몽!", "가랏! 피카츄! 리자몽!"},
      {"기랏! 피카츄! 리자몽!", "가랏! 피카츄! 리자몽!"},
      {"너너! 피카츄! 리자몽!", std::nullopt},  // 5/3 from "가랏": not repaired, too far to fit
      // a number of another script is no stray mark: it stays and costs a skip
      {"피카츄는 쓰러졌다!²", std::nullopt},
      // the trainer's name was not read
      {"피카츄을 내보냈다!", "트레이너는 피카츄를 내보냈다!"},
      {"피카츄를 넣어 버렸다!", "트레이너는 피카츄를 넣어 버렸다!"},
      {"고동치는달을 내보냈다!", "트레이너는 고동치는달을 내보냈다!"},  // its "는" is the name's
      {"민수는 고동치는달을 내보냈다!", "민수는 고동치는달을 내보냈다!"},
      // a detached end mark is dropped, and the pattern must pay for its own
      {"상대 한카리아스는 독에 의한 데미지를 입었다 !", "상대 한카리아스는 독에 의한 데미지를 입었다!"},
      {"피카츄는 쓰러졌다 !", std::nullopt},
  });
}

TEST(CorrectLine, NeverFitsResultLines) {
  expect_corrections(built_in_corrector(), {
      {"승부에서 이겼다!", std::nullopt},
      {"· 승부에서 이겼다!", "승부에서 이겼다!"},
      {"ㄱ 승부에서 이겼다!", std::nullopt},  // the first word stays in a result line
      {"와의 승부에서 이겼다!", "트레이너와의 승부에서 이겼다!"},
      {"상대가 항복으로 승부가 났다", std::nullopt},
      {"대전이 중지되었습니다.", std::nullopt},
      {"대전이  중지되었습니다.!", "대전이 중지되었습니다."},
  });
}

TEST(CorrectLine, EmptyAndPunctuationOnlyLinesGiveNothing) {
  expect_corrections(built_in_corrector(), {{"", std::nullopt}, {"!!!", std::nullopt}, {" . , ! ", std::nullopt}});
}

TEST(CorrectLine, RechoosesTheParticleAfterEachSlot) {
  expect_corrections(built_in_corrector(), {
      {"피카츄은 쓰러졌다!", "피카츄는 쓰러졌다!"},
      {"리자몽는 쓰러졌다!", "리자몽은 쓰러졌다!"},
      {"피카츄이 입는 데미지를 요정의깃털이 약하게 했다!", "피카츄가 입는 데미지를 요정의깃털이 약하게 했다!"},
      {"피카츄과 리자몽에게 효과가 별로인 듯하다.", "피카츄와 리자몽에게 효과가 별로인 듯하다."},
      {"리자몽은 먹다남은음식로 버텼다!", "리자몽은 먹다남은음식으로 버텼다!"},
      {"리자몽은 기합의띠으로 버텼다!", "리자몽은 기합의띠로 버텼다!"},
      {"리자몽은 생명의구슬으로 버텼다!", "리자몽은 생명의구슬로 버텼다!"},  // ㄹ takes "로"
      {"Red은 피카츄를 내보냈다!", "Red는 피카츄를 내보냈다!"},        // no syllable: vowel form
      {"김철는 피카츄를 내보냈다!", "김철은 피카츄를 내보냈다!"},
  });
}

TEST(CorrectLine, NumberAndTrainerSlotsKeepTheirLimits) {
  expect_corrections(built_in_corrector(), {
      {"3번 맞았다!", "3번 맞았다!"},
      {"12번 맞았다!", "12번 맞았다!"},
      {"123번 맞았다!", std::nullopt},
      {"가나다라마바사아자차카타파하가나다라마바는 피카츄를 내보냈다!",
       "가나다라마바사아자차카타파하가나다라마바는 피카츄를 내보냈다!"},
      {"가나다라마바사아자차카타파하가나다라마바사는 피카츄를 내보냈다!", std::nullopt},
  });
}

TEST(CorrectLine, TwoAdjacentMisreadSyllablesRejectAPattern) {
  expect_corrections(built_in_corrector(), {
      {"상대 한카리아스는 마비되어 기술이 나오기 어려위졋다!", std::nullopt},
      {"상대 한카리아스는 마비되어 기술이 나오기 어러워졋다!", "상대 한카리아스는 마비되어 기술이 나오기 어려워졌다!"},
      // a slot between two misread literals neither ends nor extends their run
      {"리자몽은 메기리자몽료 메가진화했다!", std::nullopt},
      {"리자몽은 메기리자몽로 메가진화했다!", "리자몽은 메가리자몽으로 메가진화했다!"},
      {"리자몽은 메가리자몽료 메가진화했다!", "리자몽은 메가리자몽으로 메가진화했다!"},
  });
}

TEST(CorrectLine, FillsASlotOnlyWithAClearlyClosestEntry) {
  const std::string long_name = "가나다라마바사아자차카타파하거너";  // 16 characters
  const struct {
    std::vector<std::string> names;
    std::string line;
    std::optional<std::string> expected;
  } cases[] = {
      {{"피카츄"}, "피카치는 쓰러졌다!", "피카츄는 쓰러졌다!"},
      {{"피카츄", "피카추"}, "피카치는 쓰러졌다!", std::nullopt},              // equally far from both
      {{"피카츄", "피카추"}, "피카츄는 쓰러졌다!", "피카츄는 쓰러졌다!"},      // one jamo apart is enough
      {{"한카리아스"}, "한카리아는 쓰러졌다!", "한카리아스는 쓰러졌다!"},      // 1 / 4 characters
      {{"한카리아스"}, "한카리는 쓰러졌다!", std::nullopt},                    // 2 / 3 characters
      {{long_name}, long_name + "더러머는 쓰러졌다!", long_name + "는 쓰러졌다!"},
      {{long_name}, long_name + "더러머버는 쓰러졌다!", std::nullopt},        // 4 characters longer
  };
  for (const auto& c : cases)
    EXPECT_EQ(correct_line(corrector_with_names(c.names), c.line), c.expected) << c.line;
}

TEST(CorrectLine, RanksCandidatesByCostThenLiteralsThenOrder) {
  const std::vector<std::string> names{"피카츄"};
  const struct {
    std::vector<std::string_view> patterns;
    const char* line;
    std::optional<std::string> expected;
  } cases[] = {
      // equal cost and literal count: the earlier pattern
      {{"{포켓몬} 공격!", "{트레이너} 공격!"}, "피카추 공격!", "피카츄 공격!"},
      {{"{트레이너} 공격!", "{포켓몬} 공격!"}, "피카추 공격!", "피카추 공격!"},
      // equal cost: more literal characters, wherever it stands
      {{"{포켓몬} 공격!", "{트레이너}추 공격!"}, "피카추 공격!", "피카추 공격!"},
      {{"{트레이너}추 공격!", "{포켓몬} 공격!"}, "피카추 공격!", "피카추 공격!"},
      // lower cost beats more literal characters
      {{"{포켓몬}는 상대를 힘껏 공격했다!", "{트레이너}는 상대를 힘껏 공격했다!!"},
       "피카추는 상대를 힘껏 공격했다!", "피카츄는 상대를 힘껏 공격했다!"},
      {{"{트레이너}는 상대를 힘껏 공격했다!!", "{포켓몬}는 상대를 힘껏 공격했다!"},
       "피카추는 상대를 힘껏 공격했다!", "피카츄는 상대를 힘껏 공격했다!"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(correct_line(corrector_with_patterns(names, c.patterns), c.line), c.expected)
        << c.patterns[0] << " / " << c.patterns[1];
}

TEST(CorrectLine, LengthFilterLeavesOutPatternsMuchLongerOrShorterThanTheLine) {
  const std::vector<std::string> names{"피카츄"};
  const std::string nine_spaces(9, ' ');
  const std::string ten_spaces(10, ' ');
  const std::string marks_26(26, '.');
  const std::string marks_27(27, '.');
  const struct {
    std::string pattern;
    std::string line;
    std::optional<std::string> expected;
  } cases[] = {
      // Skipped pattern spaces cost 1.35 / 15 and 1.5 / 16, both within the limit per literal
      // character, but 16 literal characters are more than 7 line characters + 8.
      {"{트레이너}" + nine_spaces + "가나다라마바", "레가나다라마바", "레" + nine_spaces + "가나다라마바"},
      {"{트레이너}" + ten_spaces + "가나다라마바", "레가나다라마바", std::nullopt},
      // The marks end up outside the slot text, but a line of 6 literal characters + 20 per slot
      // + 8 is the longest that is aligned at all.
      {"{트레이너}는 가나다!", "레드" + marks_26 + "는 가나다!", "레드는 가나다!"},
      {"{트레이너}는 가나다!", "레드" + marks_27 + "는 가나다!", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(correct_line(corrector_with_patterns(names, {c.pattern}), c.line), c.expected) << c.line;
}

TEST(CorrectLine, AlignmentTiesGoToTheDiagonalAndToAStartingSlot) {
  // After "은", the stray "." can be read as the particle (diagonal), left over by the line
  // (left) or taken into the name (slot going on), all at 1.0; the diagonal wins, so the name's
  // slot text becomes "피카추은", too far from "피카츄".
  expect_corrections(built_in_corrector(), {
      {"피카추은 화상을 입었다!", "피카츄는 화상을 입었다!"},
      {"피카추은. 화상을 입었다!", std::nullopt},
  });
  // Two slots side by side: the second starts as late as it can.
  EXPECT_EQ(correct_line(corrector_with_patterns({"츄"}, {"{트레이너}{포켓몬}"}), "레드피카츄"), "레드피카츄");
  EXPECT_EQ(correct_line(corrector_with_patterns({"피카츄"}, {"{트레이너}{포켓몬}"}), "레드피카츄"), std::nullopt);
}

}  // namespace
