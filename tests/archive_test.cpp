/*
 * Checks listing, loading and renaming of battle documents against real files in a folder made
 * fresh for each test. A test usually puts JSON text into the data folder, calls an archive
 * function, and compares the entries, the loaded slot, the error text or the bytes left on disk.
 * Listing takes the parent folder, while loading and renaming take the path of one document. Two
 * tests let BattleLog write the documents instead, so that writer and reader are held to the same
 * format, one of them with both running at once.
 */
#include "archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "battle_log.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

using test_files::read_text;
using test_files::write_text;

// Gives the keys in the object's own iteration order. The alias tests compare it with orders that
// are not alphabetical, so they rely on Json keeping insertion order.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Keeps order and duplicates, so one comparison covers sorting, skipped documents and repeated
// numbers.
std::vector<std::uint32_t> indexes(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::uint32_t> numbers;
  for (const auto& entry : entries) numbers.push_back(entry.index);
  return numbers;
}

class ArchiveTest : public ::testing::Test {
 protected:
  // The test name and process id keep tests that run at the same time out of each other's folders.
  // The folder is cleared first because a run that died before TearDown may have left files under
  // the same name.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::path(::testing::TempDir()) /
          ("vellumark_archive_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // Documents live in this subfolder; the tests about a missing or blocked folder take it away
    // again themselves.
    fs::create_directories(data());
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path data() const { return dir / "data"; }
  // The text is written as given, with no check that it is JSON, so broken documents can be placed
  // too. Reusing a name replaces the document, which the table-driven tests rely on.
  fs::path put(const std::string& name, const std::string& text) const {
    write_text(data() / name, text);
    return data() / name;
  }

  fs::path dir;
};

// The documents are written in the order 3, 1, 2 and must come back as 1, 2, 3. Every other one
// fails for a single reason: its extension, the type or range of its index, its syntax, its
// encoding, or being a folder.
TEST_F(ArchiveTest, ListsDocumentsByBattleNumberAndSkipsTheRest) {
  put("c.json", R"({"index":3})");
  put("a.json", R"({"index":1,"result":"win"})");
  put("b.json", R"({"index":2})");
  // The extension is matched by case, so this valid document is left out.
  put("battle_0004.JSON", R"({"index":4})");
  put("notes.txt", R"({"index":5})");
  put("negative.json", R"({"index":-1})");
  put("fraction.json", R"({"index":2.5})");
  put("missing.json", R"({"result":"win"})");
  put("text.json", R"({"index":"6"})");
  // One more than the largest 32-bit unsigned number, 4294967295; cut down to 32 bits it would
  // show up as battle 0.
  put("huge.json", R"({"index":4294967296})");
  put("broken.json", R"({"index":7,)");
  put("array.json", R"([{"index":8}])");
  // The byte E9 followed by a quote is not valid UTF-8, so the document does not count as JSON
  // although its index is fine.
  put("latin1.json", "{\"index\":9,\"alias\":\"\xE9\"}");
  fs::create_directory(data() / "folder.json");

  ::testing::internal::CaptureStderr();
  // Skipping a document is silent: stderr is captured around this call and must stay empty.
  const auto entries = archive::list_battle_logs(dir);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(indexes(entries), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(entries[0].path, data() / "a.json");
  EXPECT_EQ(entries[0].result, ResultKind::Win);
}

TEST_F(ArchiveTest, EqualNumbersKeepListingOrderAndAllAreListed) {
  put("x.json", R"({"index":5})");
  put("y.json", R"({"index":5})");
  put("z.json", R"({"index":0})");
  const auto entries = archive::list_battle_logs(dir);
  // Zero is a valid battle number, and a repeated number does not replace the earlier document.
  EXPECT_EQ(indexes(entries), (std::vector<std::uint32_t>{0, 5, 5}));

}

TEST_F(ArchiveTest, EqualNumbersStandInFolderListingOrder) {
  // Enough documents that a sort which is not stable would mix the equal ones up.
  for (int i = 0; i < 60; ++i)
    put("doc" + std::to_string(i) + ".json", R"({"index":)" + std::to_string(i % 3 == 0 ? 5 : 100 - i) + "}");
  // Every third document of the 60 has number 5, which makes 20. The others get 100 - i, from 99
  // down to 41, so none of them is 5 by accident.
  std::vector<fs::path> fives_as_listed;
  // The order of a directory iterator is unspecified, so the expected order is taken from a pass
  // over the unchanged folder and not from the file names.
  for (const auto& entry : fs::directory_iterator(data()))
    if (read_text(entry.path()) == R"({"index":5})") fives_as_listed.push_back(entry.path());

  std::vector<fs::path> fives;
  for (const auto& entry : archive::list_battle_logs(dir))
    if (entry.index == 5) fives.push_back(entry.path);
  EXPECT_EQ(fives.size(), 20u);
  EXPECT_EQ(fives, fives_as_listed);
}

TEST_F(ArchiveTest, EntryFields) {
  // Each field is read on its own, and a bad one becomes empty without spoiling the others. The
  // alias is trimmed, and one of only blanks counts as none. Mode and format are matched by case,
  // so "Rank" gives nothing while "rank" does.
  const struct {
    const char* document;
    ArchiveEntry expected;  // path filled in below
  } cases[] = {
      {R"({"index":1,"alias":"  첫 판  ","mode":"rank","format":"double","result":"draw"})",
       {{}, ResultKind::Draw, "첫 판", BattleMode::Rank, BattleFormat::Double, 1}},
      {R"({"index":2,"alias":" \t ","mode":"Rank","format":"Single","result":7})",
       {{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2}},
      {R"({"index":3,"alias":5,"mode":"casual","format":"single","result":"아무 말"})",
       {{}, std::nullopt, std::nullopt, BattleMode::Casual, BattleFormat::Single, 3}},
  };
  for (const auto& c : cases) {
    const fs::path path = put("entry.json", c.document);
    ArchiveEntry expected = c.expected;
    // The path is part of the comparison, and it is known only once the document has been written.
    expected.path = path;
    EXPECT_EQ(archive::read_entry(path), expected) << c.document;
  }
  // A file that cannot be read gives no entry, the same answer listing needs in order to skip it.
  EXPECT_EQ(archive::read_entry(data() / "absent.json"), std::nullopt);
}

TEST_F(ArchiveTest, MissingFolderIsCreatedAndListsNothing) {
  // This removes the parent as well, so listing has to create both levels.
  fs::remove_all(dir);
  EXPECT_TRUE(archive::list_battle_logs(dir).empty());
  EXPECT_TRUE(fs::is_directory(data()));
}

TEST_F(ArchiveTest, OldDocumentsAreMovedBeforeListing) {
  // The document is put beside the data folder, not in it. Listing must move it first, and the
  // entry must carry the new path, or opening it later would fail.
  write_text(dir / "battle_0002.json", R"({"index":2})");
  const auto entries = archive::list_battle_logs(dir);
  ASSERT_EQ(indexes(entries), std::vector<std::uint32_t>{2});
  EXPECT_EQ(entries[0].path, data() / "battle_0002.json");
}

TEST_F(ArchiveTest, UnusableFolderIsReportedAndListsNothing) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A plain file under the folder's name makes creating the directory fail. Listing then returns
  // nothing and writes one line to stderr instead of throwing.
  write_text(dir / "data", "a file in the way");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(archive::list_battle_logs(dir).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "배틀로그 폴더를 못 열었습니다: 배틀로그 디렉터리 생성 실패: " + data().string() + "\n");
}

// Text from the document wins over the default wording, and a null or absent text falls back to
// it. Without a win or a loss both fields stay empty, even when a text is there: a draw loads as
// no result, although read_entry reports it as Draw.
TEST_F(ArchiveTest, LoadsResultsAsTheWindowShowsThem) {
  const struct {
    const char* keys;
    std::optional<ResultKind> result;
    std::optional<std::string> result_text;
  } cases[] = {
      {R"("result":"win","result_text":null)", ResultKind::Win, "이겼다"},
      {R"("result":"win","result_text":"승부에서 이겼다!")", ResultKind::Win, "승부에서 이겼다!"},
      {R"("result":"loss")", ResultKind::Loss, "졌다"},
      {R"("result":"draw","result_text":"무승부")", std::nullopt, std::nullopt},
      {R"("result":null,"result_text":"이겼다")", std::nullopt, std::nullopt},
      {R"("result_text":"이겼다")", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The keys are spliced into an otherwise minimal object, so each case differs only in its
    // result keys.
    const fs::path path = put("battle_0001.json", std::string(R"({"index":1,)") + c.keys + "}");
    const auto slot = archive::load_battle(path);
    ASSERT_TRUE(slot.ok()) << c.keys;
    EXPECT_EQ(slot->result, c.result) << c.keys;
    EXPECT_EQ(slot->result_text, c.result_text) << c.keys;
  }
}

// The missing "my_selection" costs only the party; all other fields must still be filled in.
TEST_F(ArchiveTest, LoadKeepsWhatReadsWhenPartiesDoNot) {
  const fs::path path = put("battle_0005.json", R"({
    "index": 5, "samples": 3, "match_score": 1, "mode": "casual", "format": "double", "alias": " 연습 ",
    "my_party": [{"name":"피카츄","sprite":"0025.png","score":0.9}], "opp_party": [],
    "events": [{"pts":12.5,"kind":"message","text":"가나다라!"},{"pts":13,"kind":"result"},
               {"pts":14,"kind":"proc","side":"my","action":"item","what":"먹다남은음식","who":"피카츄"}],
    "opp_selection": ["리자몽", 3, "거북왕"]})");
  const auto slot = archive::load_battle(path);
  ASSERT_TRUE(slot.ok()) << slot.error().whole_chain();
  EXPECT_FALSE(slot->party.has_value());  // no "my_selection"
  EXPECT_EQ(slot->index, 5u);
  EXPECT_EQ(slot->samples, 3u);
  EXPECT_EQ(slot->match_score, 1.0);
  EXPECT_EQ(slot->mode, BattleMode::Casual);
  EXPECT_EQ(slot->format, BattleFormat::Double);
  EXPECT_EQ(slot->alias, "연습");
  // Three events give two rows, because the "result" event makes none. The "proc" event is
  // therefore at position 1, with its text built from who and what.
  ASSERT_EQ(slot->events.size(), 2u);
  EXPECT_EQ(slot->events[1].text, "피카츄의 먹다남은음식");
  // The start is the time of the first event in the document.
  EXPECT_EQ(slot->events_start, 12.5);
  // The number 3 is not a string and is dropped, while the names around it keep their order.
  EXPECT_EQ(slot->opp_selection, (std::vector<std::string>{"리자몽", "거북왕"}));
  EXPECT_TRUE(slot->final);
}

// A key of the wrong type counts as absent: numbers fall back to 0, lists to empty and optional
// values to none. The negative index also becomes 0 here, whereas listing skips such a document.
TEST_F(ArchiveTest, LoadWithKeysOfTheWrongTypeStillSucceeds) {
  const fs::path path = put("odd.json", R"({"index":-2,"samples":"3","match_score":"high","events":{},
                                            "opp_selection":"리자몽","my_party":[],"opp_party":[],"my_selection":[]})");
  const auto slot = archive::load_battle(path);
  ASSERT_TRUE(slot.ok());
  EXPECT_EQ(slot->index, 0u);
  EXPECT_EQ(slot->samples, 0u);
  EXPECT_FALSE(slot->match_score.has_value());
  EXPECT_TRUE(slot->events.empty());
  EXPECT_FALSE(slot->events_start.has_value());
  EXPECT_TRUE(slot->opp_selection.empty());
  // Three empty party lists are a valid, empty party, unlike the missing list that leaves the
  // party without a value.
  EXPECT_EQ(slot->party, PartyResult{});
}

TEST_F(ArchiveTest, LoadHasNoRowCap) {
  Json events = Json::array();
  for (int i = 0; i < 800; ++i) events.push_back(Json{{"pts", i}, {"kind", "message"}, {"text", std::to_string(i)}});
  const fs::path path = put("long.json", Json{{"index", 1}, {"events", events}}.dump());
  const auto slot = archive::load_battle(path);
  ASSERT_TRUE(slot.ok());
  EXPECT_EQ(slot->events.size(), 800u);
  // The first event is at 0, which must stay a real start time and not be taken for none.
  EXPECT_EQ(slot->events_start, 0.0);
}

// Two equal hit point events make one row, since the second changes nothing. The file is loaded
// twice, and both loads must give the same row with the same flag; anything remembered from the
// first load would alter the second.
TEST_F(ArchiveTest, HitPointRowsOfALoadedBattleStartFresh) {
  const std::string hp = R"({"pts":1,"kind":"hp","opp":[{"slot":1,"name":"피카츄","percent":100}],"my":[]})";
  const fs::path path = put("hp.json", R"({"index":1,"events":[)" + hp + "," + hp + "]}");
  for (int load = 0; load < 2; ++load) {
    const auto slot = archive::load_battle(path);
    ASSERT_TRUE(slot.ok());
    ASSERT_EQ(slot->events.size(), 1u);
    EXPECT_EQ(slot->events[0].hp, (std::vector<HpChange>{{"피카츄 100%", true}}));
  }
}

TEST_F(ArchiveTest, LoadReportsUnreadableFiles) {
  const auto missing = archive::load_battle(data() / "absent.json");
  ASSERT_FALSE(missing.ok());
  // A Korean message for the user first, the system's or the reader's words below it.
  EXPECT_EQ(missing.error().whole_chain(), "배틀 문서를 못 읽었습니다: No such file or directory");

  const auto broken = archive::load_battle(put("broken.json", R"({"index":)"));
  ASSERT_FALSE(broken.ok());
  // Exactly two messages: the user's text outermost and the JSON reader's below it. Only the word
  // "parse" is looked for in the second, as its full wording belongs to the library.
  ASSERT_EQ(broken.error().messages().size(), 2u);
  EXPECT_EQ(broken.error().outermost(), "배틀 문서가 JSON으로 읽히지 않습니다");
  EXPECT_NE(broken.error().messages()[1].find("parse"), std::string::npos) << broken.error().whole_chain();
}

// Follows a battle through its whole life: a sample, the finish, then events and a result added to
// the finished battle by its number 1. The loaded slot must agree with what the log itself holds.
TEST_F(ArchiveTest, LoadsWhatTheBattleLogWrote) {
  Pokedex dex;
  dex.names = {{25, "피카츄"}, {6, "리자몽"}};
  auto log = BattleLog::create(dir, "device:1", 5.0, 5, dex);
  ASSERT_TRUE(log.ok());
  PartyResult reading;
  reading.my_party = {PokemonEntry{"0025.png", "", 0.9, {{"0025.png", "", 0.9}, {"0006.png", "", 0.3}}}};
  reading.opp_party = {PokemonEntry{"0006_01.png", "", 0.8, {}}};
  reading.my_selection = {{1, 1, "0025.png", ""}};
  log->set_line_sink([](LineKind, std::string_view) {});  // its lines are not what is tested here
  ASSERT_TRUE(log->add_sample(4.0, BattleMode::Rank, BattleFormat::Double, "paddle", reading).ok());
  ASSERT_TRUE(log->finish().ok());
  ASSERT_TRUE(log->append_events(1, {Json{{"pts", 20.0}, {"kind", "message"}, {"text", "가라 피카츄!"}}}).ok());
  ASSERT_TRUE(log->set_result(1, ResultKind::Loss, "승부에서 졌다...", 99.0).ok());

  const auto slot = archive::load_battle(battle_log::json_path(dir, 1));
  ASSERT_TRUE(slot.ok()) << slot.error().whole_chain();
  ASSERT_TRUE(log->finished().has_value());
  // Compared with the log's own finished battle and not with literals, so anything lost or rounded
  // in writing or reading shows up here.
  EXPECT_EQ(slot->party, log->finished()->party);
  EXPECT_EQ(slot->match_score, log->finished()->match_score);
  EXPECT_EQ(slot->format, BattleFormat::Double);
  EXPECT_EQ(slot->mode, BattleMode::Rank);
  EXPECT_EQ(slot->result, ResultKind::Loss);
  EXPECT_EQ(slot->result_text, "승부에서 졌다...");
  ASSERT_EQ(slot->events.size(), 1u);
  EXPECT_EQ(slot->events[0].text, "가라 피카츄!");
}

// A hand-made file nested far deeper than any battle document is a broken file like any other:
// it must not take the window down with it.
TEST_F(ArchiveTest, DeeplyNestedDocumentIsRefusedNotFollowed) {
  // The brackets balance, so the text is well-formed JSON and only its depth can be the reason for
  // refusing it. A reader that recurses once per level could run out of stack on 200000 of them.
  const std::string nested = std::string(200000, '[') + std::string(200000, ']');
  const std::string text = R"({"index":1,"my_party":)" + nested + R"(,"opp_party":[],"my_selection":[]})";
  const fs::path deep = put("deep.json", text);
  put("fine.json", R"({"index":2})");

  // The deep document is skipped like any broken one, and its neighbour is still listed.
  EXPECT_EQ(indexes(archive::list_battle_logs(dir)), std::vector<std::uint32_t>{2});
  const auto loaded = archive::load_battle(deep);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().outermost(), "배틀 문서가 JSON으로 읽히지 않습니다");
  // Renaming reads the document as well, so it needs the same limit, and a refusal must leave the
  // bytes untouched.
  EXPECT_FALSE(archive::set_battle_alias(deep, "이름").ok());
  EXPECT_EQ(read_text(deep), text);

