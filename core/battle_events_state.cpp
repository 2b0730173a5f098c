// BattleEvents: message intake and commit, activations, hit-point tracking.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "battle_events.h"
#include "message.h"
#include "text_helpers.h"
#include "utf8.h"

namespace {

// The game prints a message character by character; a message not read again for this long is done.
constexpr double kMessageIdleSeconds = 2.5;
// Compared after white space is removed. A pair below this value can still count as one message
// through the containment tests in is_same_message.
constexpr double kSameMessageSimilarity = 0.65;
// The same banner stays on screen for a few banner passes.
constexpr double kActivationRepeatSeconds = 3.0;
// Counted from the first sighting of a recovery message or from the banner's own time; the limit
// itself still counts as recent.
constexpr double kRecentRecoverySeconds = 6.0;
// An accepted value that has reached 8 reads cannot be outvoted until the track is reset, because
// a rival's count stops at 8 too and a tie is refused.
constexpr std::uint32_t kTrackCountCap = 8;

// Looked for anywhere in a committed message or a banner text.
constexpr std::array<std::string_view, 9> kRecoveryWords = {
    "회복", "되찾", "먹다남은음식", "생명의물방울", "재생력", "흡수", "드레인", "소원", "기력"};
// Looked for anywhere in the line, so a short entry such as "도구" also rejects longer lines that
// contain it.
constexpr std::array<std::string_view, 10> kMenuWords = {
    "특성도구", "상태확인", "기술설명", "특성", "도구", "능력보정", "교체한다", "교제한다", "그만둔다", "연승중"};
// These count only at the start of a short line; longer sentences that begin with them are real
// messages.
constexpr std::array<std::string_view, 6> kStatusWords = {"마비", "화상", "잠듦", "얼음", "맹독", "혼란"};

using battle_events::contains;

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(text, w); });
}

bool contains_recovery_word(std::string_view text) { return contains_any(text, kRecoveryWords); }

// A finished message ends with "!" or "."; a half-printed one usually does not yet.
bool ends_with_mark(std::string_view text) {
  const std::string_view t = utf8::trim_end(text);
  // The emptiness test must come first, since back() on an empty view is undefined.
  return !t.empty() && (t.back() == '!' || t.back() == '.');
}

// Whatever fails this test becomes a space in normalize_message.
bool is_message_character(char32_t c) {
  return utf8::is_hangul_syllable(c) || utf8::is_ascii_digit(c) || utf8::is_ascii_letter(c) || c == U' ' ||
         c == U'!' || c == U',' || c == U'.' ||
         c == U'♀' || c == U'♂';  // part of names ("니드런♀"); without them the name is another Pokémon's
}

// The search goes on behind the replaced piece of the source, so neighbours that share a blank are
// not both replaced: with " . " to " ", "가 . . 나" becomes "가 . 나". `from` must not be empty, or
// the position would not advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

// An empty text does not count as a number.
bool is_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Trims the text and reduces runs of blanks to one. Only the ASCII space separates words.
std::string join_words(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (!out.empty()) out.push_back(' ');
    out.append(text.substr(start, end - start));
    pos = end;
  }
  return out;
}

// Decoded first, because a Hangul syllable takes three bytes in UTF-8 and a byte count would be
// wrong.
std::size_t hangul_count(std::string_view text) {
  const std::u32string chars = utf8::decode(text);
  return static_cast<std::size_t>(std::count_if(chars.begin(), chars.end(), utf8::is_hangul_syllable));
}

// At least 60 % of the characters of `line` (repeats counted) occur in `pending`.
bool mostly_contained(const std::u32string& line, const std::u32string& pending) {
  const auto found = std::count_if(line.begin(), line.end(),
                                   [&](char32_t c) { return pending.find(c) != std::u32string::npos; });
  // Integer form of found / size >= 3 / 5. With 3 of 5 found, 15 >= 15 passes; with 2 of 4, 10 >=
  // 12 fails. An empty line would pass, so the caller asks for at least three characters.
  return static_cast<std::size_t>(found) * 5 >= line.size() * 3;
}

std::string_view action_name(ActivationKind kind) {
  switch (kind) {
    case ActivationKind::Item: return "item";
    case ActivationKind::Ability: return "ability";
    case ActivationKind::Unknown: return "unknown";
  }
  return "unknown";
}

