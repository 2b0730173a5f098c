// The battle's files on disk: names and paths, the document head, the text summary, numbering from
// the folder and the moving of old documents.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "battle_log.h"
#include "file_io.h"
#include "text_helpers.h"
#include "utf8.h"

namespace fs = std::filesystem;

// Writes a record as one flat object: the battle's own fields first, then the fields of its party
// at the same level rather than under a "party" key. summary_text depends on this, since it looks
// for "my_party" and "events" alike at the root of the document.
void to_json(Json& json, const BattleRecord& record) {
  json = Json::object();
  json["index"] = record.index;
  json["source"] = record.source;
  json["start_pts"] = json::number_or_null(record.start_pts);
  json["end_pts"] = json::number_or_null(record.end_pts);
  json["logged_at_unix"] = record.logged_at_unix;
  json["samples"] = record.samples;
  json["match_score"] = json::number_or_null(record.match_score);
  json["mode"] = mode_text(record.mode);
  json["format"] = format_text(record.format);
  json["ocr"] = record.ocr;
  // The party is first turned into its own object and then copied key by key. The copy runs last,
  // so a party key equal to one set above would replace that value.
  const Json party = record.party;
  for (auto it = party.begin(); it != party.end(); ++it) json[it.key()] = it.value();
}

namespace battle_log {

// Pads to at least four digits and never cuts: 7 gives "0007" and 12345 stays "12345". The buffer
// has room for the 20 digits of the largest 64-bit value.
std::string battle_number(std::uint64_t index) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(index));
  return digits;
}