  // Nesting as deep as a battle document ever goes still reads.
  const fs::path usual = put("usual.json", R"({"index":3,"events":[{"kind":"hp","opp":[{"slot":1}]}],
      "my_party":[{"name":"a","score":1,"candidates":[{"name":"b","score":0.5}]}],"opp_party":[],"my_selection":[]})");
  const auto slot = archive::load_battle(usual);
  ASSERT_TRUE(slot.ok()) << slot.error().whole_chain();
  EXPECT_TRUE(slot->party.has_value());
}

// A document larger than any battle gives a clear error without being read.
TEST_F(ArchiveTest, OversizedDocumentIsRefusedWithAClearError) {
  const fs::path big = put("battle_0001.json", R"({"index":1})");
  fs::resize_file(big, archive::kMaxDocumentBytes + 1);  // sparse: nothing is written
  const auto loaded = archive::load_battle(big);
  ASSERT_FALSE(loaded.ok());
  // The added bytes are zeros, which would also fail as JSON. Checking for this text shows that
  // the size was the reason, not a parse error.
  EXPECT_EQ(loaded.error().outermost(), "배틀 문서가 너무 큽니다");
  EXPECT_TRUE(archive::list_battle_logs(dir).empty());
}

// With a cache, a document whose size and time are unchanged is not read again; a changed one is.
TEST_F(ArchiveTest, CachedListingReadsOnlyChangedDocuments) {
  const fs::path one = put("battle_0001.json", R"({"index":1,"alias":"a"})");
  put("battle_0002.json", R"({"index":2})");
  archive::ListingCache cache;
  ASSERT_EQ(indexes(archive::list_battle_logs(dir, &cache)), (std::vector<std::uint32_t>{1, 2}));

  // Same size and time, other bytes: the cached entry stands, so the file was not read.
  const auto time = fs::last_write_time(one);
  write_text(one, R"({"index":7,"alias":"b"})");
  // Writing moved the time forward, so it is put back. Both texts have the same length, which
  // leaves nothing but the content to tell them apart.
  fs::last_write_time(one, time);
  EXPECT_EQ(indexes(archive::list_battle_logs(dir, &cache)), (std::vector<std::uint32_t>{1, 2}));

  fs::last_write_time(one, time + std::chrono::seconds(1));
  // The changed document is read again and sorted by its new number, so 7 now follows 2.
  EXPECT_EQ(indexes(archive::list_battle_logs(dir, &cache)), (std::vector<std::uint32_t>{2, 7}));
  fs::remove(one);
  // A cached entry must not keep a deleted document in the list.
  EXPECT_EQ(indexes(archive::list_battle_logs(dir, &cache)), (std::vector<std::uint32_t>{2}));
}