struct Faint {
  bool opponent = false;
  std::string name;
};

// "상대 피카츄는 쓰러졌다!" -> the opponent's 피카츄.
std::optional<Faint> faint_of(std::string_view text) {
  // Removing white space first makes the result independent of where the reader saw gaps.
  std::string s = battle_events::remove_white_space(text);
  while (!s.empty() && (s.back() == '.' || s.back() == '!')) s.pop_back();
  const std::string_view rest(s);
  constexpr std::string_view kFainted = "쓰러졌다";
  if (!rest.ends_with(kFainted)) return std::nullopt;
  std::string_view subject = rest.substr(0, rest.size() - kFainted.size());
  if (!subject.ends_with("는") && !subject.ends_with("은")) return std::nullopt;
  // Both particles take three bytes in UTF-8, so the length of one serves for either.
  subject.remove_suffix(std::string_view("는").size());
  if (subject.empty()) return std::nullopt;
  constexpr std::string_view kOpponent = "상대";
  if (subject.size() >= 6 && subject.starts_with(kOpponent)) {
    subject.remove_prefix(kOpponent.size());
    // "상대의 피카츄는 쓰러졌다!" names the same Pokémon as "상대 피카츄는 ...".
    if (subject.starts_with("의") && subject.size() > std::string_view("의").size())
      subject.remove_prefix(std::string_view("의").size());
    if (subject.empty()) return std::nullopt;
    return Faint{true, std::string(subject)};
  }
  return Faint{false, std::string(subject)};
}

// The entry whose name is closest to `name` (the later slot wins a tie).
template <typename Value>
Value* closest_entry(std::map<std::uint32_t, Value>& entries, std::string_view name) {
  // The pointer leads into the map itself, so the caller can change the accepted value through it.
  // It is null when no entry is found.
  auto* best = battle_events::closest_named(entries, name, [](const auto& entry) -> std::string_view { return entry.second.name; });
  return best ? &best->second : nullptr;
}

// Keeps the items for which `keep` holds, visiting them in order (the filters carry state).
template <typename T, typename Keep>
void keep_in_order(std::vector<T>& items, Keep keep) {
  // `keep` gets the item before it is moved, so it may also alter it, as vote_max does with the
  // maximum.
  std::vector<T> kept;
  kept.reserve(items.size());
  for (T& item : items)
    if (keep(item)) kept.push_back(std::move(item));
  items = std::move(kept);
}

std::uint32_t count_of(const std::map<std::uint32_t, std::uint32_t>& counts, std::uint32_t value) {
  const auto it = counts.find(value);
  return it == counts.end() ? 0 : it->second;
}

// Misread maxima lose the vote; the reading's max becomes the voted one.
void vote_max(HpState& hp, std::vector<MyHp>& my) {
  keep_in_order(my, [&](MyHp& reading) {
    // The first reading of a name seeds the voted maximum with its own value; later readings find
    // the existing votes.
    MaxVotes& votes = hp.max_votes.try_emplace(reading.name, MaxVotes{{}, reading.max}).first->second;
    ++votes.counts[reading.max];
    const std::uint32_t voted_count = count_of(votes.counts, votes.voted);
    auto leader = votes.counts.begin();
    for (auto it = votes.counts.begin(); it != votes.counts.end(); ++it)
      if (it->second >= leader->second) leader = it;  // ascending keys: the larger value wins a tie
    // The leader must have strictly more votes than the current choice. If 166 is voted with 3
    // votes, 168 does not replace it at 3 but does at 4.
    if (leader->second > voted_count) votes.voted = leader->first;
    // Rewritten before confirm_my compares (current, max) pairs, so one misread maximum does not
    // break a run of equal readings.
    reading.max = votes.voted;
    // A current value above the voted maximum is a misreading and is dropped.
    return reading.current <= votes.voted;
  });
}

// An opponent percent counts only when read twice in a row.
void confirm_opp(HpState& hp, std::vector<OppHp>& opp) {
  keep_in_order(opp, [&](const OppHp& reading) {
    const auto previous = hp.opp_last.find(reading.slot);
    const bool repeated = previous != hp.opp_last.end() && previous->second == reading.percent;
    // Stored even when the reading is refused, so that the next one can confirm it: of 40, 80, 80
    // the third passes.
    hp.opp_last[reading.slot] = reading.percent;
    return repeated;
  });
}

