/*
 * Tests how recognised text is matched to known names: moves, items, abilities, stones and the
 * members of a party. The measure beneath is similarity, 1 minus the edit distance divided by the
 * longer length, counted in characters. The snap functions return a listed entry or nothing, and
 * the cases fix how close a text must be and which texts are not searched at all. Expected values
 * rest on the embedded lists and on base_stats.csv, so a change in that data can change them.
 */
#include "lists.h"

#include <gtest/gtest.h>

#include "embedded.h"
#include "party.h"
#include "text_helpers.h"

namespace {

using battle_events::similarity;

TEST(Similarity, CountsCharactersNotBytes) {
  const struct {
    const char* a;
    const char* b;
    double expected;
  } cases[] = {
      {"", "", 1.0},
      {"", "피카츄", 0.0},
      {"피카츄", "", 0.0},
      {"피카츄", "피카츄", 1.0},
      {"피카츄", "피카추", 1.0 - 1.0 / 3.0},
      {"가", "가a", 0.5},
      {"kitten", "sitting", 1.0 - 3.0 / 7.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(similarity(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(CleanNameText, KeepsSyllablesAndLettersAndRejectsNonNames) {
  // Labels are refused even inside a longer text or cut short, as in the case of a name followed
  // by part of one. A digit passes when the cleaned text is the one name that has it; a level or
  // another digit makes the text no name.
  const struct {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {"피카츄 Lv.50", std::nullopt},
      {"·피카츄·", "피카츄"},
      {"ㄱ", std::nullopt},
      {"포켓몬", std::nullopt},
      {"내 포켓몬 선택", std::nullopt},
      {"상태확인", std::nullopt},
      {"피카츄상태확", std::nullopt},
      {"기술설명", std::nullopt},
      {"특성 보기", std::nullopt},
      {"도구", std::nullopt},
      {"Pikachu", "Pikachu"},
      {"폴리곤2", "폴리곤2"},
      {"·폴리곤2", "폴리곤2"},
      {"폴리곤2 Lv.50", std::nullopt},
      {"폴리곤3", std::nullopt},
      {" 리 자 몽! ", "리자몽"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(battle_events::clean_name_text(c.text), c.expected) << c.text;
}

TEST(Snap, ExactHitsComeFirstWhateverTheirLength) {
  EXPECT_EQ(lists::snap_move("10만볼트"), "10만볼트");
  EXPECT_EQ(lists::snap_item("라이츄나이트X"), "라이츄나이트X");
  EXPECT_EQ(lists::snap_item("먹다남은음식"), "먹다남은음식");
  EXPECT_EQ(lists::snap_ability("위협"), "위협");
  EXPECT_TRUE(lists::find_item_exact("앱솔나이트"));
  // The exact lookup does not trim, so one space is enough to miss, whereas snap_stone accepts
  // spaces around its text.
  EXPECT_FALSE(lists::find_item_exact(" 앱솔나이트"));
  EXPECT_TRUE(lists::find_ability_exact("위협"));
  EXPECT_FALSE(lists::find_ability_exact("위협 "));
}

TEST(Snap, RejectsLongOrSpacedTextWithoutSearching) {
  // With one edit in six characters (0.83) this is near a listed move, but text with a space
  // inside is not searched.
  EXPECT_EQ(lists::snap_move("10만 볼트"), std::nullopt);
  // Fifteen characters, beyond the length up to which moves are searched.
  EXPECT_EQ(lists::snap_move("가나다라마바사아자차카타파하가"), std::nullopt);
  EXPECT_EQ(lists::snap_move("먹다남은음식먹다남은음"), std::nullopt);  // 11 characters, no move is close
  EXPECT_EQ(lists::snap_item("가나다라마바사아자차카타파하가"), std::nullopt);
  EXPECT_EQ(lists::snap_ability("가나다라마바사아자차카타파하가"), std::nullopt);
  EXPECT_EQ(lists::snap_stone(""), std::nullopt);
  EXPECT_EQ(lists::snap_stone("   "), std::nullopt);
}

TEST(Snap, FindsCloseEntriesAtTheThreshold) {
  EXPECT_EQ(lists::snap_stone("  앱솔나이트 "), "앱솔나이트");
  EXPECT_EQ(lists::snap_item("먹다남은음삭"), "먹다남은음식");   // 1 of 6 wrong
  EXPECT_EQ(lists::snap_move("10만볼트"), "10만볼트");
  // "리자몽나이트X" against "리자몽나이트Y": 1 of 7 wrong; both X and Y stones exist.
  EXPECT_EQ(lists::snap_stone("리자몽나이트Z"), "리자몽나이트Y");  // equal scores: greatest in byte order wins
  // Ten characters at distance 3 snap (0.7); at distance 4 (0.6) they do not.
  EXPECT_EQ(lists::snap_stone("칼라마네로나이가나다"), "칼라마네로나이트");
  EXPECT_EQ(lists::snap_stone("칼라마네로나가나다라"), std::nullopt);
  // Moves are searched up to 12 characters: the longest move (11) with one character more snaps to it;
  // with two more it is not searched, though it would be close enough (1 - 2/13).
  EXPECT_EQ(lists::snap_move("섀도애로우즈스트라이크다"), "섀도애로우즈스트라이크");
  EXPECT_EQ(lists::snap_move("섀도애로우즈스트라이크다다"), std::nullopt);
}

TEST(PartyMatch, TakesTheLastOfEquallyCloseNames) {
  // The first two names differ from the searched text in one of five characters each (0.8), so the
  // order within the party decides.
  std::vector<PokemonEntry> party(3);
  party[0].name = "가나다라마";
  party[1].name = "가나다라바";
  party[2].name = "전혀다른이름";
  EXPECT_EQ(battle_events::best_party_match_in("가나다라사", party), "가나다라바");
  // Five characters at distance 2 (0.6) still match.
  EXPECT_EQ(battle_events::best_party_match_in("가나다차카", std::vector{party[0]}), "가나다라마");
  EXPECT_EQ(battle_events::best_party_match_in("하하하하하", party), std::nullopt);

  std::string name = "하하하하하";
  // This form rewrites its argument in place and leaves it alone when no name is close enough.
  battle_events::best_party_match(name, party);
  EXPECT_EQ(name, "하하하하하");
  // One of six characters is wrong (0.83), so the text is replaced by the party's spelling.
  name = "전혀다른이룸";
  battle_events::best_party_match(name, party);
  EXPECT_EQ(name, "전혀다른이름");
}

TEST(CharacterFilters, KeepWhatTheirNamesSay) {
  EXPECT_EQ(battle_events::remove_white_space(" 가 나\t다\u3000라\n"), "가나다라");
  // The character between 2 and 3 is an Arabic-Indic digit, which does not count as one here.
  EXPECT_EQ(battle_events::digits_only("1a2٣3"), "123");
  EXPECT_EQ(battle_events::leading_digits("0026_01.png"), "0026");
  EXPECT_EQ(battle_events::leading_digits("x26"), "");
  EXPECT_EQ(battle_events::name_characters("피카·츄 A1!"), "피카츄A1");
  EXPECT_EQ(battle_events::first_chars("가나다라", 2), "가나");
  // A text shorter than the wanted length comes back whole.
  EXPECT_EQ(battle_events::first_chars("가나", 5), "가나");
}

TEST(CleanNameText, TheNameWithADigitIsTheOnlyOneInThePokedex) {
  auto dex = load_pokedex("base_stats.csv");
  ASSERT_TRUE(dex.ok());
  std::vector<std::string> with_digits;
  for (const auto& [number, name] : dex->names)
    if (name.find_first_of("0123456789") != std::string::npos) with_digits.push_back(name);
  // Guards the rule that clean_name_text accepts a digit in a single name: another such name in
  // the data would be refused there, and this comparison fails first. Searching bytes is enough,
  // as no byte of a multi-byte UTF-8 character equals an ASCII digit.
  EXPECT_EQ(with_digits, std::vector<std::string>{std::string(battle_events::kNameWithDigit)});
}

}  // namespace