// A summary lost to a crash between the two writes, or older than its document, is written
// again from the document when the archive is listed; a current one is left alone.
TEST_F(ArchiveTest, ListingWritesMissingOrOlderSummariesFromTheirDocuments) {
  const std::string document = R"({"index":3,"result":"win","result_text":"이겼다","my_party":[],"opp_party":[],"events":[]})";
  put("battle_0003.json", document);
  put("battle_0004.json", R"({"index":4,"my_party":[],"opp_party":[]})");
  put("battle_0005.json", R"({"index":5,"my_party":[],"opp_party":[]})");
  put("copy.json", R"({"index":6})");
  write_text(dir / "battle_0004.txt", "old summary");
  // The five seconds make the order of the two times certain, whatever the resolution of the file
  // system's clock.
  fs::last_write_time(dir / "battle_0004.txt", fs::last_write_time(data() / "battle_0004.json") - std::chrono::seconds(5));
  write_text(dir / "battle_0005.txt", "current summary");
  fs::last_write_time(dir / "battle_0005.txt", fs::last_write_time(data() / "battle_0005.json") + std::chrono::seconds(5));

  // Called only for its side effect on the summaries, so the entries are ignored.
  archive::list_battle_logs(dir);
  EXPECT_EQ(read_text(dir / "battle_0003.txt"), battle_log::summary_text(Json::parse(document)));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(read_text(dir / "battle_0004.txt").rfind("배틀 0004\n", 0), 0u);
  EXPECT_EQ(read_text(dir / "battle_0005.txt"), "current summary");
  // A document without a battle file name gets no summary, neither under its own name nor under
  // its number 6.
  EXPECT_FALSE(fs::exists(dir / "copy.txt"));
  EXPECT_FALSE(fs::exists(dir / "battle_0006.txt"));
}

