// The battle-message parser: one corrected Korean battle line into what happened, on whose side,
// to or by whom and with what.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "battle_terms.h"
#include "json.h"

// The parsed form of one battle message.
struct Parsed {
  std::string action;               // never empty, e.g. "faint", "send_out", "stat_up"
  std::optional<Side> side;         // absent for weather, field, result, ...
  std::optional<std::string> who;   // the acting or affected Pokémon (for some actions a trainer or an item)
  std::optional<std::string> what;  // move, item, ailment, count or other detail
  bool operator==(const Parsed&) const = default;
};

namespace message {

// Parses one finished line; nothing when no rule recognises it. Pure and thread-safe.
std::optional<Parsed> parse(std::string_view line);

// Writes "action", "side", "who", "what" into `object` in that order, leaving absent values out.
void append_json(Json& object, const Parsed& parsed);
// The same keys as a new object.
Json to_json(const Parsed& parsed);

// The parser's own text operations, exposed for tests. Returned views point into the argument.

// Strips white space and stray punctuation (! " ' ( ) * , - . : ; ? [ ] _ © · •) from both ends.
std::string_view trim_line(std::string_view text);

struct SideSplit {
  Side side = Side::My;
  std::string_view rest;
};
// Removes a leading "상대" + blank / comma / full stop; the side is then the opponent's, else the own.
SideSplit split_side(std::string_view text);
// Trims the text, then split_side.
SideSplit name_side(std::string_view text);

// The text around its first "는" (or, without one, its first "은"), untrimmed.
std::optional<std::pair<std::string_view, std::string_view>> topic_split(std::string_view text);
// The trimmed part before the topic particle; nothing when missing or empty.
std::optional<std::string_view> subject_of(std::string_view text);
// Both parts of topic_split trimmed; only when both are non-empty.
std::optional<std::pair<std::string_view, std::string_view>> split_subject(std::string_view text);
// The text without its final "은"/"는"; only when something is left.
std::optional<std::string_view> strip_topic_josa(std::string_view text);

struct TrainerAction {
  std::string_view trainer;
  std::string_view pokemon;
};
// "{trainer}는 {pokemon}를 {cue}": both parts non-empty.
std::optional<TrainerAction> split_trainer_action(std::string_view text, std::string_view cue);

// The piece after the last blank (or the whole text), trimmed.
std::string_view last_word(std::string_view text);
// A move name as read: trim_line, a stray leading "0" dropped, blanks removed.
std::string move_text(std::string_view text);
// The stat name without "크게".
std::string stat_change_text(std::string_view text);

}  // namespace message
