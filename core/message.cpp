/*
 * Turns one line of recognised Korean battle text into a Parsed record: an action plus, where the
 * line gives them, a side, a who and a what. parse trims the line, splits off the opponent's
 * prefix and hands the result as a Line to small rules held in two ordered tables. The first rule
 * that answers wins, so the order of the tables is part of the grammar, and a "승부에서" line is
 * settled between them. Text is cut as views into the caller's string, and make copies what a
 * record keeps. The one piece of shared state is a list of names, loaded at first use, that keeps
 * topic particles inside a name from being taken for grammar.
 */
#include "message.h"

#include <algorithm>
#include <array>
#include <vector>

#include "embedded.h"
#include "error.h"
#include "lists.h"
#include "text_helpers.h"
#include "utf8.h"

namespace message {

using battle_events::contains;
using battle_events::without_particle_vowel;

namespace {

// Compared as a bare prefix; split_side decides from the character after it whether it is really
// the opponent's mark.
constexpr std::string_view kOpponentWord = "상대";

// UTF-8 bytes of the form 10xxxxxx continue a character. "는" is EB 8A 94, so stepping over the
// last two keeps a cut from landing inside the syllable.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Bytes that do not decode to exactly one code point become U+FFFD, which is neither an edge mark
// nor a particle, so trimming stops at broken text instead of eating it.
char32_t single_char(std::string_view bytes) {
  const std::u32string chars = utf8::decode(bytes);
  return chars.size() == 1 ? chars[0] : U'\uFFFD';
}

// Length in bytes of the first character of a non-empty text.
std::size_t first_char_size(std::string_view text) {
  std::size_t size = 1;
  while (size < text.size() && is_continuation(text[size])) ++size;
  return size;
}

// Start of the last character of a non-empty text.
std::size_t last_char_start(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && is_continuation(text[start])) --start;
  return start;
}

// Strips whole characters from both ends for as long as `strip` accepts them and returns a view
// into `text`, so the caller's string must outlive the result.
template <typename Strip>
std::string_view trim_chars(std::string_view text, Strip strip) {
  while (!text.empty()) {
    const std::size_t size = first_char_size(text);
    if (!strip(single_char(text.substr(0, size)))) break;
    text.remove_prefix(size);
  }
  // The first loop may have used up the text; the emptiness test then matters, because
  // last_char_start subtracts one from the size.
  while (!text.empty()) {
    const std::size_t start = last_char_start(text);
    if (!strip(single_char(text.substr(start)))) break;
    text = text.substr(0, start);
  }
  return text;
}

// The exclamation mark has to be among these: many rules test how a line ends, and "쓰러졌다!" matches
// the cue "쓰러졌다" only once the mark is gone.
bool is_line_edge_mark(char32_t c) {
  switch (c) {
    case U'!': case U'"': case U'\'': case U'(': case U')': case U'*': case U',': case U'-': case U'.':
    case U':': case U';': case U'?': case U'[': case U']': case U'_': case U'\u00A9': case U'\u00B7':
    case U'\u2022':
      return true;
    default:
      return utf8::is_white_space(c);
  }
}

// Cuts at the first occurrence and drops the separator. Either half may be empty or keep blanks at
// its edges, so callers trim and test the halves themselves.
std::optional<std::pair<std::string_view, std::string_view>> split_at(std::string_view text, std::string_view at) {
  const std::size_t pos = text.find(at);
  if (pos == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, pos), text.substr(pos + at.size())};
}

// Pokémon names that hold a topic particle themselves ("고동치는달"): a topic split must not cut
// inside one of them.
const std::vector<std::string>& names_holding_topic_particle() {
  // Built once, at the first topic split, and kept for the rest of the run. The lambda returns the
  // list by value, so it outlives the dex that is destroyed when the lambda ends.
  static const std::vector<std::string> names = [] {
    Result<Pokedex> dex = load_pokedex("도감 CSV");
    if (!dex) internal_fault(dex.error().whole_chain());
    return dex->names_holding_topic_particle();
  }();
  return names;
}

// Whether the bytes [at, at + size) of the text lie inside an occurrence of one of those names.
bool inside_known_name(std::string_view text, std::size_t at, std::size_t size) {
  // Looks at occurrences that start at or before `at`, overlapping ones included. In "고동치는달은" the
  // name covers bytes 0 to 15: "는" at 9 ends at 12 and is inside, while "은" at 15 ends at 18 and
  // is a real particle.
  for (const std::string& name : names_holding_topic_particle())
    for (std::size_t found = text.find(name); found != std::string_view::npos && found <= at;
         found = text.find(name, found + 1))
      if (at + size <= found + name.size()) return true;
  return false;
}

// The first occurrence of the particle that is not part of a known name.
std::optional<std::pair<std::string_view, std::string_view>> split_at_particle(std::string_view text,
                                                                               std::string_view particle) {
  // Moving on by a single byte is enough: a search that resumes in the middle of a character
  // cannot match, since the particle begins with a lead byte.
  for (std::size_t pos = text.find(particle); pos != std::string_view::npos; pos = text.find(particle, pos + 1))
    if (!inside_known_name(text, pos, particle.size()))
      return std::pair{text.substr(0, pos), text.substr(pos + particle.size())};
  return std::nullopt;
}

// Takes off repeated tails as well. `tail` must not be empty, because every text ends with an
// empty one and the loop would not finish.
std::string_view remove_trailing(std::string_view text, std::string_view tail) {
  while (text.ends_with(tail)) text.remove_suffix(tail.size());
  return text;
}

// Removes every trailing object particle.
std::string_view remove_trailing_objects(std::string_view text) {
  while (text.ends_with("을") || text.ends_with("를")) text.remove_suffix(std::string_view("를").size());
  return text;
}

