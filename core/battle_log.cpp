/*
 * Turns timed readings into numbered battles, each saved as a JSON document with a text summary.
 * The first reading opens a battle and later ones collect in samples_; add_sample, tick and finish
 * all close it through finish_battle, which aggregates the samples, builds the document and makes
 * it the current one in doc_. Later edits change that in-memory document and rewrite both files
 * through write_files, so they reach just the battle closed last or the one given to set_document.
 * Events for any other number wait in pending_ until finish_battle closes a battle with that
 * number.
 */
#include "battle_log.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "file_io.h"

namespace fs = std::filesystem;

namespace {

const char* const kNotAnObject = "배틀로그가 객체가 아님";

// Rounds to the given number of decimals, so fixed(3.14159, 2) gives "3.14". Text beyond 63
// characters is cut off.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which would turn into a huge unsigned number;
  // it becomes 0 instead.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::string saved_lines(const BattleRecord& record, const fs::path& document) {
  std::string text = "[배틀 " + battle_log::battle_number(record.index) + "] 저장 " + fixed(record.start_pts, 2) + "s ~ " +
                     fixed(record.end_pts, 2) + "s -> " + document.string() + "\n";
  text += "  내 파티:\n";
  for (const auto& entry : record.party.my_party) text += "    " + entry.name + " (" + fixed(entry.score, 4) + ")\n";
  text += "  선출 순서:\n";
  for (const auto& pick : record.party.my_selection)
    text += "    " + std::to_string(pick.order) + "번: " + pick.name + "\n";
  text += "  상대 파티:\n";
  for (const auto& entry : record.party.opp_party) text += "    " + entry.name + " (" + fixed(entry.score, 4) + ")\n";
  return text;
}

// Picks named after the party entries in their slots; a pick of a slot the party lacks is dropped.
std::vector<SelectionEntry> named_picks(const std::vector<SelectionEntry>& picks,
                                        const std::vector<PokemonEntry>& my_party) {
  // Slots count from 1: in a party of six, slot 3 reads my_party[2], while slots 0 and 7 are
  // skipped. The picks keep their given sequence and order numbers, so a dropped pick leaves a gap
  // in the numbering.
  std::vector<SelectionEntry> named;
  for (const SelectionEntry& pick : picks) {
    if (pick.slot < 1 || pick.slot > my_party.size()) continue;
    const PokemonEntry& entry = my_party[pick.slot - 1];
    named.push_back({pick.order, pick.slot, entry.name, entry.sprite});
  }
  return named;
}