namespace {

std::string file_stem(std::uint32_t index) { return "battle_" + battle_number(index); }

// ---- Summary -----------------------------------------------------------------------------

std::optional<std::uint64_t> non_negative_integer(const Json* value) {
  // A missing member and an unsuitable value both come out as nothing, so callers settle the two
  // cases with a single value_or.
  if (value == nullptr) return std::nullopt;
  return json::non_negative_integer(*value);
}

std::string string_or(const Json* value, std::string fallback) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// Known result codes are translated, an unknown text is shown as it stands, and a missing or
// non-string result gets a placeholder, so the summary line is written in every case.
std::string result_label(const Json* result) {
  if (result == nullptr || !result->is_string()) return "(기록 없음)";
  const auto text = result->get<std::string>();
  if (text == "win") return "승";
  if (text == "loss") return "패";
  if (text == "draw") return "무";
  return text;
}

// Lists the picks by their "order" rather than by their place in the array: orders 2, 3, 1 put the
// third element first. A pick without a usable order counts as 0 and so leads the list.
std::string selection_names(const Json& selection) {
  std::vector<std::pair<std::uint64_t, std::string>> picks;
  for (const auto& pick : selection)
    picks.emplace_back(non_negative_integer(json::member(pick, "order")).value_or(0), string_or(json::member(pick, "name"), "?"));
  // Stability matters for picks with equal orders, which then stay in document order.
  std::stable_sort(picks.begin(), picks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (auto& pick : picks) names.push_back(std::move(pick.second));
  return join(names, " → ");
}

// "  1:05": whole seconds, halves away from zero, as minutes and seconds.
std::string event_time(const Json* pts) {
  double seconds = pts != nullptr && pts->is_number() ? pts->get<double>() : 0.0;
  if (std::isnan(seconds) || seconds < 0) seconds = 0;
  seconds = std::round(seconds);
  // Converting a double of 2^64 or more to a 64-bit integer is undefined, so such values, infinity
  // included, are clamped before the cast. NaN and negatives have already become 0.
  const std::uint64_t whole = seconds >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                                                 : static_cast<std::uint64_t>(seconds);
  char text[48];
  // The value is rounded before it is split, so 59.6 seconds becomes 60 and prints as "  1:00",
  // never as 60 seconds. Minutes are padded to three places and simply grow wider beyond 999.
  std::snprintf(text, sizeof text, "%3llu:%02llu", static_cast<unsigned long long>(whole / 60),
                static_cast<unsigned long long>(whole % 60));
  return text;
}

std::string number_text(const Json* value) { return std::to_string(non_negative_integer(value).value_or(0)); }

// The last (name, value text) shown per (side, slot), across all events of one summary.
using HpShown = std::map<std::pair<std::string, std::uint64_t>, std::pair<std::string, std::string>>;

// Adds one part for each reading worth showing and records every reading in `shown`. A slot seen
// for the first time, or now holding a different name, shows just its value; the same name shows
// "100% → 62%" when the value changed and nothing when it did not.
void hp_parts(const Json* list, const std::string& side, HpShown& shown, std::vector<std::string>& parts) {
  if (list == nullptr || !list->is_array()) return;
  // The two sides carry different fields: the opponent's readings have only a percentage, the
  // player's have current and maximum points.
  const bool opp = side == "opp";
  const std::string label = opp ? "상대 " : "내 ";
  for (const auto& element : *list) {
    const std::uint64_t slot = non_negative_integer(json::member(element, "slot")).value_or(0);
    const std::string name = string_or(json::member(element, "name"), "?");
    const std::string value = opp ? number_text(json::member(element, "percent")) + "%"
                                  : number_text(json::member(element, "current")) + "/" + number_text(json::member(element, "max"));
    // try_emplace leaves an existing entry alone, so the exchange below yields the earlier reading
    // while storing the new one. For a fresh slot it yields the reading just inserted, which is
    // why first_time has to be tested before the comparison.
    const auto [stored, first_time] = shown.try_emplace({side, slot}, name, value);
    const auto previous = std::exchange(stored->second, {name, value});
    if (!first_time && battle_events::names_match(previous.first, name)) {
      if (value != previous.second) parts.push_back(label + name + " " + previous.second + " → " + value);
    } else {
      parts.push_back(label + name + " " + value);
    }
  }
}

// Gives nothing for an event that deserves no line: one of another kind, or an HP event in which
// no value changed. The caller then skips it without leaving an empty line.
std::optional<std::string> event_line(const Json& event, HpShown& shown) {
  const Json* kind = json::member(event, "kind");
  if (kind == nullptr || !kind->is_string()) return std::nullopt;
  const std::string time = event_time(json::member(event, "pts"));
  if (*kind == "message") return time + "  " + string_or(json::member(event, "text"), "");
  if (*kind == "hp") {
    std::vector<std::string> parts;
    hp_parts(json::member(event, "opp"), "opp", shown, parts);
    hp_parts(json::member(event, "my"), "my", shown, parts);
    if (parts.empty()) return std::nullopt;
    return time + "  HP  " + join(parts, "  ·  ");
  }
  return std::nullopt;
}

std::string system_message(int error) { return std::strerror(error); }

// ---- Folder scans ------------------------------------------------------------------------

bool is_old_document(const fs::path& path) {
  // Only the prefix and the extension are tested here, not whether a number stands between them,
  // so this accepts more names than numbered_name does.
  const std::string name = path.filename().string();
  return path.extension() == ".json" && utf8::is_valid(name) && name.size() >= 7 && name.starts_with("battle_");
}

// The battle number in "battle_{n}.json" or "battle_{n}.txt".
std::optional<std::uint32_t> numbered_name(const std::string& name) {
  if (!utf8::is_valid(name) || !name.starts_with("battle_")) return std::nullopt;
  for (std::string_view suffix : {".json", ".txt"}) {
    // The length is checked before the subtraction below, which would otherwise wrap around.
    // "battle_0012.json" has 16 characters; less 7 and 5, the four characters "0012" are left to
    // parse.
    if (name.size() < 7 + suffix.size() || !name.ends_with(suffix)) continue;
    return parse_u32(std::string_view(name).substr(7, name.size() - 7 - suffix.size()));
  }
  return std::nullopt;
}

Result<void> create_data_folder(const fs::path& out_dir) {
  const fs::path data = out_dir / "data";
  std::error_code ec;
  // An existing folder is no error here, so this can run at each start. It has to come before the
  // moves, because a rename does not create the target's folder.
  fs::create_directories(data, ec);
  if (ec) return Error(ec.message()).context("배틀로그 디렉터리 생성 실패: " + data.string());
  return {};
}

// When the data folder already holds the name, the old document stays: replacing it could lose
// a newer battle of the same number.
void move_document(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // symlink_status does not follow links, so even a link whose target is gone counts as a taken
  // name. The test is needed because rename replaces an existing file without complaint.
  if (fs::exists(fs::symlink_status(to, ec))) {
    std::fprintf(stderr, "배틀로그를 못 옮겼습니다(%s): %s\n", from.c_str(), system_message(EEXIST).c_str());
    return;
  }
  fs::rename(from, to, ec);
  // A failed move is only reported; the document stays where it was and the walk over the folder
  // goes on.
  if (ec) std::fprintf(stderr, "배틀로그를 못 옮겼습니다(%s): %s\n", from.c_str(), ec.message().c_str());
}

Result<void> move_old_documents(const fs::path& out_dir) {
  std::error_code ec;
  fs::directory_iterator it(out_dir, ec);
  if (ec) return Error(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error(ec.message());
    const fs::path& path = it->path();
    if (is_old_document(path)) move_document(path, out_dir / "data" / path.filename());
  }
  // A failing increment turns the iterator into the end iterator, so the loop simply stops.
  // Without this check a listing broken off halfway would pass for a complete one.
  if (ec) return Error(ec.message());
  return {};
}

}  // namespace

// Documents live in the "data" subfolder, while summaries and sample frames lie directly in
// out_dir. All three share the stem from file_stem, and next_index relies on that naming to find
// used numbers.
fs::path json_path(const fs::path& out_dir, std::uint32_t index) {
  return out_dir / "data" / (file_stem(index) + ".json");
}

fs::path summary_path(const fs::path& out_dir, std::uint32_t index) { return out_dir / (file_stem(index) + ".txt"); }

fs::path sample_frame_path(const fs::path& out_dir, std::uint32_t index, std::size_t sample) {
  return out_dir / (file_stem(index) + "_sample" + std::to_string(sample) + ".png");
}

Result<void> migrate_old_logs(const fs::path& out_dir) {
  if (auto created = create_data_folder(out_dir); !created) return created;
  return move_old_documents(out_dir);
}

// Returns one more than the largest number in use, so gaps are not filled: with 3 and 7 present
// the next is 8. Both folders are scanned and both suffixes count, so a number stays taken even
// when only its summary is left.
Result<std::uint32_t> next_index(const fs::path& out_dir) {
  std::optional<std::uint32_t> largest;
  for (const fs::path& folder : {out_dir / "data", out_dir}) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;  // a folder that cannot be listed holds no numbers
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return Error(ec.message());
      const auto number = numbered_name(it->path().filename().string());
      if (number && (!largest || *number > *largest)) largest = number;
    }
    if (ec) return Error(ec.message());
  }
  if (!largest) return 1u;
  // Adding one to the largest value would wrap to 0, so running out of numbers is reported as an
  // error.
  if (*largest == std::numeric_limits<std::uint32_t>::max()) return Error("더 매길 배틀 번호가 없습니다");
  return *largest + 1;
}