// Byte offset of the first "는" or "은", whichever comes first; the size when there is neither.
std::size_t first_topic_particle(std::string_view text) {
  // A failed find gives npos, the largest value, so the minimum falls back to the size when
  // neither particle is there.
  return std::min({text.find("는"), text.find("은"), text.size()});
}

// The first piece of the text between white space, or nothing.
std::string_view first_white_space_word(std::string_view text) {
  // Blanks in front are dropped first; otherwise the loop would stop at once and give an empty
  // word. A text of nothing but white space still gives an empty one.
  text = utf8::trim_start(text);
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t size = first_char_size(text.substr(end));
    if (utf8::is_white_space(single_char(text.substr(end, size)))) break;
    end += size;
  }
  return text.substr(0, end);
}

// Like remove_trailing, this repeats and needs a non-empty `head` to finish.
std::string_view remove_leading(std::string_view text, std::string_view head) {
  while (text.starts_with(head)) text.remove_prefix(head.size());
  return text;
}

// One pass over the input: a piece that forms only when its neighbours close up stays, so removing
// "ab" from "aabb" leaves "ab". `piece` must not be empty, or the position would not advance.
std::string remove_all(std::string_view text, std::string_view piece) {
  std::string out;
  for (std::size_t pos = 0;;) {
    const std::size_t found = text.find(piece, pos);
    if (found == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, found - pos));
    pos = found + piece.size();
  }
}

}  // namespace

// Writes into an object the caller already has, so these keys can stand beside others. An unset
// field adds no key at all, and readers have to test for its presence.
void append_json(Json& object, const Parsed& parsed) {
  object["action"] = parsed.action;
  if (parsed.side) object["side"] = side_text(*parsed.side);
  if (parsed.who) object["who"] = *parsed.who;
  if (parsed.what) object["what"] = *parsed.what;
}

Json to_json(const Parsed& parsed) {
  Json object = Json::object();
  append_json(object, parsed);
  return object;
}

std::string_view trim_line(std::string_view text) { return trim_chars(text, is_line_edge_mark); }

// The word "상대" needs something after it, which also makes the front() below valid. "상대 피카츄는 쓰러졌다"
// gives Opp with "피카츄는 쓰러졌다"; a longer word that merely begins with these syllables is left whole.
SideSplit split_side(std::string_view text) {
  if (text.starts_with(kOpponentWord) && text.size() > kOpponentWord.size()) {
    const std::string_view after = text.substr(kOpponentWord.size());
    const char next = after.front();
    // A comma or full stop may carry one blank after it; trimming the rest takes it along.
    if (next == ' ' || next == ',' || next == '.') return {Side::Opp, utf8::trim_start(after.substr(1))};
    // Lines about the opponent's side as a whole: "상대의 리플렉터가 없어졌다!", "상대는 리플렉터로 ...".
    for (std::string_view particle : {"의 ", "는 "})
      if (after.starts_with(particle)) return {Side::Opp, utf8::trim_start(after.substr(particle.size()))};
  }
  // My is the default, not evidence: any line without a recognised prefix gets it. Rules for lines
  // that tell nothing about a side therefore pass no side instead of this one.
  return {Side::My, text};
}

// For names cut out of the middle of a line, which may carry their own "상대" prefix. The trim comes
// first because split_side tests the very first bytes.
SideSplit name_side(std::string_view text) { return split_side(utf8::trim(text)); }

// "는" is searched through the whole text before "은" is tried, so a later "는" wins over an earlier
// "은". Where the earlier of the two is needed, first_topic_particle is used.
std::optional<std::pair<std::string_view, std::string_view>> topic_split(std::string_view text) {
  if (auto parts = split_at_particle(text, "는")) return parts;
  return split_at_particle(text, "은");
}

// Gives nothing both when there is no particle and when only blanks stand before it. Callers pass
// the result straight to make, so an unreadable subject leaves who unset without losing the
// record.
std::optional<std::string_view> subject_of(std::string_view text) {
  const auto parts = topic_split(text);
  if (!parts) return std::nullopt;
  const std::string_view subject = utf8::trim(parts->first);
  if (subject.empty()) return std::nullopt;
  return subject;
}

// The strict form of subject_of: a text with either side blank is refused, which makes the calling
// rule step aside.
std::optional<std::pair<std::string_view, std::string_view>> split_subject(std::string_view text) {
  const auto parts = topic_split(text);
  if (!parts) return std::nullopt;
  const std::string_view subject = utf8::trim(parts->first);
  const std::string_view rest = utf8::trim(parts->second);
  if (subject.empty() || rest.empty()) return std::nullopt;
  return std::pair{subject, rest};
}

// Here the particle must be the last thing in the text, unlike in subject_of. "고동치는달은 " gives
// "고동치는달": one particle is removed and the inner "는" is never looked at.
std::optional<std::string_view> strip_topic_josa(std::string_view text) {
  std::string_view name = utf8::trim_end(text);
  if (!name.ends_with("은") && !name.ends_with("는")) return std::nullopt;
  // Both particles take three bytes in UTF-8, so the size of one serves for either.
  name = utf8::trim(name.substr(0, name.size() - std::string_view("는").size()));
  if (name.empty()) return std::nullopt;
  return name;
}

// before_trainer_cue grants its tolerance by comparing the cue with this constant, so the send-out
// rule has to pass the same text.
constexpr std::string_view kSendOutCue = "내보냈다";

