/*
 * Converts the battle enums to their JSON texts and back. Each enum has one constant table that
 * serves both directions, so writing and parsing cannot drift apart. The public functions only
 * pair a table with one of two linear searches, and no state is kept.
 */
#include "battle_terms.h"

#include <array>
#include <utility>

namespace {

// A value without a row yields an empty view. The views refer to string literals, so callers may
// keep them.
template <typename Term, std::size_t N>
std::string_view text_of(const std::array<std::pair<Term, std::string_view>, N>& table, Term term) {
  for (const auto& [value, text] : table)
    if (value == term) return text;
  return {};
}

template <typename Term, std::size_t N>
std::optional<Term> term_of(const std::array<std::pair<Term, std::string_view>, N>& table, std::string_view text) {
  // The match is exact, including case: "rank" is found, "Rank" is not.
  for (const auto& [value, name] : table)
    if (name == text) return value;
  return std::nullopt;
}

// A new enumerator needs a row here and a larger array size; otherwise it is written as empty text
// and cannot be parsed back.
constexpr std::array<std::pair<Side, std::string_view>, 2> kSides{{{Side::My, "my"}, {Side::Opp, "opp"}}};
constexpr std::array<std::pair<ResultKind, std::string_view>, 3> kResults{
    {{ResultKind::Win, "win"}, {ResultKind::Loss, "loss"}, {ResultKind::Draw, "draw"}}};
constexpr std::array<std::pair<BattleMode, std::string_view>, 2> kModes{
    {{BattleMode::Rank, "rank"}, {BattleMode::Casual, "casual"}}};
constexpr std::array<std::pair<BattleFormat, std::string_view>, 2> kFormats{
    {{BattleFormat::Single, "single"}, {BattleFormat::Double, "double"}}};

}  // namespace

std::string_view side_text(Side side) { return text_of(kSides, side); }
std::string_view result_text(ResultKind result) { return text_of(kResults, result); }
std::string_view mode_text(BattleMode mode) { return text_of(kModes, mode); }
std::string_view format_text(BattleFormat format) { return text_of(kFormats, format); }

std::optional<Side> parse_side(std::string_view text) { return term_of(kSides, text); }
std::optional<ResultKind> parse_result_kind(std::string_view text) { return term_of(kResults, text); }
std::optional<BattleMode> parse_battle_mode(std::string_view text) { return term_of(kModes, text); }
std::optional<BattleFormat> parse_battle_format(std::string_view text) { return term_of(kFormats, text); }
