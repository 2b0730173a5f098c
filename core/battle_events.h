// `BattleEvents`, the per-run state that turns what the screen readers see during a battle into
// "message", "proc" and "hp" event objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "battle_terms.h"
#include "correct.h"
#include "json.h"
#include "region.h"

// The message being printed: successive readings of one message merge into it.
struct PendingMessage {
  std::string text;
  double first_seen = 0.0;
  double last_seen = 0.0;
};

// The battle's result, until the session tracker takes it.
struct PendingResult {
  std::string text;
  ResultKind kind = ResultKind::Win;
  double pts = 0.0;  // rounded
};

struct RecoveryMark {
  bool set = false;
  double time = 0.0;
};

// The last activation banner taken, for suppressing the same banner read again.
struct LastActivation {
  std::string what;
  std::optional<std::string> who;
  Side side = Side::My;
  double time = 0.0;
};

struct OppHpValue {
  std::string name;
  std::uint32_t percent = 0;
};

struct MyHpValue {
  std::string name;
  std::uint32_t current = 0;
  std::uint32_t max = 0;
};

// Votes for the maximum hit points of one own Pokémon; misread maxima lose the vote.
struct MaxVotes {
  std::map<std::uint32_t, std::uint32_t> counts;  // max value -> votes
  std::uint32_t voted = 0;
};

// How often each current value of one own slot was read since the track was last reset.
struct HpTrack {
  std::string name;
  std::map<std::uint32_t, std::uint32_t> counts;  // current value -> reads, at most 8
};

// The accepted hit points of both sides and the evidence behind them.
struct HpState {
  std::map<std::uint32_t, OppHpValue> opp_hp;  // accepted values, by slot
  std::map<std::uint32_t, MyHpValue> my_hp;
  std::map<std::string, MaxVotes> max_votes;  // by Pokémon name
  std::map<std::uint32_t, std::uint32_t> opp_last;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> my_last;  // (current, max)
  std::map<std::uint32_t, std::uint32_t> my_streak;
  std::map<std::uint32_t, HpTrack> my_track;
};

// The battle event and hit-point state of one recognition run. Only the worker thread touches it.
// Nothing here fails: text or readings that do not qualify are ignored.
class BattleEvents {
 public:
  void set_corrector(Corrector corrector);
  // Begins battle `number`: commits the pending message and forgets the previous battle's state
  // (the queue and the held objects stay).
  void start_battle(std::uint32_t number);
  // One reading of the message box at video time `pts`.
  void feed_message(double pts, std::string_view text);
  // One parsed activation banner of `side`.
  void record_activation(double pts, Side side, const Activation& activation);
  // One hit-point reading.
  void track_hp(double pts, HpReading reading);
  // Commits the pending message and releases whatever is still held (battle boundary, run stop).
  void flush();

  // The event objects made so far, in order, leaving none (the session tracker drains them).
  std::vector<Json> take_queue();
  // The battle's result, leaving none.
  std::optional<PendingResult> take_result();

  // A battle has been started; only then are events queued.
  bool active() const { return active_; }
  // The battle started last.
  std::uint32_t index() const { return index_; }
  const std::vector<Json>& queue() const { return queue_; }
  // "proc"/"hp" objects made while a message was pending.
  const std::vector<Json>& held() const { return held_; }
  const std::optional<PendingMessage>& pending_message() const { return pending_message_; }
  const std::optional<PendingResult>& pending_result() const { return pending_result_; }
  // After the result the battle's input is ignored.
  bool result_seen() const { return result_seen_; }
  const RecoveryMark& recovery() const { return recovery_; }
  const std::optional<LastActivation>& last_activation() const { return last_activation_; }
  const HpState& hp() const { return hp_; }

 private:
  // Commits the pending message and releases the held objects (after a known sentence they stay
  // held for the next message).
  void commit_pending();
  // Queues the object while a battle is active; drops it otherwise.
  void push_event(Json event);
  // Objects made while a message is printed follow that message's object.
  void push_or_hold(Json event);
  void release_held();
  void commit_message(const PendingMessage& message);
  void record_faint(std::string_view text, double rounded_pts);

  std::optional<Corrector> corrector_;  // without it no correction and no known-sentence test
  bool active_ = false;
  std::uint32_t index_ = 0;
  std::vector<Json> queue_;
  std::vector<Json> held_;
  std::optional<PendingMessage> pending_message_;
  std::optional<PendingResult> pending_result_;
  bool result_seen_ = false;
  RecoveryMark recovery_;
  std::optional<LastActivation> last_activation_;
  HpState hp_;
};

namespace battle_events {

// Video time rounded to 0.01 s, halves away from zero.
double round_time(double t);

// The "hp" object carrying the whole accepted hit-point state of both sides.
Json hp_event(const HpState& hp, double rounded_pts);

// Message intake steps.

// The recognised message-box text reduced to the characters a battle message uses, with a stray
// leading counter dropped; empty when nothing is left.
std::string normalize_message(std::string_view text);
// Menu lines, hit-point status labels and lines with fewer than four Hangul syllables.
bool is_rejected_line(std::string_view line);
// Whether `line` is another reading of the pending message `pending`.
bool is_same_message(std::string_view pending, std::string_view line);
// The text the pending message keeps after another reading of it.
std::string merged_text(std::string_view pending, std::string_view line);

}  // namespace battle_events
