// Text helpers shared by the readers, the list lookups and the battle text: string similarity,
// name cleaning, character filters and the result line's ending. They need nothing but the UTF-8
// helpers and the battle terms.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "battle_terms.h"

namespace battle_events {

// 1 - (edit distance over characters) / (longer length); 1.0 for two empty texts.
double similarity(std::string_view a, std::string_view b);
// The same over decoded characters.
double similarity_of(std::u32string_view a, std::u32string_view b);

// Two readings of a Pokémon name are taken for the same name from this similarity on.
inline constexpr double kNameMatchThreshold = 0.6;
// Whether two name readings are close enough to be the same name.
bool names_match(std::string_view a, std::string_view b);
// The entry whose name (`name_of(entry)`) is closest to `name` at kNameMatchThreshold or more, the
// last of equally close entries winning; null when none is close enough.
template <typename Entries, typename NameOf>
auto closest_named(Entries& entries, std::string_view name, NameOf name_of) -> decltype(&*std::begin(entries)) {
  decltype(&*std::begin(entries)) best = nullptr;
  double best_score = kNameMatchThreshold;
  for (auto& entry : entries) {
    const double score = similarity(name, name_of(entry));
    if (score >= best_score) {
      best = &entry;
      best_score = score;
    }
  }
  return best;
}

// A fixed word of the game's screens (a mode or format word, the end of a result line) is taken
// as read from this similarity on: one misread character in four still reads, two do not.
inline constexpr double kWordMatchThreshold = 0.7;
// How well `text` holds `word`: the best similarity of the word to a stretch of the text, white
// space left out, as long as the word or one character shorter or longer.
double similarity_within(std::string_view text, std::string_view word);
// The index of the word of `words` that `text` holds best, at kWordMatchThreshold or more (the
// first of equally good ones); nothing when none reaches it.
std::optional<std::size_t> closest_word_within(std::string_view text, std::span<const std::string_view> words);

// The battle's result when the text announces it: the result line's ending it holds best.
std::optional<ResultKind> result_kind(std::string_view text);

// Where the text is known to hold one of the words, a reading below kWordMatchThreshold still
// counts for a word that some stretch of the text holds at least half of (kClearlyNearerFloor)
// while holding every other word by at least one character of that word less. Comparing on one
// stretch keeps a part the words share, read right elsewhere in the text, from counting for the
// other word; the lead of a character is to be earned by the characters that tell the words apart.
inline constexpr double kClearlyNearerFloor = 0.5;
// The index of the word of `words` that `text` holds at kWordMatchThreshold or more, else of the
// one word that `text` holds clearly nearer than the others as above; nothing when there is none or
// when two words each lead on some stretch.
std::optional<std::size_t> clearly_nearer_word_within(std::string_view text, std::span<const std::string_view> words);

// The only Pokédex display name with a digit in it.
inline constexpr std::string_view kNameWithDigit = "폴리곤2";

// The letters of a recognised Pokémon name, or nothing when the text is no name.
std::optional<std::string> clean_name_text(std::string_view text);

// Whether `piece` occurs in `text`.
inline bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }
inline bool contains(std::u32string_view text, std::u32string_view piece) {
  return text.find(piece) != std::u32string_view::npos;
}

// ---- Particles ----

// Whether the character is a Hangul syllable with a final consonant.
bool has_final_consonant(char32_t c);
// Whether a word ending in `last` takes "으로" rather than "로": after a final consonant other than ㄹ.
bool takes_euro(char32_t last);
// A word cut at a "로" that followed it: "나옹으" from "나옹으로" loses the "으", which belongs to the
// particle when the syllable before it takes "으로"; any other text comes back unchanged.
std::string_view without_particle_vowel(std::string_view word);
std::u32string_view without_particle_vowel(std::u32string_view word);

// Character filters.
std::string remove_white_space(std::string_view text);
std::string digits_only(std::string_view text);
std::string leading_digits(std::string_view text);
std::string name_characters(std::string_view text);
std::string first_chars(std::string_view text, std::size_t count);

}  // namespace battle_events