// An own reading counts when read twice in a row; a drop of 70 % or more needs four in a row.
void confirm_my(HpState& hp, std::vector<MyHp>& my) {
  keep_in_order(my, [&](const MyHp& reading) {
    const std::pair<std::uint32_t, std::uint32_t> pair{reading.current, reading.max};
    const auto previous = hp.my_last.find(reading.slot);
    const bool repeated = previous != hp.my_last.end() && previous->second == pair;
    hp.my_last[reading.slot] = pair;
    // A different current value or a changed voted maximum starts the run again at 1.
    if (!repeated) {
      hp.my_streak[reading.slot] = 1;
      return false;
    }
    const std::uint32_t streak = ++hp.my_streak[reading.slot];
    const auto accepted = hp.my_hp.find(reading.slot);
    // Accepted at the second equal read when the slot has no value yet or the value did not fall;
    // a streak above 3 means the fourth equal read.
    if (accepted == hp.my_hp.end() || reading.current >= accepted->second.current || streak > 3) return true;
    const double accepted_current = accepted->second.current;
    // From an accepted 150 the limit is 105: a fall to 46 loses 104 and passes, a fall to 45 loses
    // 105 and must wait.
    return accepted_current - reading.current < 0.7 * accepted_current;
  });
}

// Hit points rise only by a recovery, a one-sixteenth heal, or a value read more often than the
// accepted one.
bool plausible(HpState& hp, const MyHp& reading, bool recovery_recent) {
  // A slot seen for the first time gets a track with an empty name, which differs from the
  // reading's name and leads to the reset below.
  HpTrack& track = hp.my_track[reading.slot];
  // Accepting by reset discards the older counts and leaves the new value with one read.
  const auto reset = [&] {
    track.name = reading.name;
    track.counts = {{reading.current, 1}};
    return true;
  };
  // Another Pokémon now stands in the slot, so the counts and limits of the former one do not
  // apply.
  if (track.name != reading.name) return reset();
  std::uint32_t& seen = track.counts[reading.current];
  seen = std::min(seen + 1, kTrackCountCap);
  const auto accepted = hp.my_hp.find(reading.slot);
  if (accepted == hp.my_hp.end()) return reset();
  const std::uint32_t current = accepted->second.current;
  if (reading.current == current) return true;
  // Falls have already been checked by confirm_my, and a rise shortly after a recovery needs no
  // further evidence.
  if (reading.current < current || recovery_recent) return reset();
  const auto sixteenth = static_cast<std::int64_t>(std::round(accepted->second.max * 0.0625));
  // Signed arithmetic, because the difference from the expected heal can be negative.
  const auto rise = static_cast<std::int64_t>(reading.current) - current;
  // With a maximum of 166, a sixteenth rounds to 10, so rises of 9, 10 and 11 pass. A maximum
  // below 8 rounds to 0 and is excluded, or a rise of 1 would slip through.
  if (sixteenth != 0 && std::llabs(sixteenth - rise) < 2) return reset();
  // If 100 was accepted with one read, a confirmed 120 is refused at its first count and accepted
  // at its second, unless 100 was read again in between.
  if (count_of(track.counts, reading.current) <= count_of(track.counts, current)) return false;
  return reset();
}

// Stores the readings; whether any accepted value changed (a new name alone is no change).
bool merge(HpState& hp, const std::vector<OppHp>& opp, const std::vector<MyHp>& my) {
  bool changed = false;
  for (const OppHp& reading : opp) {
    const auto it = hp.opp_hp.find(reading.slot);
    // Compared before the entry is overwritten below; the other order would find no change.
    changed |= it == hp.opp_hp.end() || it->second.percent != reading.percent;
    hp.opp_hp[reading.slot] = {reading.name, reading.percent};
  }
  for (const MyHp& reading : my) {
    const auto it = hp.my_hp.find(reading.slot);
    changed |= it == hp.my_hp.end() || it->second.current != reading.current || it->second.max != reading.max;
    hp.my_hp[reading.slot] = {reading.name, reading.current, reading.max};
  }
  return changed;
}

