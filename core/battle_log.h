// The battle record of one recognition run: team-preview samples gathered into numbered battles,
// their aggregation into one reading, the battle document and its summary, sample frames, later
// edits of the last written battle, and the moving of documents of the old folder layout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "embedded.h"
#include "error.h"
#include "image.h"
#include "json.h"
#include "party.h"

// The one reading of a closed battle, with display names, and how well its teams matched.
struct AggregatedParty {
  PartyResult party;
  double match_score = 0.0;
};

// The last battle that the log closed, kept until the session tracker takes it.
struct FinishedBattle {
  PartyResult party;
  double match_score = 0.0;
  std::uint32_t index = 0;
  std::uint32_t samples = 0;
};

// The JSON object of one battle, as its document file holds it.
using BattleDocument = Json;

// The head of a battle document: what is known when the battle closes.
struct BattleRecord {
  std::uint32_t index = 0;
  std::string source;
  double start_pts = 0.0;
  double end_pts = 0.0;
  std::uint64_t logged_at_unix = 0;
  std::uint32_t samples = 0;
  double match_score = 0.0;
  std::string mode;    // "rank" or "casual"
  std::string format;  // "single" or "double"
  std::string ocr;
  PartyResult party;
};
// The head's keys in document order, the three party lists last.
void to_json(Json& json, const BattleRecord& record);

// The battle record of one run. Only the worker thread touches it; the session tracker reads
// and moves some fields directly (whether a battle is open, last_pts, index, finished).
class BattleLog {
 public:
  // Creates the data folder, moves old documents into it and numbers on from the folder.
  static Result<BattleLog> create(std::filesystem::path out_dir, std::string source, double timeout,
                                  std::uint32_t max_samples, Pokedex pokedex);

  // One team-preview reading (sprite file names as names). A reading after the gap closes the
  // open battle first; without an open battle it starts the next one.
  Result<void> add_sample(double pts, bool is_casual, bool is_double, std::string ocr, PartyResult party);
  // Samples of the open battle, 0 when none is open.
  std::uint32_t sample_count() const;
  // Writes the frame as the open battle's latest sample PNG; nothing without an open battle.
  Result<void> save_sample_frame(const RgbBitmap& frame) const;
  // A frame without team preview: closes the open battle once the gap has passed.
  Result<void> tick(double pts);
  // Closes the open battle now (the run stops).
  Result<void> finish();

  // Edits of the current document; each rewrites both files. Events for another battle wait
  // until a battle of that number closes.
  Result<void> append_events(std::uint32_t battle, std::vector<Json> events);
  Result<void> set_result(std::uint32_t battle, const std::string& result, const std::string& result_text,
                          double result_pts);
  Result<void> set_opp_party(std::uint32_t battle, const std::vector<PokemonEntry>& entries);
  Result<void> set_opp_selection(std::uint32_t battle, const std::vector<std::string>& names);

  // Writes the current document and its summary; nothing without one.
  Result<void> write_files() const;

  std::filesystem::path out_dir;
  std::string source;
  std::vector<std::pair<std::uint32_t, Json>> pending;
  std::optional<std::vector<PartyResult>> samples;  // present, never empty, while a battle is open
  std::string ocr;
  double start_pts = 0.0;
  double last_pts = 0.0;
  std::uint64_t logged_at_unix = 0;
  std::uint32_t index = 0;
  bool is_casual = false;
  bool is_double = false;
  std::optional<FinishedBattle> finished;
  std::uint32_t doc_index = 0;
  std::optional<BattleDocument> doc;
  Pokedex pokedex;
  double timeout = 5.0;
  std::uint32_t next_index = 1;  // 0 once every number is used
  std::uint32_t max_samples = 5;

 private:
  BattleLog() = default;
  Result<void> finish_battle();
  // The current document when it may be edited for this battle.
  BattleDocument* document_of(std::uint32_t battle);
};

namespace battle_log {

// ---- Files and folders -----------------------------------------------------------------------

// out_dir / "data" / "battle_{:04}.json" and out_dir / "battle_{:04}.txt".
std::filesystem::path json_path(const std::filesystem::path& out_dir, std::uint32_t index);
std::filesystem::path summary_path(const std::filesystem::path& out_dir, std::uint32_t index);
// out_dir / "battle_{:04}_sample{}.png".
std::filesystem::path sample_frame_path(const std::filesystem::path& out_dir, std::uint32_t index,
                                        std::size_t sample);

// Creates out_dir / "data" and moves battle documents of the old layout from out_dir into it.
// A document that cannot be moved is reported on standard error and left where it is.
Result<void> migrate_old_logs(const std::filesystem::path& out_dir);
// One more than the largest battle number among the documents and summaries of the folder.
Result<std::uint32_t> next_index(const std::filesystem::path& out_dir);

// The "name" of each element of a JSON array ("?" when it has none), joined by " · ".
std::string party_names(const Json& value);
// The plain-text summary of a battle document.
std::string summary_text(const Json& document);

// Replaces a file's contents through a temporary file in the same folder, so that a reader
// (or a crash) meets either the old or the new file, never part of one.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// ---- Aggregation and naming ------------------------------------------------------------------

// Puts the sprite file name into `sprite` and the display name into `name`; a pair whose sprite
// is already set is left alone, so applying it twice changes nothing.
void fill_sprite(std::string& name, std::string& sprite, const Pokedex& pokedex);

// The mean score over both parties' entries; 0 for a reading without entries.
double sample_quality(const PartyResult& sample);

// Votes the samples (sprite file names as names) into one reading with display names.
// Fails with "샘플이 없는 배틀" when no sample is usable.
Result<AggregatedParty> aggregate_samples(const std::vector<PartyResult>& samples, const Pokedex& pokedex);

}  // namespace battle_log
