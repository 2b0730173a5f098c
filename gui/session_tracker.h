// The per-frame driver of a recognition run. On every frame handed to it the tracker decides, by
// video time, which passes are due (team preview, message box, activation banners, hit points),
// feeds the readers' results to the battle log and the battle event state, and reports what
// happened as `SessionEvent` values. It owns no thread and no window; only the worker thread
// touches it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "battle_events.h"
#include "battle_log.h"
#include "error.h"
#include "image.h"
#include "matcher.h"
#include "opponent.h"
#include "party.h"
#include "recent_reads.h"
#include "session_event.h"

class TextRecognizer;

// The four passes, in the order of their intervals.
enum class TrackerPass : std::size_t { Preview = 0, Message = 1, Hp = 2, Banner = 3 };
inline constexpr std::size_t kTrackerPassCount = 4;

// Seconds of video time between two runs of each pass.
struct PassIntervals {
  double preview = 1.0;
  double message = 0.5;
  double hp = 1.0;
  double banner = 1.0;
};

// How long each pass took on the last step (seconds of wall time), for measurement tools.
struct PassTiming {
  std::array<bool, kTrackerPassCount> ran{};
  std::array<double, kTrackerPassCount> seconds{};
};

class SessionTracker {
 public:
  using EmitCallback = std::function<void(SessionEvent)>;

  // Takes over the matcher and the log; the message corrector is built from the log's Pokédex.
  static SessionTracker create(SpriteMatcher matcher, BattleLog battle_log, PassIntervals intervals);

  // One frame at video time `pts`. The first error of a reader, the log or the event state ends
  // the step and is returned; what was done before it stays done.
  Result<void> step(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer);

  // Drains the event state's queue into the written document and to the window.
  Result<void> flush_events();
  // Records the pending result in the written document and reports it.
  Result<void> flush_result();
  // Reports the battle the log has just written, and keeps its party for the later passes.
  void flush_saved_battles();
  // The end of a run: commits the pending message, writes the open battle, reports it, then the
  // remaining events and the result. The first failure skips the steps after it.
  Result<void> finish_run();

  // Passes one report to the installed callback; without one it is dropped.
  void emit(SessionEvent event);
  void set_emit_callback(EmitCallback callback);

  const BattleEvents& events() const { return events_; }
  const BattleLog& battle_log() const { return battle_log_; }

  const OpponentSightings& sightings() const { return sightings_; }
  const std::optional<PartyResult>& latest_party() const { return latest_party_; }
  const std::optional<FinishedBattle>& saved_party() const { return saved_party_; }
  bool is_double() const { return is_double_; }
  const PassTiming& last_step_timing() const { return timing_; }

 private:
  SessionTracker(SpriteMatcher matcher, BattleLog battle_log, PassIntervals intervals);

  // Runs the pass when due and marks it run at `pts`.
  bool take_if_due(TrackerPass pass, double pts);

  // The preview pass; true when the frame was a team-preview screen (no battle pass follows).
  Result<bool> preview_pass(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer);
  // A team-preview frame after the battle's samples: its order cards only. When they show other
  // picks than the window has, the open battle takes them and the window is told.
  Result<void> follow_picks(BattleFormat format, const RgbBitmap& frame);
  Result<void> message_pass(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer);
  Result<void> banner_pass(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer);
  Result<void> hp_pass(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer);

  // The party that names read on screen are matched against, when there is one.
  const PartyResult* reference_party() const;

  BattleEvents events_;
  SpriteMatcher matcher_;
  BattleLog battle_log_;
  OpponentSightings sightings_;
  TrainerNames trainer_names_;
  std::optional<PartyResult> latest_party_;
  // Every Pokémon's display name, to tell a misread name in a send-out from a real one.
  std::unordered_set<std::string> pokemon_names_;
  std::optional<FinishedBattle> saved_party_;
  std::array<double, kTrackerPassCount> intervals_{};
  EmitCallback emit_;
  std::array<double, kTrackerPassCount> last_run_{};
  bool is_double_ = true;
  // Sightings of the current battle that its document, written after them, does not hold yet.
  bool sightings_unsaved_ = false;
  PassTiming timing_;
  std::optional<std::filesystem::path> debug_folder_;  // the banner dump's, when there is one
  // Enough for every crop that one frame with all passes due reads.
  RecentReads recent_reads_{24};
  // The same for the hit-point numbers.
  RecentReads recent_numbers_{12};
};

namespace session_tracker {

// The name fix of a drained message event: "who" takes the spelling of the closest entry of its
// side's party; in a send-out, lead or withdraw line the Pokémon in "what" do, when a name is no
// Pokémon of `pokemon_names`.
void fix_event_name(Json& event, const PartyResult& party, const std::unordered_set<std::string>& pokemon_names);

// Whether a pass last run at `last_run` is due again at `pts`; false when the difference is not a
// number, so a frame without a usable time runs no pass.
bool is_due(double pts, double last_run, double interval);

// The folder of the banner debug dump: the one PROC_DEBUG names (the working folder for an empty
// value), none when it is not set. A tracker reads it once, when it is made.
std::optional<std::filesystem::path> debug_folder();

// The debug dump of one banner reading: one line in "proc_debug.txt" of the folder and, for a
// non-empty text, a crop of the banner region. Every failure is skipped.
void dump_banner(const std::filesystem::path& folder, double pts, std::string_view side, std::string_view text,
                 const RgbBitmap& frame);

}  // namespace session_tracker