TEST_F(ArchiveTest, AliasIsAddedReplacedAndRemovedInPlace) {
  const fs::path path = put("battle_0001.json", R"({"index":1,"result":null,"events":[]})");
  ASSERT_TRUE(archive::set_battle_alias(path, "  새 이름 ").ok());
  // The document is written back with an indent of two, its keys in their old order, the trimmed
  // alias at the end and Korean text unescaped.
  EXPECT_EQ(read_text(path), "{\n  \"index\": 1,\n  \"result\": null,\n  \"events\": [],\n  \"alias\": \"새 이름\"\n}");

  write_text(path, R"({"index":1,"alias":"old","events":[],"opp_selection":["리자몽"]})");
  ASSERT_TRUE(archive::set_battle_alias(path, "다른 이름").ok());
  // Replacing an alias keeps its place as the second key.
  EXPECT_EQ(keys_of(Json::parse(read_text(path))),
            (std::vector<std::string>{"index", "alias", "events", "opp_selection"}));
  EXPECT_EQ(Json::parse(read_text(path))["alias"], "다른 이름");

  ASSERT_TRUE(archive::set_battle_alias(path, " \t").ok());
  // Removal moves the last key into the gap: index, alias, events, opp_selection becomes index,
  // opp_selection, events.
  EXPECT_EQ(keys_of(Json::parse(read_text(path))), (std::vector<std::string>{"index", "opp_selection", "events"}));

  ASSERT_TRUE(archive::set_battle_alias(path, "").ok());  // nothing to remove: keys stay as they are
  EXPECT_EQ(keys_of(Json::parse(read_text(path))), (std::vector<std::string>{"index", "opp_selection", "events"}));

  write_text(path, R"({"index":1,"alias":"last"})");
  ASSERT_TRUE(archive::set_battle_alias(path, "").ok());
  // When the alias is itself the last key, nothing has to move.
  EXPECT_EQ(read_text(path), "{\n  \"index\": 1\n}");
  // After all the rewrites the folder holds only the document, so no temporary file may be left in
  // it.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(data()), {}), std::vector<fs::path>{path});
}

