// Line correction: a recognised battle message is fitted to the built-in message patterns, its
// slots are filled with the closest names from the built-in lists, and the sentence is rebuilt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedded.h"

enum class SlotKind { Pokemon, Move, Item, Ability, Stat, Number, Trainer };

// One literal character of a pattern, or a typed slot.
struct TemplateToken {
  char32_t literal = 0;           // meaningful only when `slot` is empty
  std::optional<SlotKind> slot;

  static TemplateToken character(char32_t c) { return {c, std::nullopt}; }
  static TemplateToken slot_of(SlotKind kind) { return {0, kind}; }
  bool is_slot() const { return slot.has_value(); }
  bool operator==(const TemplateToken&) const = default;
};

struct Template {
  std::vector<TemplateToken> tokens;  // in line order
  std::size_t literal_count = 0;      // literal tokens, spaces included
  bool starts_with_opp = false;       // the line begins with "상대"
};

// The message corrector of one run; built once, then only read.
struct Corrector {
  std::vector<Template> templates;          // in pattern-text order
  std::vector<std::string> known_sentences; // literal tails of patterns that open with their only slot
  std::vector<std::string> names;           // Pokémon names, ascending byte order, no duplicates
  std::vector<std::string> names_holding_topic_particle;  // those holding "는" or "은" themselves

  // Whether the line, white space removed, is one of the known sentences (a message whose
  // subject was not read).
  bool is_known_sentence(std::string_view line) const;
};

Corrector build_corrector(const Pokedex& pokedex);

namespace correct {

// The patterns of a pattern text, in line order; comment lines and lines that are no pattern are skipped.
std::vector<Template> parse_templates(std::string_view text);
// One trimmed pattern line; nothing for an unknown slot name or an unclosed "{".
std::optional<Template> parse_template(std::string_view line);

// The rebuilt sentence, or nothing when the line is to stay unchanged.
std::optional<std::string> correct_line(const Corrector& corrector, std::string_view line);

// Edit distance with Hangul-aware substitution cost (1/3 per differing jamo); not normalised.
double jamo_distance(std::string_view a, std::string_view b);

}  // namespace correct
