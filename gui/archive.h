// Past battles in the log folder: listing the documents, loading one for display, and setting
// or removing a battle's alias. Window thread only; it keeps no state of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "battle_log.h"
#include "error.h"
#include "json.h"
#include "state.h"

// One listed battle document.
struct ArchiveEntry {
  std::filesystem::path path;
  std::optional<ResultKind> result;    // none when the document's "result" is no known result
  std::optional<std::string> alias;    // trimmed; absent when nothing is left
  std::optional<BattleMode> mode;
  std::optional<BattleFormat> format;
  std::uint32_t index = 0;
  bool operator==(const ArchiveEntry&) const = default;
};

namespace archive {

// The largest document that is read.
inline constexpr std::size_t kMaxDocumentBytes = battle_log::kMaxDocumentBytes;

// The entries of documents already read, by file, so that a listing reads only the documents
// whose size or modification time changed since. Owned by the one thread that lists.
class ListingCache {
 public:
  // Paths as text: thousands of them are looked up on every listing.
  using Seen = std::unordered_set<std::string>;
  // The entry of a listed file, read again only when it changed; records the file as seen.
  std::optional<ArchiveEntry> entry_of(const std::filesystem::path& file, Seen& seen);
  // Drops files that a complete listing no longer found.
  void forget_all_but(const Seen& seen);

  // Size and modification time, all a listing needs to tell that a file changed.
  struct Stamp {
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };

 private:
  struct Cached {
    Stamp stamp;
    std::optional<ArchiveEntry> entry;
  };
  std::unordered_map<std::string, Cached> files_;
};

// The documents of out_dir / "data", by ascending battle number. Moves documents of the old layout
// first; files that cannot be read or carry no battle number are left out. A summary that is
// missing or older than its document is written again. Never fails.
std::vector<ArchiveEntry> list_battle_logs(const std::filesystem::path& out_dir, ListingCache* cache = nullptr);
// The entry of one document, or nothing when it cannot be read or has no valid "index".
std::optional<ArchiveEntry> read_entry(const std::filesystem::path& path);
// A saved battle as a final display slot. Only an unreadable file or invalid JSON is an error;
// keys of the wrong type just leave their part empty.
Result<BattleSlot> load_battle(const std::filesystem::path& path);
// Sets the trimmed alias, or removes it when nothing is left, and rewrites the document.
Result<void> set_battle_alias(const std::filesystem::path& path, std::string_view alias);

// One row per displayable event, with one hit-point memory for the whole battle; no cap.
std::vector<EventRow> event_rows(const Json& events);
// The string elements of an array, in order.
std::vector<std::string> string_list(const Json& value);

}  // namespace archive

// Rows of the past-battles list, newest first, without the battle that is live.
std::vector<ArchiveRow> collect_archive_rows(const std::vector<ArchiveEntry>& entries,
                                             std::optional<std::uint32_t> live_index);