// The text before its ending `cue`. A send-out line, which the opponent's picks are inferred
// from, also counts with one misread syllable in its four-syllable ending; other endings must be
// exact ("잠들어 버렸다" is no withdraw).
std::optional<std::string_view> before_trainer_cue(std::string_view text, std::string_view cue) {
  if (text.ends_with(cue)) return text.substr(0, text.size() - cue.size());
  if (cue != kSendOutCue) return std::nullopt;
  // Steps back over as many characters as the cue has, four here, to find where a misread ending
  // would begin. Counting characters rather than bytes keeps the cut right even if the wrong
  // character has another byte length. A shorter text gives nothing.
  std::size_t start = text.size();
  for (std::size_t count = utf8::length(cue); count > 0; --count) {
    if (start == 0) return std::nullopt;
    // The step is taken at least once, so each round leaves the current character and then runs
    // back to the first byte of the one before it.
    do --start;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
  }
  if (battle_events::similarity(text.substr(start), cue) < battle_events::kWordMatchThreshold) return std::nullopt;
  return text.substr(0, start);
}

// "트레이너는 피카츄를 내보냈다" loses its cue, splits at "는 " and drops "를", giving "트레이너" and "피카츄". The
// blank is part of the separator, so the "는" within "고동치는달" does not cut. "은 " is tried only when
// "는 " is absent.
std::optional<TrainerAction> split_trainer_action(std::string_view text, std::string_view cue) {
  const auto text_before_cue = before_trainer_cue(text, cue);
  if (!text_before_cue) return std::nullopt;
  const std::string_view before = utf8::trim_end(*text_before_cue);
  auto parts = split_at(before, "는 ");
  if (!parts) parts = split_at(before, "은 ");
  if (!parts) return std::nullopt;
  const std::string_view trainer = utf8::trim(parts->first);
  std::string_view pokemon = utf8::trim(parts->second);
  pokemon = remove_trailing_objects(pokemon);
  if (trainer.empty() || pokemon.empty()) return std::nullopt;
  return TrainerAction{trainer, pokemon};
}

// Without a blank the whole text is the word; a text that ends in a blank gives an empty one.
std::string_view last_word(std::string_view text) {
  const std::size_t blank = text.rfind(' ');
  return utf8::trim(blank == std::string_view::npos ? text : text.substr(blank + 1));
}

// "- 0 10만 볼트" is trimmed to "0 10만 볼트", loses the "0" because a blank follows it, and ends as
// "10만볼트". "10만볼트" itself keeps its digits, as it does not start with "0".
std::string move_text(std::string_view text) {
  std::string_view name = trim_line(text);
  // The recogniser sometimes reads a mark before the move as "0"; a real leading digit stays.
  if (name.starts_with('0') && (name.size() == 1 || name[1] < '0' || name[1] > '9')) name.remove_prefix(1);
  return remove_all(name, " ");
}

// Removes the word wherever it stands, so one misplaced inside the stat's name goes too, not just
// one at the end.
std::string stat_change_text(std::string_view text) { return remove_all(text, "크게"); }

namespace {

// One line as the rules see it: L after trimming, and its side S with the rest R.
struct Line {
  // The views point into the text given to parse, so a Line is good only during that call. Rules
  // use this field when the side or name may stand elsewhere than at the start, and `rest` when
  // the prefix would get in the way.
  std::string_view full;  // L
  Side side = Side::My;   // S
  std::string_view rest;  // R
};

using Text = std::optional<std::string_view>;

// The copies are needed, not just convenient: recall, move and perish_count pass views of local
// strings that are gone once the rule returns.
Parsed make(std::string_view action, std::optional<Side> side, Text who = std::nullopt, Text what = std::nullopt) {
  const auto own = [](Text text) { return text ? std::optional<std::string>(*text) : std::nullopt; };
  return Parsed{std::string(action), side, own(who), own(what)};
}

// The text before `cue` when the text ends with it.
Text before_ending(std::string_view text, std::string_view cue) {
  if (!text.ends_with(cue)) return std::nullopt;
  return text.substr(0, text.size() - cue.size());
}

// The text before the first of the cues that ends it.
Text before_any_ending(std::string_view text, std::initializer_list<std::string_view> cues) {
  // An empty result still counts as a match when the line is nothing but the cue; callers that
  // need a name test for it afterwards.
  for (std::string_view cue : cues)
    if (auto before = before_ending(text, cue)) return before;
  return std::nullopt;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces)
    if (contains(text, piece)) return true;
  return false;
}

// A row of a lookup table. The tables are scanned from the top, so where two cues can occur in one
// line the order of the rows decides.
struct CueValue {
  std::string_view cue;
  std::string_view value;
};

// "badly poisoned" contains "poisoned", so its row must come first.
constexpr std::array<CueValue, 5> kAilments{{
    {"화상을 입었다", "burn"},
    {"마비되었다", "paralysis"},
    {"얼어붙었다", "freeze"},
    {"맹독을 받았다", "toxic"},
    {"독을 받았다", "poison"},
}};

// Shared by two rules: disabled gives way when it sees this phrase, so that the status table can
// read it. The two must agree, or a flinch would be reported as a disabled move.
constexpr std::string_view kFlinchCue = "풀이 죽어";

// Several cues may give one value. "마비되어" here and "마비되었다" among the ailments do not contain each
// other, which keeps the onset of paralysis apart from a later mention of it.
constexpr std::array<CueValue, 15> kStatuses{{
    {kFlinchCue, "flinch"},
    {"쿨쿨 잠들어", "asleep"},
    {"마비되어", "paralyzed"},
    {"반동으로 움직일 수 없다", "recharge"},
    {"잠들어 버렸다", "fell_asleep"},
    {"주목의 대상이 되었다", "taunted"},
    {"이미 잠들어 있다", "asleep"},
    {"눈을 떴다", "woke_up"},
    {"앙코르를 받았다", "encore"},
    {"상태를 원래대로 되돌렸다", "cured"},
    {"혼란에 빠져", "confused"},
    {"영문도 모른 채", "confusion_hit"},
    {"얼어 버려서 움직일 수 없다", "frozen"},
    {"몸이 저려서 움직일 수 없다", "paralyzed"},
    {"이미 졸린 상태다", "already_asleep"},
}};

