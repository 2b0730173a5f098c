/*
 * Reads saved battle documents from disk and turns them into list entries, display rows or a full
 * battle slot, and writes a changed alias back. list_battle_logs scans the data folder through
 * read_entry, optionally by way of a ListingCache that reparses a file when its stamp has changed,
 * and sorts by battle number. collect_archive_rows relies on that ascending order and walks it
 * backwards. Missing members are tolerated throughout, except that an entry needs its index.
 */
#include "archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "battle_log.h"
#include "file_io.h"
#include "utf8.h"

namespace fs = std::filesystem;

namespace {

// A battle number or sample count: a non-negative integer that fits 32 bits.
std::optional<std::uint32_t> u32_member(const Json& object, const char* key) {
  const Json* value = json::member(object, key);
  if (value == nullptr) return std::nullopt;
  return json::u32_value(*value);
}

// The term of a string member, or nothing when the member is absent, no string or no such term.
template <typename Term>
std::optional<Term> term_member(const Json& document, const char* key, std::optional<Term> (*parse)(std::string_view)) {
  const auto text = json::string_member(document, key);
  if (!text) return std::nullopt;
  return parse(*text);
}

// False for a draw and for no result, so neither reaches a slot or a row as a result.
bool is_win_or_loss(std::optional<ResultKind> result) { return result == ResultKind::Win || result == ResultKind::Loss; }

// A blank alias counts as none, so callers need no test for an empty string.
std::optional<std::string> trimmed_alias(const Json& document) {
  const auto alias = json::string_member(document, "alias");
  if (!alias) return std::nullopt;
  const std::string_view trimmed = utf8::trim(*alias);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<Json> read_document(const fs::path& path) { return battle_log::read_document(path); }

// Size and modification time down to the nanosecond, so a rewrite that keeps the length still
// shows by its time. Nothing when the file cannot be examined.
std::optional<archive::ListingCache::Stamp> stamp_of(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return archive::ListingCache::Stamp{status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// "battle_0007.json": the name the battle log gives the document of battle 7.
std::string document_name(std::uint32_t index) {
  // The padding is a minimum: 12345 gives "battle_12345.json". The longest 32-bit number makes 22
  // characters, which fit.
  char name[32];
  std::snprintf(name, sizeof name, "battle_%04u.json", index);
  return name;
}

std::optional<PartyResult> saved_party(const Json& document) {
  Json parties = Json::object();
  for (const char* key : {"my_party", "opp_party", "my_selection"}) {
    const Json* value = json::member(document, key);
    // An absent member is passed on as null, so the deserialiser gets all three keys.
    parties[key] = value != nullptr ? *value : Json();
  }
  auto party = deserialize_party_result(parties);
  // A party that does not deserialise is dropped without an error, and the rest of the battle
  // still loads.
  if (!party) return std::nullopt;
  return std::move(*party);
}

}  // namespace

namespace archive {

std::optional<ArchiveEntry> ListingCache::entry_of(const fs::path& file, Seen& seen) {
  // The stamp is taken before the file is read. If the file changes in between, the stored stamp
  // is the older one and the next listing reads the file again.
  const auto stamp = stamp_of(file);
  // Without a stamp the result is not cached. The path is not marked as seen either, so
  // forget_all_but drops an older record of it.
  if (!stamp) return read_entry(file);
  const auto [key, _] = seen.insert(file.native());
  auto [cached, added] = files_.try_emplace(*key);
  // An unreadable document is remembered as well, as an empty entry, and is not parsed again until
  // its stamp changes.
  if (added || cached->second.stamp != *stamp) cached->second = {*stamp, read_entry(file)};
  return cached->second.entry;
}

void ListingCache::forget_all_but(const Seen& seen) {
  std::erase_if(files_, [&](const auto& cached) { return !seen.contains(cached.first); });
}

// Failures in migration or in rewriting a summary are printed, and the listing goes on. A summary
// is refreshed just for a document whose file name fits its own index, so a copy under another
// name does not trigger it.
std::vector<ArchiveEntry> list_battle_logs(const fs::path& out_dir, ListingCache* cache) {
  if (auto migrated = battle_log::migrate_old_logs(out_dir); !migrated)
    std::fprintf(stderr, "배틀로그 폴더를 못 열었습니다: %s\n", migrated.error().outermost().c_str());

  std::vector<ArchiveEntry> entries;
  ListingCache::Seen seen;
  std::error_code ec;
  fs::directory_iterator it(out_dir / "data", ec);
  // A folder that cannot be opened gives an empty list and leaves the cache as it was.
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    auto entry = cache != nullptr ? cache->entry_of(path, seen) : read_entry(path);
    if (!entry) continue;
    // A summary that a crash left missing or behind its document is written again.
    if (path.filename().native() == document_name(entry->index))
      if (auto refreshed = battle_log::refresh_summary(out_dir, entry->index); !refreshed)
        std::fprintf(stderr, "요약을 다시 못 썼습니다(%s): %s\n", entry->path.c_str(),
                     refreshed.error().whole_chain().c_str());
    entries.push_back(std::move(*entry));
  }
  // After a scan that broke off, `seen` is incomplete, and forgetting by it would discard records
  // of files that still exist.
  if (cache != nullptr && !ec) cache->forget_all_but(seen);
  // Files that share an index keep the order in which the folder listed them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.index < b.index; });
  return entries;
}

std::optional<ArchiveEntry> read_entry(const fs::path& path) {
  const auto read = read_document(path);
  if (!read) return std::nullopt;
  const Json& document = *read;
  const auto index = u32_member(document, "index");
  // The list is ordered and identified by this number, so a document without a usable one is left
  // out. Other missing members just leave their fields empty.
  if (!index) return std::nullopt;
  // The initialisers are positional and must follow the order of ArchiveEntry's fields.
  return ArchiveEntry{
      path,
      term_member(document, "result", parse_result_kind),
      trimmed_alias(document),
      term_member(document, "mode", parse_battle_mode),
      term_member(document, "format", parse_battle_format),
      *index,
  };
}

// Fails when the document cannot be read. A missing or mistyped member leaves its field empty or
// at its default, and unlike in read_entry a missing index becomes 0.
Result<BattleSlot> load_battle(const fs::path& path) {
  auto read = read_document(path);
  if (!read) return std::move(read).error();
  const Json& document = *read;

  BattleSlot slot;
  slot.party = saved_party(document);
  if (const Json* events = json::member(document, "events"); events != nullptr && events->is_array())
    slot.events = event_rows(*events);

  const auto result = term_member(document, "result", parse_result_kind);
  if (is_win_or_loss(result)) {
    slot.result = result;
    // A document without its result line gets the bare verb that fits the result.
    slot.result_text = json::string_member(document, "result_text").value_or(result == ResultKind::Win ? "이겼다" : "졌다");
  }
  if (const Json* picks = json::member(document, "opp_selection"); picks != nullptr && picks->is_array())
    slot.opp_selection = string_list(*picks);
  slot.index = u32_member(document, "index").value_or(0);
  slot.samples = u32_member(document, "samples").value_or(0);
  slot.alias = trimmed_alias(document);
  slot.mode = term_member(document, "mode", parse_battle_mode);
  slot.format = term_member(document, "format", parse_battle_format);
  if (const Json* score = json::member(document, "match_score"); score != nullptr && score->is_number())
    slot.match_score = score->get<double>();
  // Needs the rows filled in above: the first row's time becomes the start.
  if (!slot.events.empty()) slot.events_start = slot.events.front().pts;
  slot.final = true;
  return slot;
}

// Reads the document afresh and changes one key, so the other members go back to disk as they were
// read. A blank alias removes the key.
Result<void> set_battle_alias(const fs::path& path, std::string_view alias) {
  auto read = read_document(path);
  if (!read) return std::move(read).error();
  Json& document = *read;
  // Checked before any edit, since a key can be set or removed in an object alone.
  if (!document.is_object()) return Error("배틀 문서가 객체가 아닙니다");

  const std::string_view trimmed = utf8::trim(alias);
  if (trimmed.empty())
    json::remove_key_moving_last(document, "alias");
  else
    json::set_key(document, "alias", std::string(trimmed));
  return file_io::replace_file(path, json::dump_document(document));
}

std::vector<EventRow> event_rows(const Json& events) {
  std::vector<EventRow> rows;
  // One LastHp runs through the whole loop, so the events must come in their saved order, from the
  // first. Events that yield no row are skipped.
  LastHp last_hp;
  for (const auto& event : events)
    if (auto row = state::event_to_row(last_hp, event)) rows.push_back(std::move(*row));
  return rows;
}

// Elements that are not strings are skipped, so positions can shift: ["a", null, "b"] gives two
// texts.
std::vector<std::string> string_list(const Json& value) {
  std::vector<std::string> texts;
  if (!value.is_array()) return texts;
  for (const auto& element : value)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

}  // namespace archive

std::vector<ArchiveRow> collect_archive_rows(const std::vector<ArchiveEntry>& entries,
                                             std::optional<std::uint32_t> live_index) {
  std::vector<ArchiveRow> rows;
  // Backwards, so the highest number comes first: entries 1, 2, 3 with battle 3 live give rows 2,
  // 1.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (live_index && entry->index == *live_index) continue;
    const std::optional<ResultKind> result = is_win_or_loss(entry->result) ? entry->result : std::nullopt;
    rows.push_back({entry->alias, result, entry->mode, entry->format, entry->index, entry->path});
  }
  return rows;
}
