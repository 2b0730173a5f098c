// The battle record of one recognition run: team-preview samples gathered into numbered battles,
// their aggregation into one reading, the battle document and its summary, sample frames, later
// edits of the last written battle, and the moving of documents of the old folder layout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "battle_terms.h"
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
  BattleMode mode = BattleMode::Rank;
  BattleFormat format = BattleFormat::Single;
  std::string ocr;
  PartyResult party;
};
// The head's keys in document order, the three party lists last.
void to_json(Json& json, const BattleRecord& record);

// Where the log's progress lines go: one or more whole lines, each ending in "\n". Warnings are
// lines about edits that found nothing to edit.
enum class LineKind { Progress, Warning };
using LineSink = std::function<void(LineKind kind, std::string_view lines)>;
// Progress lines to standard output (flushed, so they show while the run goes on), warnings to
// standard error.
void print_lines(LineKind kind, std::string_view lines);

// The battle record of one run. Only the worker thread touches it. A battle is open exactly while
// it has samples; the current document and its battle number go together.
class BattleLog {
 public:
  // Creates the data folder, moves old documents into it and numbers on from the folder.
  static Result<BattleLog> create(std::filesystem::path out_dir, std::string source, double timeout,
                                  std::uint32_t max_samples, Pokedex pokedex);

  // Replaces where the log's lines go (print_lines at creation).
  void set_line_sink(LineSink sink);
  // Passes lines to the sink; the run's other lines about its battles take the same way.
  void emit(LineKind kind, const std::string& lines) const;

  // One team-preview reading (sprite file names as names). A reading after the gap closes the
  // open battle first; without an open battle it starts the next one.
  Result<void> add_sample(double pts, BattleMode mode, BattleFormat format, std::string ocr, PartyResult party);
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
  Result<void> set_result(std::uint32_t battle, ResultKind result, const std::string& result_text, double result_pts);
  Result<void> set_opp_party(std::uint32_t battle, const std::vector<PokemonEntry>& entries);
  Result<void> set_opp_selection(std::uint32_t battle, const std::vector<std::string>& names);
  // Applies `edit` to every event of the battle that the log holds, written or waiting; a written
  // document is rewritten.
  Result<void> edit_events(std::uint32_t battle, const std::function<void(Json&)>& edit);
  // The own picks that a battle's team preview shows last (order and slot), read after its samples.
  // For the open battle they replace the picks voted from its samples when it closes; a written
  // battle gets them in its document at once.
  Result<void> set_my_selection(std::uint32_t battle, const std::vector<SelectionEntry>& picks);

  // Writes the current document and its summary; nothing without one.
  Result<void> write_files() const;

  // Whether a battle is open (it has samples).
  bool is_open() const { return samples_.has_value(); }
  // The number of the open battle, or of the battle opened last.
  std::uint32_t index() const { return index_; }
  // Video time of the open battle's latest team-preview screen.
  double last_pts() const { return last_pts_; }
  // Moves the open battle's last-seen time to `pts` without a sample (the battle has all it
  // needs); nothing without an open battle.
  void set_last_pts(double pts);
  // The gap after which an open battle closes, and the samples a battle keeps.
  double timeout() const { return timeout_; }
  std::uint32_t max_samples() const { return max_samples_; }
  const Pokedex& pokedex() const { return pokedex_; }
  // The battle number the next battle gets; 0 once every number is used.
  std::uint32_t next_index() const { return next_index_; }

  // The last battle closed, until it is taken.
  const std::optional<FinishedBattle>& finished() const { return finished_; }
  std::optional<FinishedBattle> take_finished();

  // The current document (the battle closed last) and its battle number.
  const std::optional<BattleDocument>& document() const { return doc_; }
  std::uint32_t document_index() const { return doc_index_; }
  // Makes `document` the current one, as battle `battle`; later edits of that battle go to it.
  void set_document(std::uint32_t battle, BattleDocument document);
  // Events waiting for their battle to close, with its number, in arrival order.
  const std::vector<std::pair<std::uint32_t, Json>>& pending_events() const { return pending_; }

 private:
  BattleLog() = default;
  Result<void> finish_battle();
  // The current document when it may be edited for this battle.
  BattleDocument* document_of(std::uint32_t battle);

  std::filesystem::path out_dir_;
  std::string source_;
  std::vector<std::pair<std::uint32_t, Json>> pending_;
  std::optional<std::vector<PartyResult>> samples_;  // present, never empty, while a battle is open
  std::optional<std::vector<SelectionEntry>> shown_picks_;  // the open battle's picks read last
  std::string ocr_;
  double start_pts_ = 0.0;
  double last_pts_ = 0.0;
  std::uint64_t logged_at_unix_ = 0;
  std::uint32_t index_ = 0;
  BattleMode mode_ = BattleMode::Rank;
  BattleFormat format_ = BattleFormat::Single;
  std::optional<FinishedBattle> finished_;
  std::uint32_t doc_index_ = 0;
  std::optional<BattleDocument> doc_;
  Pokedex pokedex_;
  double timeout_ = 5.0;
  std::uint32_t next_index_ = 1;
  std::uint32_t max_samples_ = 5;
  LineSink sink_ = print_lines;
};

namespace battle_log {

// A battle number as the program shows and names it: "0007", "12345" (at least four digits).
std::string battle_number(std::uint64_t index);

// ---- Files and folders -----------------------------------------------------------------------

// out_dir / "data" / "battle_{:04}.json" and out_dir / "battle_{:04}.txt".
std::filesystem::path json_path(const std::filesystem::path& out_dir, std::uint32_t index);
std::filesystem::path summary_path(const std::filesystem::path& out_dir, std::uint32_t index);
// out_dir / "battle_{:04}_sample{}.png".
std::filesystem::path sample_frame_path(const std::filesystem::path& out_dir, std::uint32_t index,
                                        std::size_t sample);

// The largest battle document that is read back; a battle of a full evening stays far below it.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{32} << 20;
// Battle documents nest five levels deep; a file nested far deeper is refused as broken.
inline constexpr int kMaxDocumentNesting = 128;
// The document of a file, read back; the error names what went wrong in Korean, outermost.
Result<Json> read_document(const std::filesystem::path& path);

// Writes the summary of battle `index` again from its document when the summary is missing or
// older than the document (a crash came between the two writes). Nothing without a document.
Result<void> refresh_summary(const std::filesystem::path& out_dir, std::uint32_t index);
// The same for every battle document of the data folder; failures are printed and skipped.
void refresh_summaries(const std::filesystem::path& out_dir);

// Creates out_dir / "data" and moves battle documents of the old layout from out_dir into it.
// A document that cannot be moved is reported on standard error and left where it is.
Result<void> migrate_old_logs(const std::filesystem::path& out_dir);
// One more than the largest battle number among the documents and summaries of the folder.
Result<std::uint32_t> next_index(const std::filesystem::path& out_dir);

// The "name" of each element of a JSON array ("?" when it has none), joined by " · ".
std::string party_names(const Json& value);
// The plain-text summary of a battle document.
std::string summary_text(const Json& document);

// ---- Aggregation and naming ------------------------------------------------------------------

// The mean score over both parties' entries; 0 for a reading without entries.
double sample_quality(const PartyResult& sample);

// Votes the samples (sprite file names as names) into one reading with display names.
// Fails with "샘플이 없는 배틀" when no sample is usable.
Result<AggregatedParty> aggregate_samples(const std::vector<PartyResult>& samples, const Pokedex& pokedex);

}  // namespace battle_log
