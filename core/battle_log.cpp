#include "battle_log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const char* const kNotAnObject = "배틀로그가 객체가 아님";

std::string battle_number(std::uint32_t index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04u", index);
  return digits;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Progress lines go out whole and at once, so they show up while the run goes on.
void print_out(const std::string& lines) {
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
}

void print_error(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::string saved_lines(const BattleRecord& record, const fs::path& document) {
  std::string text = "[배틀 " + battle_number(record.index) + "] 저장 " + fixed(record.start_pts, 2) + "s ~ " +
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

// Sample frames are written once each, straight to their final name.
Result<void> write_png(const fs::path& path, const RgbBitmap& frame) {
  // The encoder reads width x height x 3 bytes; a shorter buffer would be read past its end.
  if (frame.pixels.size() != std::size_t{frame.width} * frame.height * 3)
    return Error("프레임 크기와 픽셀 수가 맞지 않음: " + std::to_string(frame.width) + "x" +
                 std::to_string(frame.height) + ", " + std::to_string(frame.pixels.size()) + "바이트");
  auto bytes = image::encode_png(frame);
  if (!bytes) return std::move(bytes).error();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return Error(std::strerror(errno));
  file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  file.close();
  if (!file) return Error(std::strerror(errno));
  return {};
}

}  // namespace

Result<BattleLog> BattleLog::create(fs::path out_dir, std::string source, double timeout, std::uint32_t max_samples,
                                    Pokedex pokedex) {
  if (auto migrated = battle_log::migrate_old_logs(out_dir); !migrated) return std::move(migrated).error();
  auto next = battle_log::next_index(out_dir);
  if (!next) return std::move(next).error();

  BattleLog log;
  log.out_dir = std::move(out_dir);
  log.source = std::move(source);
  log.timeout = timeout;
  log.max_samples = max_samples;
  log.pokedex = std::move(pokedex);
  log.next_index = *next;
  return log;
}

Result<void> BattleLog::add_sample(double pts, bool casual, bool double_battle, std::string recognizer,
                                   PartyResult party) {
  if (samples && pts - last_pts > timeout) {
    if (auto closed = finish_battle(); !closed) return closed;
  }
  if (samples) {
    last_pts = pts;
    samples->push_back(std::move(party));
    return {};
  }
  // Battle numbers only grow; after the largest one there is none left to give.
  if (next_index == 0) return Error("더 매길 배틀 번호가 없습니다");
  index = next_index;
  next_index += 1;
  print_out("[배틀 " + battle_number(index) + "] 시작 (" + fixed(pts, 2) + "s)\n");
  logged_at_unix = unix_seconds_now();
  samples.emplace();
  samples->push_back(std::move(party));
  ocr = std::move(recognizer);
  is_casual = casual;
  is_double = double_battle;
  start_pts = last_pts = pts;
  return {};
}

std::uint32_t BattleLog::sample_count() const { return samples ? static_cast<std::uint32_t>(samples->size()) : 0; }

Result<void> BattleLog::save_sample_frame(const RgbBitmap& frame) const {
  if (!samples) return {};
  const fs::path path = battle_log::sample_frame_path(out_dir, index, samples->size());
  auto saved = write_png(path, frame);
  if (!saved) return std::move(saved).error().context("프레임 저장 실패: " + path.string());
  return {};
}

Result<void> BattleLog::tick(double pts) {
  if (samples && pts - last_pts > timeout) return finish_battle();
  return {};
}

Result<void> BattleLog::finish() { return finish_battle(); }

Result<void> BattleLog::finish_battle() {
  if (!samples) return {};
  const std::vector<PartyResult> taken = std::move(*samples);
  samples.reset();

  auto aggregated = battle_log::aggregate_samples(taken, pokedex);
  if (!aggregated) return std::move(aggregated).error();

  BattleRecord record;
  record.index = index;
  record.source = source;
  record.start_pts = start_pts;
  record.end_pts = last_pts;
  record.logged_at_unix = logged_at_unix;
  record.samples = static_cast<std::uint32_t>(taken.size());
  record.match_score = aggregated->match_score;
  record.mode = is_casual ? "casual" : "rank";
  record.format = is_double ? "double" : "single";
  record.ocr = ocr;
  record.party = std::move(aggregated->party);
  finished = FinishedBattle{record.party, record.match_score, record.index, record.samples};

  Json document = record;
  Json events = Json::array();
  std::erase_if(pending, [&](auto& waiting) {
    if (waiting.first != index) return false;
    events.push_back(std::move(waiting.second));
    return true;
  });
  document["result"] = nullptr;
  document["result_text"] = nullptr;
  document["result_pts"] = nullptr;
  document["events"] = std::move(events);
  doc = std::move(document);
  doc_index = index;

  if (auto written = write_files(); !written) return written;
  print_out(saved_lines(record, battle_log::json_path(out_dir, doc_index)));
  return {};
}

BattleDocument* BattleLog::document_of(std::uint32_t battle) {
  if (!doc || battle != doc_index) return nullptr;
  return &*doc;
}

Result<void> BattleLog::append_events(std::uint32_t battle, std::vector<Json> events) {
  if (events.empty()) return {};
  BattleDocument* document = document_of(battle);
  if (document == nullptr) {
    for (auto& event : events) pending.emplace_back(battle, std::move(event));
    return {};
  }
  Json* list = document->is_object() && document->contains("events") ? &(*document)["events"] : nullptr;
  if (list == nullptr || !list->is_array()) return Error("events 가 배열이 아님");
  for (auto& event : events) list->push_back(std::move(event));
  return write_files();
}

Result<void> BattleLog::set_result(std::uint32_t battle, const std::string& result, const std::string& result_text,
                                   double result_pts) {
  if (!doc) return {};
  BattleDocument* document = document_of(battle);
  if (document == nullptr) {
    print_error("[배틀 " + battle_number(battle) + "] 결과를 넣을 문서가 없음");
    return {};
  }
  if (!document->is_object()) return Error(kNotAnObject);
  json::set_key(*document, "result", result);
  json::set_key(*document, "result_text", result_text);
  json::set_key(*document, "result_pts", json::number_or_null(result_pts));
  if (auto written = write_files(); !written) return written;
  print_out("[배틀 " + battle_number(battle) + "] 결과: " + result + " — " + result_text + "\n");
  return {};
}

Result<void> BattleLog::set_opp_party(std::uint32_t battle, const std::vector<PokemonEntry>& entries) {
  BattleDocument* document = document_of(battle);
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

Result<void> BattleLog::write_files() const {
  if (!doc) return {};
  const fs::path document_path = battle_log::json_path(out_dir, doc_index);
  if (auto written = battle_log::replace_file(document_path, json::dump_document(*doc)); !written)
    return std::move(written).error().context("배틀로그 저장 실패: " + document_path.string());

  const fs::path summary = battle_log::summary_path(out_dir, doc_index);
  if (auto written = battle_log::replace_file(summary, battle_log::summary_text(*doc)); !written)
    return std::move(written).error().context("배틀로그 저장 실패: " + summary.string());
  return {};
}