TEST_F(ArchiveTest, AliasFailuresLeaveTheFileAlone) {
  const fs::path array = put("array.json", R"([{"index":1}])");
  const auto refused = archive::set_battle_alias(array, "이름");
  ASSERT_FALSE(refused.ok());
  // The array is valid JSON, so there is no deeper cause and the chain is this one message.
  EXPECT_EQ(refused.error().whole_chain(), "배틀 문서가 객체가 아닙니다");
  EXPECT_EQ(read_text(array), R"([{"index":1}])");

  const fs::path broken = put("broken.json", R"({"index":1,)");
  EXPECT_FALSE(archive::set_battle_alias(broken, "이름").ok());
  EXPECT_EQ(read_text(broken), R"({"index":1,)");
  EXPECT_FALSE(archive::set_battle_alias(data() / "absent.json", "이름").ok());
  // A failed rename must not create the document it could not find.
  EXPECT_FALSE(fs::exists(data() / "absent.json"));
}

// The worker rewrites the current document while the window lists the archive: every listing
// must see the battle once it exists, and every document it lists must load.
TEST_F(ArchiveTest, ListingWhileTheLogWritesSeesOnlyWholeDocuments) {
  Pokedex dex;
  dex.names = {{25, "피카츄"}};
  auto log = BattleLog::create(dir, "device:0", 5.0, 5, dex);
  ASSERT_TRUE(log.ok());
  PartyResult reading;
  for (int i = 0; i < 6; ++i) {
    reading.my_party.push_back(PokemonEntry{"0025.png", "", 0.9, {{"0025.png", "", 0.9}}});
    reading.opp_party.push_back(PokemonEntry{"0025.png", "", 0.8, {{"0025.png", "", 0.8}}});
  }

  // These three are all that the two threads share besides the folder. The reader only counts
  // failures, and the main thread checks them after the join.
  std::atomic<bool> writing{true};
  std::atomic<int> listings{0};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    // The first listings may rightly be empty, so an empty one counts as a failure only after the
    // battle has been listed once.
    bool seen = false;
    // Runs until the writer is done and at least ten listings were made, so a fast writer cannot
    // end the test before the reader has done any work.
    while (writing.load() || listings.load() < 10) {
      const auto entries = archive::list_battle_logs(dir);
      listings.fetch_add(1);
      if (seen && entries.empty()) failures.fetch_add(1);  // a half-written document was skipped
      for (const auto& entry : entries) {
        seen = true;
        if (!archive::load_battle(entry.path).ok()) failures.fetch_add(1);
      }
    }
  });

  // EXPECT, not ASSERT, while the reader runs: leaving early would destroy a joinable thread.
  log->set_line_sink([](LineKind, std::string_view) {});  // its lines are not what is tested here
  EXPECT_TRUE(log->add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading).ok());
  EXPECT_TRUE(log->finish().ok());
  // Every batch makes the document longer, so the reader meets it at many different sizes.
  for (int batch = 0; batch < 40; ++batch) {
    std::vector<Json> events;
    for (int i = 0; i < 25; ++i)
      events.push_back(Json{{"pts", batch + i * 0.01}, {"kind", "message"}, {"text", "상대 피카츄의 10만볼트!"}});
    EXPECT_TRUE(log->append_events(1, std::move(events)).ok());
  }
  // Must come before the join, because the reader's loop does not end while this is true.
  writing.store(false);
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(listings.load(), 10);
  const auto slot = archive::load_battle(battle_log::json_path(dir, 1));
  ASSERT_TRUE(slot.ok());
  // 40 batches of 25 events, none lost while the reader was at work.
  EXPECT_EQ(slot->events.size(), 1000u);
}

}  // namespace