// The action a finished line says, read as it would be committed; nothing when it says none.
std::optional<std::string> finished_action(const Corrector& corrector, std::string_view line) {
  const std::optional<std::string> corrected = correct::correct_line(corrector, line);
  // When the corrector offers nothing, the line is parsed as it was read.
  const std::optional<Parsed> parsed = message::parse(corrected ? std::string_view(*corrected) : line);
  if (!parsed) return std::nullopt;
  return parsed->action;
}

// Two finished lines that say different things are two messages, however alike they look: the
// game prints "... 화상을 입었다!" and then "... 화상 데미지를 입었다!". Misreadings of one message
// correct to the same action, or to none, and stay one message.
bool finished_lines_differ(const Corrector* corrector, std::string_view pending, std::string_view line) {
  // These cheap tests come first because the steps below correct and parse both lines. Without a
  // corrector, likeness alone decides.
  if (!corrector || !ends_with_mark(pending) || !ends_with_mark(line)) return false;
  const std::optional<std::string> before = finished_action(*corrector, pending);
  // Without an action on the pending side there is no evidence of a second message, so the lines
  // may merge.
  if (!before) return false;
  const std::optional<std::string> after = finished_action(*corrector, line);
  return after && *after != *before;
}

}  // namespace

namespace battle_events {

// For example, 12.346 becomes 12.35.
double round_time(double t) { return std::round(t * 100.0) / 100.0; }

// The maps are ordered by slot, so entries come out in ascending slot order. A side without
// accepted values gets an empty array.
Json hp_event(const HpState& hp, double rounded_pts) {
  Json opp = Json::array();
  for (const auto& [slot, value] : hp.opp_hp) {
    Json entry = Json::object();
    entry["slot"] = slot;
    entry["name"] = value.name;
    entry["percent"] = value.percent;
    opp.push_back(std::move(entry));
  }
  Json my = Json::array();
  for (const auto& [slot, value] : hp.my_hp) {
    Json entry = Json::object();
    entry["slot"] = slot;
    entry["name"] = value.name;
    entry["current"] = value.current;
    entry["max"] = value.max;
    my.push_back(std::move(entry));
  }
  Json event = Json::object();
  event["pts"] = rounded_pts;
  event["kind"] = "hp";
  event["opp"] = std::move(opp);
  event["my"] = std::move(my);
  return event;
}

std::string normalize_message(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  // An unusable character becomes a blank instead of vanishing, so the words beside it do not run
  // together: "지진·효과" becomes "지진 효과".
  for (char32_t c : utf8::decode(text)) {
    if (is_message_character(c))
      utf8::append(kept, c);
    else
      kept.push_back(' ');
  }
  std::string s = replace_all(kept, " . ", " ");
  std::string_view rest(s);
  // If only blanks and dots are left, the search returns npos; taking the smaller value then
  // removes the whole text instead of reaching past its end.
  rest.remove_prefix(std::min(rest.find_first_not_of(" ."), rest.size()));
  // A counter read in front of the line ("12 상대 ...") is no part of it; "3 번 맞았다!" is.
  if (const std::size_t space = rest.find(' '); space != std::string_view::npos) {
    const std::string_view after = rest.substr(space + 1);
    // A number without a blank behind it is kept here, and is_rejected_line drops it later for
    // lack of Hangul.
    if (is_ascii_digits(rest.substr(0, space)) && !after.starts_with("번")) rest = after;
  }
  return join_words(rest);
}

bool is_rejected_line(std::string_view line) {
  if (contains_any(line, kMenuWords)) return true;
  // Six bytes are two Hangul syllables, the length of a label, while the upper limit counts
  // characters. "마비 12" is a label; "마비되어 움직일 수 없다" is too long to be one.
  const bool status_label = line.size() >= 6 && utf8::length(line) <= 6 &&
                            std::any_of(kStatusWords.begin(), kStatusWords.end(),
                                        [&](std::string_view w) { return line.starts_with(w); });
  return status_label || hangul_count(line) < 4;
}

bool is_same_message(std::string_view pending, std::string_view line) {
  const std::string old_text = remove_white_space(pending);
  const std::string new_text = remove_white_space(line);
  // White space is ignored because its recognition varies between readings of one message.
  if (similarity(old_text, new_text) >= kSameMessageSimilarity) return true;
  const std::u32string o = utf8::decode(old_text);
  const std::u32string n = utf8::decode(new_text);
  const bool line_shorter = n.size() <= o.size();
  const std::u32string& shorter = line_shorter ? n : o;
  const std::u32string& longer = line_shorter ? o : n;
  // A half-printed line can be too short to reach the similarity limit, yet it is contained in the
  // fuller one. Fewer than four characters would match by chance.
  if (shorter.size() >= 4 && longer.find(shorter) != std::u32string::npos) return true;
  // A finished line that failed both tests is a new message.
  if (ends_with_mark(line)) return false;
  // An unfinished line after a finished message is taken as a poor rereading when most of its
  // characters occur there, so it does not start a message of its own.
  return ends_with_mark(pending) && n.size() >= 3 && mostly_contained(n, o);
}

std::string merged_text(std::string_view pending, std::string_view line) {
  const bool line_closed = ends_with_mark(line);
  const bool pending_closed = ends_with_mark(pending);
  // A finished reading beats an unfinished one whatever their lengths, since commit_pending drops
  // text without a closing mark.
  if (line_closed != pending_closed) return std::string(line_closed ? line : pending);
  // On equal length the earlier reading stays.
  return std::string(utf8::length(line) > utf8::length(pending) ? line : pending);
}

}  // namespace battle_events