// The matched word is also the value reported, and it is looked for exactly as spelt here, without
// blanks.
constexpr std::array<std::string_view, 4> kScreens{"빛의장막", "리플렉터", "오로라베일", "와이드가드"};

// Some of these words are a single syllable found in many names, so they are matched with
// contains_as_word and count only together with a start or end word.
constexpr std::array<CueValue, 6> kWeathers{{
    {"눈", "snow"},
    {"비", "rain"},
    {"햇살", "sun"},
    {"모래바람", "sandstorm"},
    {"순풍", "tailwind"},
    {"트릭룸", "trickroom"},
}};

constexpr std::array<std::string_view, 3> kFieldStartWords{"시작했다", "강해졌다", "펼쳤다"};
constexpr std::array<std::string_view, 4> kFieldEndWords{"그쳤다", "멈췄다", "가라앉았다", "원래대로"};

// These must end the line, while the limits below may stand anywhere in it. Both spellings of a
// rise give the same action.
constexpr std::array<CueValue, 3> kStatChanges{{{"올라갔다", "stat_up"}, {"올랐다", "stat_up"}, {"떨어졌다", "stat_down"}}};
constexpr std::array<CueValue, 2> kStatLimits{{{"더 올라가지 않는다", "up"}, {"더 떨어지지 않는다", "down"}}};

// The pointer stays valid after the call because the tables have static storage; null means that
// no row matched.
template <std::size_t N>
const CueValue* first_contained(std::string_view text, const std::array<CueValue, N>& table) {
  for (const CueValue& row : table)
    if (contains(text, row.cue)) return &row;
  return nullptr;
}

template <std::size_t N>
bool contains_any_of(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words)
    if (contains(text, word)) return true;
  return false;
}

// "{stat} ({word})", the form of stat changes in events.
std::string stat_with_word(std::string_view stat, std::string_view word) {
  std::string text(stat);
  text += " (";
  text += word;
  text += ')';
  return text;
}

// Rules answer nothing when they do not apply; the next rule is then tried.
using Rule = std::optional<Parsed> (*)(const Line&);

// "가랏! 피카츄! 리자몽" gives the what "피카츄, 리자몽". Blank pieces between marks are skipped, and the last
// name needs no mark after it, since parse has already trimmed the end of the line.
std::optional<Parsed> lead(const Line& line) {
  if (!line.full.starts_with("가랏!")) return std::nullopt;
  std::string names;
  std::string_view rest = line.full.substr(std::string_view("가랏!").size());
  for (;;) {
    const std::size_t mark = rest.find('!');
    // When no mark is left, the position is npos and substr takes the whole remainder, so the last
    // name is read before the loop ends.
    const std::string_view name = utf8::trim(rest.substr(0, mark));
    if (!name.empty()) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    if (mark == std::string_view::npos) break;
    rest.remove_prefix(mark + 1);
  }
  return make("lead", Side::My, std::nullopt, names);
}

// "{name}는 {cue}": the rule of several short announcements.
std::optional<Parsed> named_ending(const Line& line, std::string_view action, std::string_view cue) {
  // "피카츄는 쓰러졌다" leaves "피카츄는 " before the cue and then "피카츄". Without a particle directly before
  // the cue the rule does not apply, and later rules get the line.
  const Text before = before_ending(line.rest, cue);
  if (!before) return std::nullopt;
  const Text name = strip_topic_josa(*before);
  if (!name) return std::nullopt;
  return make(action, line.side, name);
}

std::optional<Parsed> faint(const Line& line) { return named_ending(line, "faint", "쓰러졌다"); }

std::optional<Parsed> effectiveness(const Line& line) {
  auto parts = split_at(line.rest, "에게 효과");
  if (!parts) parts = split_at(line.rest, "에게는 효과");
  if (!parts) return std::nullopt;
  const std::string_view after = parts->second;
  // The order settles overlaps: a text with both "별로" and "없" is not_very, not no_effect. Wording
  // that matches none of them is still reported, as unknown.
  const std::string_view what = contains(after, "굉장") ? "super"
                                : contains(after, "별로") ? "not_very"
                                : contains(after, "없")   ? "no_effect"
                                                          : "unknown";
  return make("effectiveness", line.side, utf8::trim(parts->first), what);
}

std::optional<Parsed> protect(const Line& line) {
  if (auto parsed = named_ending(line, "protect", "방어 태세에 들어갔다")) return parsed;
  return named_ending(line, "protect", "공격으로부터 몸을 지켰다");
}

// The ending alone settles the action, so the record is made even if no subject can be read.
std::optional<Parsed> endured(const Line& line) {
  if (!line.rest.ends_with("버텼다")) return std::nullopt;
  return make("endured", line.side, subject_of(line.rest));
}

std::optional<Parsed> disabled(const Line& line) {
  const Text before = before_any_ending(line.rest, {"를 쓸 수 없다", "을 쓸 수 없다"});
  if (!before) return std::nullopt;
  // "풀이 죽어 기술을 쓸 수 없다" is a flinch, which the status rule reads.
  if (contains(*before, kFlinchCue)) return std::nullopt;
  // "피카츄는 번개를 쓸 수 없다" gives 피카츄 and 번개; the object particle is part of the cue and so does not
  // stay on the move. An item-lock line has "밖에" before "쓸 수 없다", does not end with either cue,
  // and passes on to locked.
  const auto parts = topic_split(*before);
  if (!parts) return std::nullopt;
  return make("disabled", line.side, utf8::trim(parts->first), utf8::trim(parts->second));
}

