// Battle text helpers shared across the system: string similarity, name cleaning, party matching
// and the character filters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "party.h"

namespace battle_events {

// 1 - (edit distance over characters) / (longer length); 1.0 for two empty texts.
double similarity(std::string_view a, std::string_view b);
// The same over decoded characters.
double similarity_of(std::u32string_view a, std::u32string_view b);

// The letters of a recognised Pokémon name, or nothing when the text is no name.
std::optional<std::string> clean_name_text(std::string_view text);

// The name of the closest party entry at similarity 0.6 or more (the last of equals wins).
std::optional<std::string> best_party_match_in(std::string_view name, const std::vector<PokemonEntry>& party);
// Replaces `name` by the closest party entry's name; unchanged when none is close enough.
void best_party_match(std::string& name, const std::vector<PokemonEntry>& party);

// Character filters.
std::string remove_white_space(std::string_view text);
std::string digits_only(std::string_view text);
std::string leading_digits(std::string_view text);
std::string name_characters(std::string_view text);
std::string first_chars(std::string_view text, std::size_t count);

}  // namespace battle_events