void BattleEvents::push_or_hold(Json event) {
  if (pending_message_)
    held_.push_back(std::move(event));
  else
    push_event(std::move(event));
}

void BattleEvents::release_held() {
  // The list is emptied before the result test, so objects held when the battle ended are
  // discarded, not kept for the next battle.
  std::vector<Json> held = std::exchange(held_, {});
  if (result_seen_) return;
  for (Json& event : held) push_event(std::move(event));
}

void BattleEvents::record_faint(std::string_view text, double rounded_pts) {
  const std::optional<Faint> faint = faint_of(text);
  if (!faint) return;
  // One pointer serves both sides: the opponent's percent or the own current value.
  std::uint32_t* value = nullptr;
  if (faint->opponent) {
    if (OppHpValue* entry = closest_entry(hp_.opp_hp, faint->name)) value = &entry->percent;
  } else {
    if (MyHpValue* entry = closest_entry(hp_.my_hp, faint->name)) value = &entry->current;
  }
  // Nothing happens without an accepted entry, or when it already stands at zero, so a repeated
  // faint message adds no second "hp" object.
  if (!value || *value == 0) return;
  *value = 0;
  push_event(battle_events::hp_event(hp_, rounded_pts));
}

// Steps of a commit after the message passed the closing-mark and known-sentence tests.
void BattleEvents::commit_message(const PendingMessage& message) {
  std::string text = message.text;
  std::optional<std::string> raw;
  if (corrector_) {
    std::optional<std::string> corrected = correct::correct_line(*corrector_, message.text);
    // The original reading is kept as "raw" only when the correction changed something.
    if (corrected && *corrected != message.text) {
      raw = message.text;
      text = std::move(*corrected);
    }
  }
  // The event carries the time at which the message first appeared, not the time of its commit.
  const double pts = battle_events::round_time(message.first_seen);
  if (std::optional<ResultKind> kind = battle_events::result_kind(text)) {
    pending_result_ = PendingResult{text, *kind, pts};
    // Set before commit_pending releases the held objects, which are therefore dropped after a
    // result. The result message itself is still queued below.
    result_seen_ = true;
  }
  Json event = Json::object();
  event["pts"] = pts;
  event["kind"] = "message";
  event["text"] = text;
  if (raw) event["raw"] = *raw;
  if (std::optional<Parsed> parsed = message::parse(text)) message::append_json(event, *parsed);
  // Queued before record_faint, so the "hp" object with the zero follows the message that explains
  // it.
  push_event(std::move(event));
  if (contains_recovery_word(text)) recovery_ = {true, message.first_seen};
  record_faint(text, pts);
}

void BattleEvents::set_corrector(Corrector installed) { corrector_ = std::move(installed); }

void BattleEvents::start_battle(std::uint32_t number) {
  // Runs while the previous battle's number and state are still in place. A result found by this
  // commit is cleared below, so a caller that wants it must call flush and take_result beforehand.
  commit_pending();
  active_ = true;
  index_ = number;
  hp_ = {};
  recovery_ = {};
  pending_result_.reset();
  result_seen_ = false;
  last_activation_.reset();
}

