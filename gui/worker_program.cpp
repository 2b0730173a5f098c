// The program's run: the built-in models and data, the battle log and the session tracker, and
// the capture device of the settings.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "battle_log.h"
#include "embedded.h"
#include "matcher.h"
#include "paddle.h"
#include "session_tracker.h"
#include "worker.h"

namespace {

// Supplies the concrete loader and tracker behind a run. The setup carries a factory, so a loader
// exists only once that factory is called. Loading the models returns the recogniser and parks the
// matcher and Pokédex in the loader; building the tracker then moves both out, the Pokédex into
// the log and the matcher into the tracker. So the models come first, and one load serves one
// tracker.
constexpr double kBattleGap = 5.0;  // seconds of video time without team preview that close a battle
constexpr std::uint32_t kMaxSamples = 5;

class ProgramTracker final : public RunTracker {
 public:
  explicit ProgramTracker(SessionTracker tracker) : tracker_(std::move(tracker)) {}

  Result<void> step(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer) override {
    return tracker_.step(pts, frame, recognizer);
  }
  Result<void> finish_run() override { return tracker_.finish_run(); }

 private:
  SessionTracker tracker_;
};

class ProgramLoader final : public RunLoader {
 public:
  Result<std::unique_ptr<TextRecognizer>> load_models() override {
    auto recognizer = load_text_recognizer(resource_path_string(resource_files::kTextModel),
                                           resource_path_string(resource_files::kTextDictionary));
    if (!recognizer) return std::move(recognizer).error();
    auto matcher = SpriteMatcher::create(resource_path_string(resource_files::kSpriteModel),
                                         resource_path_string(resource_files::kSpriteEmbeddings));
    if (!matcher) return std::move(matcher).error();
    auto pokedex = load_pokedex(resource_path(resource_files::kPokedex).string());
    if (!pokedex) return std::move(pokedex).error();
    // Stored only after all three loads succeeded, so a failed load leaves both members as they
    // were.
    matcher_.emplace(std::move(matcher).value());
    pokedex_.emplace(std::move(pokedex).value());
    return std::unique_ptr<TextRecognizer>(std::make_unique<PaddleRecognizer>(std::move(recognizer).value()));
  }

  // Needs a successful load_models first: both optionals are dereferenced unchecked, and moving
  // out of them leaves them engaged but spent.
  Result<std::unique_ptr<RunTracker>> build_tracker(const Settings& settings, std::uint32_t device_number,
                                                    EmitSessionEvent emit) override {
    // Device number 2 gives the label "device:2".
    auto log = BattleLog::create(settings.out_dir, "device:" + std::to_string(device_number), kBattleGap, kMaxSamples,
                                 std::move(*pokedex_));
    if (!log) return std::move(log).error();
    SessionTracker tracker =
        SessionTracker::create(std::move(*matcher_), std::move(log).value(), PassIntervals{1.0, 0.5, 1.0, 1.0});
    // Set before wrapping, since RunTracker has no way to set the callback later.
    tracker.set_emit_callback(std::move(emit));
    return std::unique_ptr<RunTracker>(std::make_unique<ProgramTracker>(std::move(tracker)));
  }

 private:
  std::optional<SpriteMatcher> matcher_;
  std::optional<Pokedex> pokedex_;
};

}  // namespace

RunSetup program_run_setup() { return program_run_setup(preview::device_opener()); }

RunSetup program_run_setup(preview::CaptureOpener open_capture) {
  // no_picture_after is left out, so it keeps its default of 5 seconds. Each factory call gives a
  // fresh loader with nothing loaded.
  return RunSetup{[] { return std::unique_ptr<RunLoader>(std::make_unique<ProgramLoader>()); },
                  std::move(open_capture)};
}
