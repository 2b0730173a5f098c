// The few closed sets of battle terms that the program passes around: side, result, mode and
// format. They travel as enums; their texts appear only where JSON is written or read.
#pragma once

#include <optional>
#include <string_view>

// Whose Pokémon: the player's own ("my") or the opponent's ("opp").
enum class Side { My, Opp };
// How a battle ended: "win", "loss" or "draw".
enum class ResultKind { Win, Loss, Draw };
// "rank" or "casual".
enum class BattleMode { Rank, Casual };
// "single" or "double".
enum class BattleFormat { Single, Double };

std::string_view side_text(Side side);
std::string_view result_text(ResultKind result);
std::string_view mode_text(BattleMode mode);
std::string_view format_text(BattleFormat format);

// The term of a text as written above; nothing for any other text.
std::optional<Side> parse_side(std::string_view text);
std::optional<ResultKind> parse_result_kind(std::string_view text);
std::optional<BattleMode> parse_battle_mode(std::string_view text);
std::optional<BattleFormat> parse_battle_format(std::string_view text);