// Through a temporary file and a rename, like the documents: a full disk or a crash mid-write
// leaves no cut image under the sample's name.
Result<void> write_png(const fs::path& path, const RgbBitmap& frame) {
  // The encoder reads width x height x 3 bytes; a shorter buffer would be read past its end.
  if (frame.pixels.size() != std::size_t{frame.width} * frame.height * 3)
    return Error("프레임 크기와 픽셀 수가 맞지 않음: " + std::to_string(frame.width) + "x" +
                 std::to_string(frame.height) + ", " + std::to_string(frame.pixels.size()) + "바이트");
  auto bytes = image::encode_png(frame);
  if (!bytes) return std::move(bytes).error();
  // The length is passed along because PNG data contains zero bytes, at which a plain C string
  // would end.
  return file_io::replace_file(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

// Progress lines go out whole and at once, so they show up while the run goes on.
void print_lines(LineKind kind, std::string_view lines) {
  std::FILE* stream = kind == LineKind::Progress ? stdout : stderr;
  // A string_view need not end in a zero byte, so the write goes by its size.
  std::fwrite(lines.data(), 1, lines.size(), stream);
  std::fflush(stream);
}

Result<BattleLog> BattleLog::create(fs::path out_dir, std::string source, double timeout, std::uint32_t max_samples,
                                    Pokedex pokedex) {
  // Migration comes first because the two calls after it work from the data folder that it creates
  // and fills. Moved documents thus count towards the next number, and their summaries are
  // refreshed too.
  if (auto migrated = battle_log::migrate_old_logs(out_dir); !migrated) return std::move(migrated).error();
  auto next = battle_log::next_index(out_dir);
  if (!next) return std::move(next).error();
  battle_log::refresh_summaries(out_dir);

  BattleLog log;
  log.out_dir_ = std::move(out_dir);
  log.source_ = std::move(source);
  log.timeout_ = timeout;
  log.max_samples_ = max_samples;
  log.pokedex_ = std::move(pokedex);
  log.next_index_ = *next;
  return log;
}

void BattleLog::set_line_sink(LineSink sink) { sink_ = std::move(sink); }

void BattleLog::emit(LineKind kind, const std::string& lines) const {
  // An empty sink silently drops the lines.
  if (sink_) sink_(kind, lines);
}

Result<void> BattleLog::add_sample(double pts, BattleMode mode, BattleFormat format, std::string recognizer,
                                   PartyResult party) {
  // The gap must be exceeded, not just reached: with a timeout of 5 and a last reading at 100, one
  // at 105 still joins the battle and one at 105.1 starts the next. Each joined reading moves
  // last_pts_, so the gap runs from the latest one, not from the start.
  if (samples_ && pts - last_pts_ > timeout_) {
    if (auto closed = finish_battle(); !closed) return closed;
  }
  // Mode, format and recognizer stay as the battle's first reading gave them; those passed with
  // later readings are ignored.
  if (samples_) {
    last_pts_ = pts;
    samples_->push_back(std::move(party));
    return {};
  }
  // Battle numbers only grow; after the largest one there is none left to give.
  if (next_index_ == 0) return Error("더 매길 배틀 번호가 없습니다");
  index_ = next_index_;
  // After 4294967295 this wraps to 0, the value that the check above takes as "no number left".
  next_index_ += 1;
  emit(LineKind::Progress, "[배틀 " + battle_log::battle_number(index_) + "] 시작 (" + fixed(pts, 2) + "s)\n");
  logged_at_unix_ = unix_seconds_now();
  samples_.emplace();
  samples_->push_back(std::move(party));
  ocr_ = std::move(recognizer);
  mode_ = mode;
  format_ = format;
  start_pts_ = last_pts_ = pts;
  return {};
}

std::uint32_t BattleLog::sample_count() const { return samples_ ? static_cast<std::uint32_t>(samples_->size()) : 0; }

Result<void> BattleLog::save_sample_frame(const RgbBitmap& frame) const {
  if (!samples_) return {};
  // The sample count serves as the file's number, so the frame has to be saved after add_sample
  // has stored its reading: the first one gets 1. A second save without a new reading replaces the
  // same file.
  const fs::path path = battle_log::sample_frame_path(out_dir_, index_, samples_->size());
  auto saved = write_png(path, frame);
  if (!saved) return std::move(saved).error().context("프레임 저장 실패: " + path.string());
  return {};
}

Result<void> BattleLog::tick(double pts) {
  if (samples_ && pts - last_pts_ > timeout_) return finish_battle();
  return {};
}

Result<void> BattleLog::finish() { return finish_battle(); }

Result<void> BattleLog::finish_battle() {
  if (!samples_) return {};
  // The samples and picks are taken out before any step that can fail. Even after an error the
  // battle is closed, a repeated call returns at once, and the picks cannot slip into the next
  // battle.
  const std::vector<PartyResult> taken = std::move(*samples_);
  samples_.reset();
  const std::optional<std::vector<SelectionEntry>> shown = std::exchange(shown_picks_, std::nullopt);

  auto aggregated = battle_log::aggregate_samples(taken, pokedex_);
  if (!aggregated) return std::move(aggregated).error();
  // Picks that were set replace the voted ones even when the list is empty. They wait until now
  // because their names come from the aggregated party.
  if (shown) aggregated->party.my_selection = named_picks(*shown, aggregated->party.my_party);

  BattleRecord record;
  record.index = index_;
  record.source = source_;
  record.start_pts = start_pts_;
  // The battle ends at its last-seen time, not at the later moment when the gap was noticed.
  record.end_pts = last_pts_;
  record.logged_at_unix = logged_at_unix_;
  record.samples = static_cast<std::uint32_t>(taken.size());
  record.match_score = aggregated->match_score;
  record.mode = mode_;
  record.format = format_;
  record.ocr = ocr_;
  record.party = std::move(aggregated->party);
  // Stored before the files are written, so the reading can be taken even if writing fails. A
  // previous one that nobody took is overwritten.
  finished_ = FinishedBattle{record.party, record.match_score, record.index, record.samples};

  Json document = record;
  Json events = Json::array();
  // The predicate also moves this battle's events into the document while erasing them; events for
  // other numbers stay in pending_.
  std::erase_if(pending_, [&](auto& waiting) {
    if (waiting.first != index_) return false;
    events.push_back(std::move(waiting.second));
    return true;
  });
  // The result keys exist from the start as null, until set_result fills them in.
  document["result"] = nullptr;
  document["result_text"] = nullptr;
  document["result_pts"] = nullptr;
  document["events"] = std::move(events);
  doc_ = std::move(document);
  doc_index_ = index_;

  // The document is already current here, so after a failed write it stays in memory and the next
  // edit writes it whole.
  if (auto written = write_files(); !written) return written;
  emit(LineKind::Progress, saved_lines(record, battle_log::json_path(out_dir_, doc_index_)));
  return {};
}

BattleDocument* BattleLog::document_of(std::uint32_t battle) {
  // Null means that this battle cannot be edited now. The pointer leads into doc_, so it must not
  // be kept past a call that replaces the document.
  if (!doc_ || battle != doc_index_) return nullptr;
  return &*doc_;
}

Result<void> BattleLog::append_events(std::uint32_t battle, std::vector<Json> events) {
  if (events.empty()) return {};
  BattleDocument* document = document_of(battle);
  if (document == nullptr) {
    for (auto& event : events) pending_.emplace_back(battle, std::move(event));
    return {};
  }
  // A document from set_document can have any shape, so both the key and its type are checked
  // before events are added.
  Json* list = document->is_object() && document->contains("events") ? &(*document)["events"] : nullptr;
  if (list == nullptr || !list->is_array()) return Error("events 가 배열이 아님");
  for (auto& event : events) list->push_back(std::move(event));
  return write_files();
}

Result<void> BattleLog::set_result(std::uint32_t battle, ResultKind result, const std::string& result_text,
                                   double result_pts) {
  // Before any document exists the result is dropped without a word; once another battle's
  // document is current, a warning is emitted. Both cases count as success.
  if (!doc_) return {};
  BattleDocument* document = document_of(battle);
  if (document == nullptr) {
    emit(LineKind::Warning, "[배틀 " + battle_log::battle_number(battle) + "] 결과를 넣을 문서가 없음\n");
    return {};
  }
  if (!document->is_object()) return Error(kNotAnObject);
  // The leading :: is needed because the parameter result_text hides the function of that name.
  const std::string kind(::result_text(result));
  json::set_key(*document, "result", kind);
  json::set_key(*document, "result_text", result_text);
  json::set_key(*document, "result_pts", json::number_or_null(result_pts));
  if (auto written = write_files(); !written) return written;
  emit(LineKind::Progress, "[배틀 " + battle_log::battle_number(battle) + "] 결과: " + kind + " — " + result_text + "\n");
  return {};
}

Result<void> BattleLog::set_opp_party(std::uint32_t battle, const std::vector<PokemonEntry>& entries) {
  BattleDocument* document = document_of(battle);
  // Unlike events, a party for a battle that is not current is dropped rather than kept waiting.
  if (document == nullptr) return {};
  if (!document->is_object()) return Error(kNotAnObject);
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(entry);
  json::set_key(*document, "opp_party", std::move(list));
  return write_files();
}

Result<void> BattleLog::set_opp_selection(std::uint32_t battle, const std::vector<std::string>& names) {
  BattleDocument* document = document_of(battle);
  if (document == nullptr) return {};
  if (!document->is_object()) return Error(kNotAnObject);
  json::set_key(*document, "opp_selection", Json(names));
  return write_files();
}

Result<void> BattleLog::edit_events(std::uint32_t battle, const std::function<void(Json&)>& edit) {
  // Waiting events are edited first and even without a document; their changes reach the disk when
  // their battle closes.
  for (auto& [number, event] : pending_)
    if (number == battle) edit(event);
  BattleDocument* document = document_of(battle);
  if (document == nullptr) return {};
  Json* list = document->is_object() && document->contains("events") ? &(*document)["events"] : nullptr;
  if (list == nullptr || !list->is_array()) return Error("events 가 배열이 아님");
  for (Json& event : *list) edit(event);
  return write_files();
}

Result<void> BattleLog::set_my_selection(std::uint32_t battle, const std::vector<SelectionEntry>& picks) {
  // index_ keeps its number after the battle closes, so samples_ must be checked as well to tell
  // an open battle from a written one. A repeated call replaces the earlier picks.
  if (samples_ && battle == index_) {
    shown_picks_ = picks;
    return {};
  }
  BattleDocument* document = document_of(battle);
  if (document == nullptr) return {};
  if (!document->is_object()) return Error(kNotAnObject);
  std::vector<PokemonEntry> my_party;
  // The party is rebuilt from the document because the samples are gone by now. named_picks uses
  // just name and sprite, so the scores stay 0. If my_party is absent or not an array, every pick
  // is dropped and an empty list is written.
  if (const auto party = document->find("my_party"); party != document->end() && party->is_array())
    for (const Json& entry : *party)
      my_party.push_back({entry.value("name", std::string()), entry.value("sprite", std::string()), 0.0, {}});
  Json list = Json::array();
  for (const SelectionEntry& pick : named_picks(picks, my_party)) list.push_back(pick);
  json::set_key(*document, "my_selection", std::move(list));
  return write_files();
}

void BattleLog::set_last_pts(double pts) {
  // This also postpones the timeout and becomes the battle's end time if no later reading follows.
  if (samples_) last_pts_ = pts;
}

// Leaves finished_ empty, so each closed battle is handed out at most once.
std::optional<FinishedBattle> BattleLog::take_finished() { return std::exchange(finished_, std::nullopt); }

void BattleLog::set_document(std::uint32_t battle, BattleDocument document) {
  // Nothing is written here; the files change at the next edit or write_files call.
  doc_ = std::move(document);
  doc_index_ = battle;
}

Result<void> BattleLog::write_files() const {
  if (!doc_) return {};
  const fs::path document_path = battle_log::json_path(out_dir_, doc_index_);
  // The document goes first and the summary second. A crash in between leaves a summary older than
  // its document, which refresh_summaries can detect and rebuild on the next create.
  if (auto written = file_io::replace_file(document_path, json::dump_document(*doc_)); !written)
    return std::move(written).error().context("배틀로그 저장 실패: " + document_path.string());

  const fs::path summary = battle_log::summary_path(out_dir_, doc_index_);
  if (auto written = file_io::replace_file(summary, battle_log::summary_text(*doc_)); !written)
    return std::move(written).error().context("배틀로그 저장 실패: " + summary.string());
  return {};
}