Result<Json> read_document(const fs::path& path) {
  auto text = file_io::read_regular_file(path, kMaxDocumentBytes);
  if (!text) {
    // A file over the cap is refused before it is read; the user is told why in plain words.
    std::error_code ec;
    // On failure file_size returns the largest possible value, which would look like a file over
    // the cap; the final !ec rules that out. It must stay last, after the call that sets it.
    const bool too_large = fs::is_regular_file(path, ec) && fs::file_size(path, ec) > kMaxDocumentBytes && !ec;
    return std::move(text).error().context(too_large ? "배틀 문서가 너무 큽니다" : "배틀 문서를 못 읽었습니다");
  }
  // Checked ahead of parsing so that a wrong encoding gets its own message instead of a JSON
  // error.
  if (!utf8::is_valid(*text)) return Error("stream did not contain valid UTF-8").context("배틀 문서가 UTF-8이 아닙니다");
  auto document = json::parse_limited(*text, kMaxDocumentNesting);
  if (!document) return std::move(document).error().context("배틀 문서가 JSON으로 읽히지 않습니다");
  return document;
}

// Rewrites the summary only when it is missing or older than its document. A document whose time
// cannot be read, such as a missing one, counts as nothing to do and not as a failure. After three
// attempts the last summary written is left as it is.
Result<void> refresh_summary(const fs::path& out_dir, std::uint32_t index) {
  const fs::path document_path = json_path(out_dir, index);
  const fs::path summary = summary_path(out_dir, index);
  // A writer that replaces the document while it is read here writes its own summary after it,
  // which this write may cover; then the summary is written once more from the new document.
  bool document_moved = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::error_code ec;
    // Taken before the document is read, so that a replacement during the read shows up as a
    // different time afterwards.
    const auto document_time = fs::last_write_time(document_path, ec);
    if (ec) return {};
    const auto summary_time = fs::last_write_time(summary, ec);
    // Equal times count as up to date. After a detected replacement the times prove nothing,
    // because the summary just written from the older text may carry the newer time;
    // document_moved therefore forces another pass.
    if (!ec && summary_time >= document_time && !document_moved) return {};
    auto document = read_document(document_path);
    if (!document) return std::move(document).error();
    if (auto written = file_io::replace_file(summary, summary_text(*document)); !written)
      return std::move(written).error().context("배틀로그 저장 실패: " + summary.string());
    const auto after = fs::last_write_time(document_path, ec);
    // If the document has vanished in the meantime there is nothing to reread, and the loop ends.
    document_moved = !ec && after != document_time;
    if (!document_moved) return {};
  }
  return {};
}