// The side is fixed to Opp whatever the prefix said. The trainer becomes who and the Pokémon what,
// and returns_to_trainer keeps to the same roles.
std::optional<Parsed> trainer_line(const Line& line, std::string_view action, std::string_view cue) {
  const auto parts = split_trainer_action(line.rest, cue);
  if (!parts) return std::nullopt;
  return make(action, Side::Opp, parts->trainer, parts->pokemon);
}

std::optional<Parsed> send_out(const Line& line) { return trainer_line(line, "send_out", kSendOutCue); }
std::optional<Parsed> trainer_withdraw(const Line& line) { return trainer_line(line, "withdraw", "넣어 버렸다"); }

std::optional<Parsed> recall(const Line& line) {
  // The recogniser may split "돌아와" with blanks, so the cue is looked for without them.
  const std::string compact = battle_events::remove_white_space(line.rest);
  const Text before = before_ending(compact, "돌아와");
  if (!before) return std::nullopt;
  // "피카츄! 돌아와" is compacted to "피카츄!돌아와" and leaves "피카츄!". The loop removes the mark, also when
  // it was read as "0". The name is a view into the local `compact` until make copies it.
  std::string_view name = utf8::trim(*before);
  while (name.ends_with('!') || name.ends_with('0')) name.remove_suffix(1);
  name = utf8::trim(name);
  if (name.empty()) return std::nullopt;
  return make("withdraw", line.side, std::nullopt, name);
}

std::optional<Parsed> item(const Line& line) {
  const Text before = before_any_ending(line.rest, {"를 손에 넣었다", "을 손에 넣었다"});
  if (!before) return std::nullopt;
  const auto parts = topic_split(*before);
  if (!parts) return std::nullopt;
  const std::string_view who = utf8::trim(parts->first);
  if (who.empty()) return std::nullopt;
  // A text that matches no listed item makes the whole rule step aside, so the raw reading is not
  // reported as an item.
  const Text found = lists::snap_item(utf8::trim(parts->second));
  if (!found) return std::nullopt;
  return make("item", line.side, who, found);
}

std::optional<Parsed> missed(const Line& line) {
  if (!contains_any(line.full, {"맞지 않았다", "빗나갔다"})) return std::nullopt;
  return make("missed", line.side);
}