void BattleEvents::feed_message(double pts, std::string_view text) {
  // Done before the result test, because this commit may be the one that finds the result.
  if (pending_message_ && pts - pending_message_->last_seen > kMessageIdleSeconds) commit_pending();
  if (result_seen_) return;
  std::string line = battle_events::normalize_message(text);
  // A rejected line leaves the pending message and its last_seen untouched, so menus do not keep
  // it alive.
  if (line.empty() || battle_events::is_rejected_line(line)) return;
  if (pending_message_ && battle_events::is_same_message(pending_message_->text, line) &&
      !finished_lines_differ(corrector_ ? &*corrector_ : nullptr, pending_message_->text, line)) {
    // first_seen stays as it was; a longer life on screen does not shift the event's time.
    pending_message_->last_seen = pts;
    pending_message_->text = battle_events::merged_text(pending_message_->text, line);
    return;
  }
  // The old message must be committed before the assignment replaces it. This also releases held
  // objects when nothing was pending.
  commit_pending();
  pending_message_ = PendingMessage{std::move(line), pts, pts};
}

void BattleEvents::commit_pending() {
  if (std::optional<PendingMessage> message = std::exchange(pending_message_, std::nullopt)) {
    // A message that did not reach its closing mark makes no event, but the objects held behind it
    // are still released.
    if (ends_with_mark(message->text)) {
      // A known sentence is a message whose subject was not read: it makes no event, and what
      // was held waits for the next message.
      if (corrector_ && corrector_->is_known_sentence(message->text)) return;
      commit_message(*message);
    }
  }
  // Comes after commit_message, so held objects follow their message in the queue.
  release_held();
}

void BattleEvents::flush() {
  commit_pending();
  // After a known sentence the held objects would wait for a message that never comes.
  release_held();
}

void BattleEvents::record_activation(double pts, Side side, const Activation& activation) {
  if (result_seen_) return;
  // The time is that of the last banner taken, and suppressed repeats do not renew it: after one
  // at 10.0 s, repeats up to 13.0 s are ignored and one at 13.5 s counts again. A different banner
  // in between also ends the suppression.
  if (last_activation_ && last_activation_->side == side && last_activation_->who == activation.who &&
      last_activation_->what == activation.what && pts - last_activation_->time <= kActivationRepeatSeconds)
    return;
  last_activation_ = LastActivation{activation.what, activation.who, side, pts};
  // Uses the unrounded time, as the comparison in track_hp does.
  if (contains_recovery_word(activation.what)) recovery_ = {true, pts};
  Json event = Json::object();
  event["pts"] = battle_events::round_time(pts);
  event["kind"] = "proc";
  event["side"] = side_text(side);
  event["action"] = action_name(activation.kind);
  event["what"] = activation.what;
  if (activation.who) event["who"] = *activation.who;
  push_or_hold(std::move(event));
}

void BattleEvents::track_hp(double pts, HpReading reading) {
  if (result_seen_) return;
  // The order matters: the vote settles the maxima that confirm_my compares, and plausible counts
  // only confirmed readings.
  vote_max(hp_, reading.my);
  confirm_opp(hp_, reading.opp);
  confirm_my(hp_, reading.my);
  // The flag is needed because the time starts at 0.0, which would make the first six seconds of a
  // video look like a recovery.
  const bool recovery_recent = recovery_.set && pts - recovery_.time <= kRecentRecoverySeconds;
  keep_in_order(reading.my, [&](const MyHp& r) { return plausible(hp_, r, recovery_recent); });
  // Unchanged values make no object, so a steady display does not fill the queue.
  if (merge(hp_, reading.opp, reading.my))
    push_or_hold(battle_events::hp_event(hp_, battle_events::round_time(pts)));
}

void BattleEvents::push_event(Json event) {
  if (active_) queue_.push_back(std::move(event));
}

// The member is left as an empty list, so an object is handed out once.
std::vector<Json> BattleEvents::take_queue() { return std::exchange(queue_, {}); }

std::optional<PendingResult> BattleEvents::take_result() { return std::exchange(pending_result_, std::nullopt); }