void refresh_summaries(const fs::path& out_dir) {
  std::error_code ec;
  fs::directory_iterator it(out_dir / "data", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".json")) continue;
    const auto number = numbered_name(name);
    // Only the exact name that json_path builds is accepted. "battle_7.json" also parses as 7, but
    // refreshing 7 would read "battle_0007.json", a different file.
    if (!number || json_path(out_dir, *number).filename() != name) continue;
    // One unreadable document is reported and does not keep the others from being refreshed.
    if (auto refreshed = refresh_summary(out_dir, *number); !refreshed)
      std::fprintf(stderr, "요약을 다시 못 썼습니다(%s): %s\n", name.c_str(), refreshed.error().whole_chain().c_str());
  }
}

std::string party_names(const Json& value) {
  if (!value.is_array()) return "";
  std::vector<std::string> names;
  for (const auto& element : value) names.push_back(string_or(json::member(element, "name"), "?"));
  return join(names, " · ");
}

// Builds the text from whatever the document holds: absent or mistyped fields turn into
// placeholders, empty names or left-out lines, so a partial document still gives a summary.
std::string summary_text(const Json& document) {
  std::string text;
  const auto line = [&text](const std::string& content) { text += content + "\n"; };
  const Json null_value;
  // Returns a reference to avoid copying whole arrays. For an absent key it refers to null_value,
  // which therefore has to outlive every use of the result in this function.
  const auto value_of = [&](const char* key) -> const Json& {
    const Json* found = json::member(document, key);
    return found ? *found : null_value;
  };

  line("배틀 " + battle_number(non_negative_integer(json::member(document, "index")).value_or(0)));
  line(std::string(60, '='));

  const Json* result_text = json::member(document, "result_text");
  std::string result_line = "결과   " + result_label(json::member(document, "result"));
  if (result_text != nullptr && result_text->is_string()) result_line += " — " + result_text->get<std::string>();
  line(result_line);

  line("내     " + party_names(value_of("my_party")));
  const Json& selection = value_of("my_selection");
  if (selection.is_array() && !selection.empty()) line("선출   " + selection_names(selection));
  line("상대   " + party_names(value_of("opp_party")));

  const Json& events = value_of("events");
  if (events.is_array() && !events.empty()) {
    line("");
    // Kept across the whole loop so that each HP event is compared with the earlier ones, and
    // created anew per call so that no reading carries over from another battle. Events must be
    // visited in document order for the arrows to be right.
    HpShown shown;
    for (const auto& event : events)
      if (auto event_text = event_line(event, shown)) line(*event_text);
  }
  return text;
}

}  // namespace battle_log
