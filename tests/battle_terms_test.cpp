/*
 * Checks that four battle enums convert to fixed lowercase words and back through one shared
 * template helper, and that each parser refuses a word belonging to another enum.
 */
#include "battle_terms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every term reads back from its own text; texts differing in case, spacing or spelling read as nothing.
template <typename Term>
void expect_round_trip(const std::vector<std::pair<Term, std::string>>& terms, std::string_view (*text)(Term),
                       std::optional<Term> (*parse)(std::string_view)) {
  for (const auto& [term, expected] : terms) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every bad
    // term.
    EXPECT_EQ(text(term), expected);
    EXPECT_EQ(parse(expected), term) << expected;
    EXPECT_EQ(parse(" " + expected), std::nullopt) << expected;
    std::string upper = expected;
    // Shifts only the first letter, so "my" becomes "My"; this needs a non-empty text that starts
    // with a to z.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    EXPECT_EQ(parse(upper), std::nullopt) << upper;
  }
  EXPECT_EQ(parse(""), std::nullopt);
}

TEST(BattleTerms, TextsAtTheJsonBoundary) {
  // The pairs are listed by hand, so a new enumerator goes untested until it is added here.
  expect_round_trip<Side>({{Side::My, "my"}, {Side::Opp, "opp"}}, side_text, parse_side);
  expect_round_trip<ResultKind>({{ResultKind::Win, "win"}, {ResultKind::Loss, "loss"}, {ResultKind::Draw, "draw"}},
                                result_text, parse_result_kind);
  expect_round_trip<BattleMode>({{BattleMode::Rank, "rank"}, {BattleMode::Casual, "casual"}}, mode_text,
                                parse_battle_mode);
  expect_round_trip<BattleFormat>({{BattleFormat::Single, "single"}, {BattleFormat::Double, "double"}},
                                  format_text, parse_battle_format);
}

TEST(BattleTerms, TextsOfOtherSetsAreNotTaken) {
  // "rank" is valid text for BattleMode, so only the choice of parser makes it fail.
  EXPECT_EQ(parse_side("rank"), std::nullopt);
  EXPECT_EQ(parse_result_kind("my"), std::nullopt);
  EXPECT_EQ(parse_battle_mode("single"), std::nullopt);
  EXPECT_EQ(parse_battle_format("win"), std::nullopt);
}

}  // namespace