std::optional<Parsed> multi_hit(const Line& line) {
  const Text before = before_ending(line.full, "번 맞았다");
  if (!before) return std::nullopt;
  const std::string_view count = utf8::trim(*before);
  // The count must be plain ASCII digits: "3번 맞았다" gives "3", while any other word before the cue
  // makes the rule step aside. It stays text and is not converted.
  if (count.empty() || count.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return make("multi_hit", std::nullopt, std::nullopt, count);
}

// "모래바람이 상대 피카츄를 덮쳤다" splits at the first "이" into 모래바람 and the target. After the verb and "를" are
// removed, "상대 피카츄" gives Opp and 피카츄. The side comes from the target because the line opens with
// the weather.
std::optional<Parsed> weather_damage(const Line& line) {
  if (!line.full.ends_with("덮쳤다")) return std::nullopt;
  const auto parts = split_at(line.full, "이");
  if (!parts) return std::nullopt;
  std::string_view target = utf8::trim(remove_trailing(utf8::trim(parts->second), "덮쳤다"));
  target = utf8::trim(remove_trailing_objects(target));
  const SideSplit named = split_side(target);
  if (named.rest.empty()) return std::nullopt;
  return make("weather_damage", named.side, named.rest, utf8::trim(parts->first));
}

std::optional<Parsed> drain(const Line& line) {
  const auto parts = split_at(line.full, "로부터 체력을 흡수");
  if (!parts) return std::nullopt;
  const SideSplit named = name_side(parts->first);
  // After a final consonant the particle is "으로부터", so the cut can leave a "으" on the name; that
  // is why it goes through without_particle_vowel.
  return make("drain", named.side, without_particle_vowel(named.rest));
}

std::optional<Parsed> charging(const Line& line) {
  if (!contains_any(line.rest, {"충전을 시작했다", "에너지를 모으고 있다"})) return std::nullopt;
  return make("charging", line.side, subject_of(line.rest));
}

std::optional<Parsed> berry(const Line& line) {
  const auto parts = split_at(line.full, "이 입는 데미지를");
  if (!parts) return std::nullopt;
  const SideSplit named = name_side(parts->first);
  const std::string_view first_word = utf8::trim(first_white_space_word(parts->second));
  // A missing or unknown berry leaves what unset but keeps the record, since the phrase about
  // reduced damage has already settled the action.
  const Text found = first_word.empty() ? std::nullopt : lists::snap_item(first_word);
  return make("berry", named.side, named.rest, found);
}

std::optional<Parsed> trap_set(const Line& line) {
  if (!contains_any(line.rest, {"엉겨 붙었다", "붙잡았다"})) return std::nullopt;
  return make("trap_set", line.side);
}

std::optional<Parsed> trap_damage(const Line& line) {
  if (!contains(line.rest, "데미지를 입고 있다")) return std::nullopt;
  return make("trap_damage", line.side, subject_of(line.rest));
}

std::optional<Parsed> swap_places(const Line& line) {
  if (!contains(line.rest, "자리를 바꿨다")) return std::nullopt;
  return make("swap_places", line.side);
}

std::optional<Parsed> hazard(const Line& line) {
  if (!contains(line.full, "발밑")) return std::nullopt;
  return make("hazard", std::nullopt);
}

std::optional<Parsed> leech_set(const Line& line) {
  if (!contains(line.full, "씨앗을 심었다")) return std::nullopt;
  const auto parts = split_at(line.full, "에게");
  return make("leech_set", line.side, parts ? Text(utf8::trim(parts->first)) : std::nullopt);
}

std::optional<Parsed> leech_drain(const Line& line) {
  if (!contains(line.full, "체력을 빼앗는다")) return std::nullopt;
  // The last "의" is taken and then just the word before it, which drops a leading "상대": "상대 피카츄의
  // 체력을 빼앗는다" gives 피카츄.
  const std::size_t of = line.full.rfind("의");
  return make("leech_drain", line.side, of == std::string_view::npos ? std::nullopt : Text(last_word(line.full.substr(0, of))));
}

std::optional<Parsed> ailment(const Line& line) {
  const CueValue* row = first_contained(line.rest, kAilments);
  if (!row) return std::nullopt;
  return make("ailment", line.side, subject_of(line.rest), row->value);
}

std::optional<Parsed> damage(const Line& line) {
  if (!contains(line.rest, "데미지를 입었다")) return std::nullopt;
  // Any damage line without "반동" is put down as status damage.
  return make("damage", line.side, subject_of(line.rest), contains(line.rest, "반동") ? "recoil" : "status");
}

std::optional<Parsed> chip_damage(const Line& line) {
  // Shares the action "damage" with the rule above; the value "chip" is what tells the two apart.
  const Text before = before_ending(line.rest, "의 생명이 조금 깎였다");
  if (!before) return std::nullopt;
  return make("damage", line.side, utf8::trim(*before), "chip");
}

std::optional<Parsed> mega_ready(const Line& line) {
  if (!contains(line.full, "모두링이 반응했다")) return std::nullopt;
  // The first "의" ends the name, and the stone runs from there to the next "와". As the full line
  // is used, "상대 " has to be taken off the name here, while the side still comes from the Line.
  const auto parts = split_at(line.full, "의");
  const std::string_view name_part = parts ? parts->first : line.full;
  const std::string_view stone_part = parts ? parts->second : std::string_view();
  const std::string_view who = utf8::trim(remove_leading(utf8::trim(name_part), "상대 "));
  const auto stone = split_at(stone_part, "와");
  return make("mega_ready", line.side, who, stone ? lists::snap_stone(stone->first) : std::nullopt);
}

// "피카츄의 공격이 크게 올라갔다" is sharp; without the cue and "크게" it is "피카츄의 공격이". The last "의" separates
// 피카츄 from "공격이", and removing "이" gives "공격 (sharp)". A line without "의" gives nothing.
std::optional<Parsed> stat_change(const Line& line) {
  for (const CueValue& row : kStatChanges) {
    const Text before = before_ending(line.rest, row.cue);
    if (!before) continue;
    const std::string_view phrase = utf8::trim_end(*before);
    // The magnitude must be read before the next line removes the word it depends on.
    const std::string_view magnitude = contains(phrase, "크게") ? "sharp" : "normal";
    const std::string_view plain = utf8::trim_end(remove_trailing(phrase, "크게"));
    const std::size_t of = plain.rfind("의");
    if (of == std::string_view::npos) continue;
    std::string_view stat = utf8::trim(plain.substr(of + std::string_view("의").size()));
    stat = utf8::trim(remove_trailing(remove_trailing(stat, "가"), "이"));
    const std::string stat_text(utf8::trim(stat_change_text(stat)));
    return make(row.value, line.side, utf8::trim(plain.substr(0, of)), stat_with_word(stat_text, magnitude));
  }
  return std::nullopt;
}

// The cue may stand anywhere in the line, and a missing subject leaves who unset.
std::optional<Parsed> status(const Line& line) {
  const CueValue* row = first_contained(line.rest, kStatuses);
  if (!row) return std::nullopt;
  return make("status", line.side, subject_of(line.rest), row->value);
}

// Neither this text nor the ending one has to contain the word "트릭룸", which is what
// weather_or_field looks for, so both have a rule of their own that gives the same value.
std::optional<Parsed> trick_room_start(const Line& line) {
  if (!contains(line.full, "시공을 뒤틀었다")) return std::nullopt;
  return make("field_start", line.side, std::nullopt, "trickroom");
}

std::optional<Parsed> trick_room_end(const Line& line) {
  if (!contains(line.full, "시공이 원래대로")) return std::nullopt;
  return make("field_end", std::nullopt, std::nullopt, "trickroom");
}

// Reports which screen a line mentions and for whom, not whether it went up or ended: "상대의 리플렉터가
// 없어졌다" gives Opp and 리플렉터.
std::optional<Parsed> screen(const Line& line) {
  for (std::string_view name : kScreens)
    if (contains(line.full, name)) return make("screen", line.side, std::nullopt, name);
  return std::nullopt;
}

std::optional<Parsed> mega(const Line& line) {
  if (!contains(line.rest, "메가진화했다")) return std::nullopt;
  return make("mega", line.side, subject_of(line.rest));
}

// A weather or field word counts only as a word of its own, with at most a particle after it: move
// names such as "나비춤", "아침햇살" or "눈보라" hold the same syllables.
bool contains_as_word(std::string_view text, std::string_view word) {
  constexpr std::u32string_view kParticles = U"이가을를은는의도과와로으에";
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    // The word must start the text or follow a blank. The search goes on after a rejected place,
    // as the same syllable may stand alone later in the line.
    if (at > 0 && text[at - 1] != ' ') continue;
    const std::string_view after = text.substr(at + word.size());
    if (after.empty()) return true;
    const char32_t next = single_char(after.substr(0, first_char_size(after)));
    // "비가" passes because "가" is a particle, and "비 " passes because a blank is no syllable; "비행"
    // fails. One character is looked at, so a longer word whose next syllable equals a particle
    // also passes.
    if (!utf8::is_hangul_syllable(next) || kParticles.find(next) != std::u32string_view::npos) return true;
  }
  return false;
}

// A weather word with neither a start nor an end word does not end the search; later rows are
// still tried. Start words are tested before end words.
std::optional<Parsed> weather_or_field(const Line& line) {
  for (const CueValue& row : kWeathers) {
    if (!contains_as_word(line.full, row.cue)) continue;
    if (contains_any_of(line.full, kFieldStartWords)) return make("field_start", std::nullopt, std::nullopt, row.value);
    if (contains_any_of(line.full, kFieldEndWords)) return make("field_end", std::nullopt, std::nullopt, row.value);
  }
  return std::nullopt;
}

std::optional<Parsed> failed(const Line& line) {
  if (!contains(line.full, "실패하고 말았다")) return std::nullopt;
  return make("failed", std::nullopt);
}

std::optional<Parsed> critical(const Line& line) {
  // The second cue accepts a misread first syllable. "피카츄의 급소에 맞았다" gives 피카츄, and the cue on its
  // own still gives a record, without who.
  const Text before = before_any_ending(line.rest, {"급소에 맞았다", "금소에 맞았다"});
  if (!before) return std::nullopt;
  const std::string_view who = utf8::trim(remove_trailing(utf8::trim_end(*before), "의"));
  return make("critical", line.side, who.empty() ? std::nullopt : Text(who));
}

std::optional<Parsed> forfeit(const Line& line) {
  if (!contains(line.full, "항복으로")) return std::nullopt;
  return make("forfeit", std::nullopt);
}

// "{subject}는 {rest}{cue}" with both parts non-empty.
std::optional<Parsed> subject_and_rest(const Line& line, std::string_view action, Text before) {
  // Accepts the result of a before_... helper directly, so a cue that was not found passes through
  // as nothing.
  if (!before) return std::nullopt;
  const auto parts = split_subject(*before);
  if (!parts) return std::nullopt;
  return make(action, line.side, parts->first, parts->second);
}

// Unlike before_ending, the cue may stand anywhere, and whatever follows it is ignored.
Text before_first(std::string_view text, std::string_view cue) {
  const auto parts = split_at(text, cue);
  if (!parts) return std::nullopt;
  return parts->first;
}

// A line with "로부터 체력을 흡수" does not get this far: drain is in the earlier table and takes it.
std::optional<Parsed> absorb(const Line& line) {
  return subject_and_rest(line, "absorb", before_any_ending(line.rest, {"를 흡수했다", "을 흡수했다"}));
}

std::optional<Parsed> aura(const Line& line) {
  return subject_and_rest(line, "aura", before_any_ending(line.rest, {"를 발산하고 있다", "을 발산하고 있다"}));
}

std::optional<Parsed> stat_capped(const Line& line) {
  for (const CueValue& row : kStatLimits) {
    if (!contains(line.rest, row.cue)) continue;
    const auto parts = split_at(line.rest, "의 ");
    if (!parts) continue;
    // In "피카츄의 공격은 더 올라가지 않는다" the stat ends at "은", but "않는다" holds a "는" as well. topic_split
    // would prefer that one; the earliest particle gives "공격" and so "공격 (up)".
    const std::string_view stat = utf8::trim(parts->second.substr(0, first_topic_particle(parts->second)));
    return make("stat_capped", line.side, utf8::trim(parts->first), stat_with_word(stat, row.value));
  }
  return std::nullopt;
}

std::optional<Parsed> returns_to_trainer(const Line& line) {
  const Text before = before_first(line.rest, "의 곁으로 돌아간다");
  if (!before) return std::nullopt;
  const auto parts = split_subject(*before);
  if (!parts) return std::nullopt;
  // The parts are swapped on purpose: the sentence names the Pokémon first, but withdraw records
  // carry the trainer as who and the Pokémon as what.
  return make("withdraw", line.side, parts->second, parts->first);
}

std::optional<Parsed> helping_hand(const Line& line) {
  return subject_and_rest(line, "helping_hand", before_first(line.rest, "에게 도우미가 되어 주려 한다"));
}

std::optional<Parsed> perish_song(const Line& line) {
  if (!contains(line.full, "멸망의노래를 들은")) return std::nullopt;
  return make("perish_song", std::nullopt);
}

std::optional<Parsed> perish_count(const Line& line) {
  const auto parts = split_at(line.rest, "의 멸망의 카운트가");
  if (!parts) return std::nullopt;
  const std::string digits = battle_events::digits_only(parts->second);
  // "피카츄의 멸망의 카운트가 3이 되었다" gives "3". Without a readable digit the record is kept with what unset.
  return make("perish_count", line.side, utf8::trim(parts->first), digits.empty() ? std::nullopt : Text(digits));
}

std::optional<Parsed> tea(const Line& line) {
  const auto parts = split_at(line.full, "내온 차를");
  if (!parts || !contains(parts->second, "모두 비웠다")) return std::nullopt;
  // The drinker stands before "모두 비웠다" with its subject particle; names may hold 이 or 가 themselves.
  std::string_view who = utf8::trim(parts->second.substr(0, parts->second.find("모두 비웠다")));
  // One particle at most is removed, so a name that itself ends in "이" keeps its own syllable when
  // a particle follows it.
  if (who.ends_with("이") || who.ends_with("가")) who = utf8::trim(who.substr(0, who.size() - std::string_view("이").size()));
  return make("tea", std::nullopt, who.empty() ? std::nullopt : Text(who));
}

// Here who holds the item that causes the lock, not a Pokémon. An unknown item makes the rule step
// aside; an unknown move merely leaves what unset.
std::optional<Parsed> locked(const Line& line) {
  const auto parts = split_at(line.full, "의 효과로");
  if (!parts) return std::nullopt;
  const auto move_part = split_at(parts->second, "밖에 쓸 수 없다");
  if (!move_part) return std::nullopt;
  const Text found = lists::snap_item(utf8::trim(parts->first));
  if (!found) return std::nullopt;
  return make("locked", std::nullopt, found, lists::snap_move(utf8::trim(move_part->first)));
}

std::optional<Parsed> knock_off(const Line& line) {
  const Text before = before_first(line.rest, "를 탁 쳐서 떨구었다");
  if (!before) return std::nullopt;
  const auto parts = split_subject(*before);
  if (!parts) return std::nullopt;
  const std::string_view rest = parts->second;
  // The blank in "의 " matters: in "리자몽의 기합의띠" it cuts after the owner and not inside the item's
  // name. The last such place is used, and without one the whole rest is taken as the item.
  const std::size_t of = rest.rfind("의 ");
  const std::string_view item_text = of == std::string_view::npos ? rest : rest.substr(of + std::string_view("의 ").size());
  return make("knock_off", line.side, parts->first, lists::snap_item(item_text));
}

// "피카츄는 리자몽으로 변신했다" is cut before "로", which leaves "리자몽으", so the target also goes through
// without_particle_vowel.
std::optional<Parsed> transform(const Line& line) {
  const Text before = before_first(line.rest, "로 변신했다");
  if (!before) return std::nullopt;
  const auto parts = split_subject(*before);
  if (!parts) return std::nullopt;
  return make("transform", line.side, parts->first, without_particle_vowel(parts->second));
}

std::optional<Parsed> thawed(const Line& line) {
  if (!contains(line.full, "얼음이 녹았다")) return std::nullopt;
  return make("thawed", line.side);
}

std::optional<Parsed> vanished(const Line& line) {
  const Text before = before_first(line.rest, "의 모습이 일순간에 사라졌다");
  if (!before) return std::nullopt;
  return make("vanished", line.side, utf8::trim(*before));
}

std::optional<Parsed> redirect(const Line& line) { return named_ending(line, "redirect", "공격을 끌어들였다"); }
std::optional<Parsed> no_moves(const Line& line) { return named_ending(line, "no_moves", "쓸 수 있는 기술이 없다"); }

std::optional<Parsed> nervous(const Line& line) {
  if (!contains(line.full, "긴장해서")) return std::nullopt;
  return make("nervous", std::nullopt);
}

// Gives the same action and value as a line read by the ailment rule. The side is that of the
// poisoned name, read from its own prefix.
std::optional<Parsed> poison_spread(const Line& line) {
  const Text before = before_first(line.full, "에게 독을 퍼뜨렸다");
  if (!before) return std::nullopt;
  const SideSplit named = name_side(*before);
  return make("ailment", named.side, named.rest, "poison");
}

// "{name}의 {move}": the most general shape, so it comes last.
std::optional<Parsed> move(const Line& line) {
  // A limit in characters, counted without blanks. Together with the limit of one blank below it
  // keeps ordinary sentences that happen to contain "의 " from being read as a name and a move.
  constexpr std::size_t kLongestSubject = 6;
  const auto parts = split_at(line.rest, "의 ");
  if (!parts) return std::nullopt;
  const std::string subject = battle_events::remove_white_space(parts->first);
  if (subject.empty() || utf8::length(subject) > kLongestSubject) return std::nullopt;
  if (std::count(parts->first.begin(), parts->first.end(), ' ') > 1) return std::nullopt;
  // "피카츄의 10만 볼트" reaches the list as "10만볼트". The match against known moves is the last guard:
  // without it this broad shape would report any phrase after "의 ".
  const Text found = lists::snap_move(move_text(parts->second));
  if (!found) return std::nullopt;
  return make("move", line.side, subject, found);
}

// A "승부에서" line is settled here whatever later cues it holds. Its ending is chosen as for the
// battle's own result, so that the two agree; a draw gives no record.
std::optional<Parsed> result(std::string_view full) {
  const std::optional<ResultKind> kind = battle_events::result_kind(full);
  if (!kind || *kind == ResultKind::Draw) return std::nullopt;
  return make("result", std::nullopt, std::nullopt, result_text(*kind));
}

// These rules are tried even on a line that contains "승부에서". A rule placed here can take lines
// from those below it, so its cue should not occur in their texts.
constexpr Rule kRulesBeforeResult[] = {
    faint, effectiveness, protect, endured, disabled, send_out, trainer_withdraw, recall, item, missed, multi_hit,
    weather_damage, drain, charging, berry, trap_set, trap_damage, swap_places, hazard, leech_set, leech_drain, ailment,
};

// Reached only by lines without "승부에서". New rules belong before `move`, whose pattern of a short
// text, "의 " and a known move could otherwise claim their lines.
constexpr Rule kRulesAfterResult[] = {
    damage, chip_damage, mega_ready, stat_change, status, trick_room_start, trick_room_end, screen, mega,
    weather_or_field, failed, critical, forfeit, absorb, aura, stat_capped, returns_to_trainer, helping_hand,
    perish_song, perish_count, tea, locked, knock_off, transform, thawed, vanished, redirect, no_moves, nervous,
    poison_spread, move,
};

}  // namespace

std::optional<Parsed> parse(std::string_view text) {
  // Trimming comes before everything else, because both the side prefix and the ending cues are
  // tested at the very edges of the text.
  const std::string_view full = trim_line(text);
  if (full.empty()) return std::nullopt;
  const SideSplit split = split_side(full);
  const Line line{full, split.side, split.rest};
  // Tried ahead of the tables because its opening call fixes both action and side, whatever cues
  // the names after it might resemble.
  if (auto parsed = lead(line)) return parsed;
  for (Rule rule : kRulesBeforeResult)
    if (auto parsed = rule(line)) return parsed;
  // The answer is final even when it is nothing: a draw or an unclear ending returns here and is
  // not offered to the later rules.
  if (contains(full, "승부에서")) return result(full);
  for (Rule rule : kRulesAfterResult)
    if (auto parsed = rule(line)) return parsed;
  return std::nullopt;
}

}  // namespace message
