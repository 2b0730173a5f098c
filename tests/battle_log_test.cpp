/*
 * Checks how party readings are merged into one battle record and how that record is kept on disk.
 * The aggregation tests build readings by hand, run them through one helper with a five-name dex,
 * and compare the votes, scores and picks. The fixture tests drive a log through its life: a
 * sample opens a battle, a long enough gap or an explicit finish closes it, and later events,
 * results and edits rewrite the current JSON document and its text summary. They mostly read the
 * outcome back from files in a folder of their own, while console lines collect in two strings.
 * The last group passes literal JSON straight to the path and summary functions, without a log.
 */
#include "battle_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

// Keys are dex numbers, so "0025.png" and "0025_01.png" both resolve to entry 25. Numbers used
// below but absent here, such as 27, 150 and 999, exercise the fallback of keeping the file name
// as the display name.
Pokedex small_pokedex() {
  Pokedex dex;
  dex.names = {{25, "피카츄"}, {26, "라이츄"}, {6, "리자몽"}, {3, "이상해꽃"}, {9, "거북왕"}};
  return dex;
}

// The sprite stays empty and the file name goes into `name`, which is the state of a raw reading.
// Aggregation or fill_sprite later moves the file name into `sprite` and puts the dex name in its
// place.
PokemonEntry entry(std::string name, double score, std::vector<Candidate> candidates = {}) {
  return PokemonEntry{std::move(name), "", score, std::move(candidates)};
}

// A reading whose every own and opponent slot reads `name` at `score`.
PartyResult uniform(const std::string& name, double score, std::size_t size = 6) {
  PartyResult party;
  // With the same score in every slot, the mean over the slots is that score too, so a test can
  // set a sample's overall quality with one number.
  for (std::size_t i = 0; i < size; ++i) {
    party.my_party.push_back(entry(name, score, {{name, "", score}}));
    party.opp_party.push_back(entry(name, score, {{name, "", score}}));
  }
  return party;
}

AggregatedParty aggregate(const std::vector<PartyResult>& samples) {
  auto result = battle_log::aggregate_samples(samples, small_pokedex());
  // ADD_FAILURE records the error without returning, which a helper with a return value needs,
  // since the ASSERT macros only work in void functions. The empty party returned afterwards makes
  // the caller's size checks or at(0) fail instead of reading a missing value.
  if (!result) ADD_FAILURE() << result.error().whole_chain();
  return result ? *result : AggregatedParty{};
}

// ---- Aggregation ---------------------------------------------------------------------------

TEST(Aggregation, SingleSampleKeepsItsSlotsAndRegroupsCandidates) {
  PartyResult sample;
  sample.my_party = {
      entry("0025.png", 0.9,
            {{"0025.png", "", 0.9}, {"0026_01.png", "", 0.5}, {"0026.png", "", 0.6}, {"0027.png", "", 0.7},
             {"0028.png", "", 0.3}, {"0029.png", "", 0.2}, {"0030.png", "", 0.1}}),
      entry("0006.png", 0.8),
  };
  sample.opp_party = {entry("0009_01.png", 0.7)};
  sample.my_selection = {{1, 2, "0006.png", ""}, {2, 1, "0025.png", ""}};

  const AggregatedParty result = aggregate({sample});
  ASSERT_EQ(result.party.my_party.size(), 2u);
  const PokemonEntry& first = result.party.my_party[0];
  EXPECT_EQ(first.name, "피카츄");
  EXPECT_EQ(first.sprite, "0025.png");
  EXPECT_DOUBLE_EQ(first.score, 0.9);
  // Seven candidates become five. 0026_01.png at 0.5 and 0026.png at 0.6 share dex key 26 and
  // merge into the better form at 0.6, which leaves six keys. They are sorted by falling score and
  // the sixth, 0030.png at 0.1, is cut. Keys missing from the dex show their file name as the
  // name.
  const std::vector<Candidate> expected = {
      {"피카츄", "0025.png", 0.9},
      {"0027.png", "0027.png", 0.7},
      {"라이츄", "0026.png", 0.6},
      {"0028.png", "0028.png", 0.3},
      {"0029.png", "0029.png", 0.2},
  };
  EXPECT_EQ(first.candidates, expected);
  EXPECT_EQ(result.party.my_party[1], (PokemonEntry{"리자몽", "0006.png", 0.8, {}}));
  EXPECT_EQ(result.party.opp_party, (std::vector<PokemonEntry>{{"거북왕", "0009_01.png", 0.7, {}}}));
  const std::vector<SelectionEntry> picks = {{1, 2, "리자몽", "0006.png"}, {2, 1, "피카츄", "0025.png"}};
  EXPECT_EQ(result.party.my_selection, picks);
  // The match score is the mean over the filled slots of both parties, here three: (0.9 + 0.8 +
  // 0.7) / 3 = 0.8.
  EXPECT_DOUBLE_EQ(result.match_score, (0.9 + 0.8 + 0.7) / 3);
}

TEST(Aggregation, QualityBandDropsClearlyWorseSamples) {
  // The gaps to the best sample are 0.07 and 0.09, one on each side of the 0.08 band. In the first
  // case the slot score is the mean of both samples, 0.865; in the second the better sample stands
  // alone.
  const struct {
    double second_quality;
    double expected_score;
  } cases[] = {
      {0.83, (0.90 + 0.83) / 2},  // within 0.08 of the best: both vote
      {0.81, 0.90},               // more than 0.08 below: left out
  };
  for (const auto& c : cases) {
    const AggregatedParty result = aggregate({uniform("0025.png", 0.90), uniform("0025.png", c.second_quality)});
    ASSERT_EQ(result.party.my_party.size(), 6u);
    EXPECT_DOUBLE_EQ(result.party.opp_party[3].score, c.expected_score) << c.second_quality;
    EXPECT_DOUBLE_EQ(result.match_score, c.expected_score) << c.second_quality;
  }
}

TEST(Aggregation, NotANumberSamplesNeverVote) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN compares false with every number, so as the first sample it could stick as the best
  // quality if it were not sorted out. The valid reading has to win although its 0.5 is low and it
  // comes second.
  const AggregatedParty result = aggregate({uniform("0006.png", nan), uniform("0025.png", 0.5)});
  ASSERT_FALSE(result.party.my_party.empty());
  EXPECT_EQ(result.party.my_party[0].name, "피카츄");

  // Having samples that are all NaN ends the same way as having no samples: an error, not an empty
  // party.
  for (const auto& samples : {std::vector<PartyResult>{uniform("0025.png", nan), uniform("0006.png", nan)},
                              std::vector<PartyResult>{}}) {
    const auto failed = battle_log::aggregate_samples(samples, small_pokedex());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().whole_chain(), "샘플이 없는 배틀");
  }
}

TEST(Aggregation, SlotVotesByDexKeyAndNamesTheCommonestForm) {
  std::vector<PartyResult> samples;
  // All three names share dex key 26, so the slot gets three votes for one species. The form is
  // then chosen within that key, where 0026_01.png leads two to one.
  for (const char* name : {"0026.png", "0026_01.png", "0026_01.png"}) {
    PartyResult sample;
    sample.my_party = {entry(name, 0.8)};
    samples.push_back(sample);
  }
  const AggregatedParty result = aggregate(samples);
  ASSERT_EQ(result.party.my_party.size(), 1u);
  EXPECT_EQ(result.party.my_party[0].name, "라이츄");
  EXPECT_EQ(result.party.my_party[0].sprite, "0026_01.png");
}

TEST(Aggregation, EqualVotesGoToTheStrongerKey) {
  // One vote each: pikachu gathers 0.8 from its own entry and 0.75 from a candidate of the other
  // sample, raichu only 0.7, whichever sample comes first.
  PartyResult pikachu_sample;
  pikachu_sample.opp_party = {entry("0025.png", 0.8, {{"0025.png", "", 0.8}})};
  PartyResult raichu_sample;
  raichu_sample.opp_party = {entry("0026.png", 0.7, {{"0026.png", "", 0.7}, {"0025_01.png", "", 0.75}})};
  // The votes are tied at one each, so the summed scores decide: 0.8 + 0.75 = 1.55 for key 25
  // against 0.7 for key 26. Both sample orders are tried, because a tie settled by arrival would
  // pass one of them by luck.
  EXPECT_EQ(aggregate({pikachu_sample, raichu_sample}).party.opp_party.at(0).name, "피카츄");
  EXPECT_EQ(aggregate({raichu_sample, pikachu_sample}).party.opp_party.at(0).name, "피카츄");

  // An entry adds its key's best form once: 0.8, not 0.8 + 0.7, so raichu's 0.9 is stronger.
  PartyResult two_forms;
  two_forms.opp_party = {entry("0025.png", 0.8, {{"0025.png", "", 0.8}, {"0025_01.png", "", 0.7}})};
  PartyResult strong_raichu;
  strong_raichu.opp_party = {entry("0026.png", 0.9, {{"0026.png", "", 0.9}})};
  // Adding both forms would give pikachu 1.5 and the win over 0.9, so this result tells the two
  // ways of counting apart.
  EXPECT_EQ(aggregate({two_forms, strong_raichu}).party.opp_party.at(0).name, "라이츄");
  EXPECT_EQ(aggregate({strong_raichu, two_forms}).party.opp_party.at(0).name, "라이츄");
}

TEST(Aggregation, CandidatesAreMeanedOverSamples) {
  PartyResult a;
  a.my_party = {entry("0025.png", 0.8, {{"0025.png", "", 0.8}, {"0026.png", "", 0.2}})};
  PartyResult b;
  b.my_party = {entry("0025.png", 0.8, {{"0025.png", "", 0.6}, {"0006.png", "", 0.5}})};
  const AggregatedParty result = aggregate({a, b});
  const auto& candidates = result.party.my_party.at(0).candidates;
  // 0025.png is in both samples and averages (0.8 + 0.6) / 2 = 0.7. The other two appear in one
  // sample each, so only their rank is checked: 0.5 comes before 0.2 whether the mean is taken
  // over one sample or two.
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].sprite, "0025.png");
  EXPECT_DOUBLE_EQ(candidates[0].score, 0.7);
  EXPECT_EQ(candidates[1].sprite, "0006.png");
  EXPECT_EQ(candidates[2].sprite, "0026.png");
}

TEST(Aggregation, LongerPartyKeepsItsLastPosition) {
  PartyResult six = uniform("0025.png", 0.8, 6);
  PartyResult five = uniform("0025.png", 0.8, 5);
  // Position six has a reading in only one of the two samples, and the shorter one comes first.
  // The merged party still takes the longest length, so a slot is not lost when one sample missed
  // it.
  const AggregatedParty result = aggregate({five, six});
  EXPECT_EQ(result.party.opp_party.size(), 6u);
  EXPECT_EQ(result.party.my_party.size(), 6u);
}

// Builds one sample per inner list. The parties are identical, with six slots of equal quality, so
// no sample falls out of the quality band and slots 1 to 6 are all valid targets for a pick.
std::vector<PartyResult> with_selections(const std::vector<std::vector<SelectionEntry>>& selections) {
  std::vector<PartyResult> samples;
  for (const auto& selection : selections) {
    PartyResult sample = uniform("0025.png", 0.8, 6);
    sample.my_selection = selection;
    samples.push_back(sample);
  }
  return samples;
}

// Reduces the picks to their numbers, so the cases below can leave names and sprites out. The
// sequence is kept and therefore compared as well.
std::vector<std::pair<std::uint32_t, std::uint32_t>> orders_and_slots(const AggregatedParty& result) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const auto& pick : result.party.my_selection) pairs.emplace_back(pick.order, pick.slot);
  return pairs;
}

TEST(Aggregation, SelectionVotesPerSlot) {
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // Each slot first votes for its own order, then slots that claim the same order compete. In the
  // second case slot 2 has order 1 twice and slot 3 has it three times, so slot 3 keeps it. Slot 2
  // does not fall back to its single vote for order 2. Slots count from 1, so 0 and 7 are both
  // outside a party of six.
  const struct {
    const char* what;
    std::vector<std::vector<SelectionEntry>> selections;
    Pairs expected;
  } cases[] = {
      {"slot 3 votes order 1 twice and order 2 once",
       {{{1, 3, "", ""}, {2, 5, "", ""}}, {{1, 3, "", ""}, {2, 5, "", ""}}, {{2, 3, "", ""}}},
       {{1, 3}, {2, 5}}},
      {"the slot with more votes keeps the order; the other gets none",
       {{{1, 2, "", ""}, {1, 3, "", ""}}, {{1, 2, "", ""}, {1, 3, "", ""}}, {{2, 2, "", ""}, {1, 3, "", ""}}},
       {{1, 3}}},
      {"equal votes for one order: the lower slot keeps it",
       {{{1, 4, "", ""}, {1, 2, "", ""}}},
       {{1, 2}}},
      {"a slot outside the party is dropped", {{{1, 7, "", ""}, {2, 6, "", ""}, {3, 0, "", ""}}}, {{2, 6}}},
  };
  for (const auto& c : cases) EXPECT_EQ(orders_and_slots(aggregate(with_selections(c.selections))), c.expected) << c.what;
}

TEST(Aggregation, SelectionSlotBeyondAShortPartyIsDropped) {
  // The limit is the size of the merged party, not a fixed six. Slot 6 is dropped here, and the
  // remaining pick keeps order 2 instead of moving up to 1.
  PartyResult sample = uniform("0025.png", 0.8, 5);
  sample.my_selection = {{1, 6, "0025.png", ""}, {2, 5, "0025.png", ""}};
  const AggregatedParty result = aggregate({sample});
  EXPECT_EQ(result.party.my_selection, (std::vector<SelectionEntry>{{2, 5, "피카츄", "0025.png"}}));
}

TEST(PartyNaming, LimitSelectionKeepsPicksUpToTheMaximum) {
  PartyResult party;
  // The picks are already sorted by order and numbered without gaps, so a limit of 3 removes
  // exactly the fourth.
  party.my_selection = {{1, 1, "a", ""}, {2, 2, "b", ""}, {3, 3, "c", ""}, {4, 4, "d", ""}};
  party.limit_selection(3);
  EXPECT_EQ(party.my_selection, (std::vector<SelectionEntry>{{1, 1, "a", ""}, {2, 2, "b", ""}, {3, 3, "c", ""}}));
}

TEST(PartyNaming, FillSprite) {
  const Pokedex dex = small_pokedex();
  // With an empty sprite, the name is taken as a file name: it moves into `sprite`, and the name
  // becomes the dex name if its number is known. "0025_01.png" finds 25 despite the form suffix,
  // while 0999 and "x.png" find nothing and keep the file name. With a sprite already set, the
  // name is left alone, even where the dex would offer another one.
  const struct {
    std::string name, sprite, expected_name, expected_sprite;
  } cases[] = {
      {"0025_01.png", "", "피카츄", "0025_01.png"},
      {"0999.png", "", "0999.png", "0999.png"},
      {"x.png", "", "x.png", "x.png"},
      {"피카츄", "0025.png", "피카츄", "0025.png"},
      {"anything", "0026.png", "anything", "0026.png"},
  };
  for (const auto& c : cases) {
    // fill_sprite changes its arguments in place, so it works on copies and the case table stays
    // usable for the messages.
    std::string name = c.name, sprite = c.sprite;
    battle_log::fill_sprite(name, sprite, dex);
    EXPECT_EQ(name, c.expected_name) << c.name;
    EXPECT_EQ(sprite, c.expected_sprite) << c.name;
    battle_log::fill_sprite(name, sprite, dex);  // a second application changes nothing
    EXPECT_EQ(name, c.expected_name) << c.name;
    EXPECT_EQ(sprite, c.expected_sprite) << c.name;
  }
}

TEST(PartyNaming, FillSpritesNamesEveryEntryCandidateAndPick) {
  PartyResult party;
  party.my_party = {entry("0025.png", 0.9, {{"0026.png", "", 0.5}})};
  party.opp_party = {entry("0006.png", 0.9, {{"0003.png", "", 0.5}})};
  party.my_selection = {{1, 1, "0025.png", ""}};
  // One call has to reach five places: entries and candidates of both parties, and the picks.
  // Scores, orders and slots pass through unchanged.
  party.fill_sprites(small_pokedex());
  EXPECT_EQ(party.my_party[0].candidates[0], (Candidate{"라이츄", "0026.png", 0.5}));
  EXPECT_EQ(party.opp_party[0].name, "리자몽");
  EXPECT_EQ(party.opp_party[0].candidates[0], (Candidate{"이상해꽃", "0003.png", 0.5}));
  EXPECT_EQ(party.my_selection[0], (SelectionEntry{1, 1, "피카츄", "0025.png"}));
}

// ---- Battle log and its files --------------------------------------------------------------

namespace fs = std::filesystem;

using test_files::read_text;
using test_files::write_text;

// Sorted because directory_iterator gives no fixed order. Subfolders are listed too, so "data"
// shows up in the results, and any stray temporary file would as well.
std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keys come out in the order the object stores them, which the tests on key order depend on.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// A reading with three own and three opponent slots and one pick.
PartyResult reading() {
  PartyResult party;
  party.my_party = {entry("0025.png", 0.9), entry("0006.png", 0.8), entry("0003.png", 0.7)};
  // Number 150 is not in the small dex, so this slot keeps "0150.png" as its name through the
  // document and the summary. The six scores add up to 3.9, which gives a match score of 0.65.
  party.opp_party = {entry("0009.png", 0.6), entry("0026.png", 0.5), entry("0150.png", 0.4)};
  party.my_selection = {{1, 2, "0006.png", ""}};
  return party;
}

// Gives each test an empty folder path and two strings that collect the log's output. The folder
// itself is not created here: creating a log does that, and tests that plant files beforehand
// create it themselves.
class BattleLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id together keep tests that run at the same time in separate processes
    // out of each other's folders.
    dir = fs::path(::testing::TempDir()) /
          ("vellumark_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    // Clears what a killed run with the same process id may have left, since old files would shift
    // the battle numbers.
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A log whose lines go to `progress` and `warnings`.
  BattleLog open_log() {
    // The 5.0 is the longest gap in seconds that a battle survives without a sample; the tests
    // around 15.0 and 15.01 depend on it. "device:0" is written to the document as its source.
    auto log = BattleLog::create(dir, "device:0", 5.0, 5, small_pokedex());
    if (!log) ADD_FAILURE() << log.error().whole_chain();
    // The sink is set after creation, so lines printed while the log is being created do not reach
    // these strings. It captures the fixture and not the log, so it stays valid when the log is
    // moved out below, and the fixture outlives the log held by the test body.
    log->set_line_sink([this](LineKind kind, std::string_view lines) {
      (kind == LineKind::Progress ? progress : warnings).append(lines);
    });
    return std::move(log).value();
  }

  // Parses the file on disk, not the copy the log holds in memory, so a check through this helper
  // also shows that the document was written.
  Json document(std::uint32_t index) const { return Json::parse(read_text(battle_log::json_path(dir, index))); }

  fs::path dir;
  std::string progress;
  std::string warnings;
};

// Events of this kind appear in the summary as a time and their text.
Json message(double pts, const std::string& text) { return Json{{"pts", pts}, {"kind", "message"}, {"text", text}}; }

TEST_F(BattleLogTest, GapOfExactlyTimeoutKeepsTheBattleOpen) {
  const struct {
    double second_pts;
    std::uint32_t expected_index;
    std::uint32_t expected_samples;
    bool first_written;
  } cases[] = {{15.0, 1, 2, false}, {15.01, 2, 1, true}};
  for (const auto& c : cases) {
    // Each case starts from an empty folder; otherwise the first case's files would push the
    // numbering past 1.
    fs::remove_all(dir);
    BattleLog log = open_log();
    progress.clear();
    ASSERT_TRUE(log.add_sample(10.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
    // The last sample was at 10.0. At 15.0 the gap is exactly 5.0 and the battle goes on with two
    // samples. At 15.01 it is over the limit, so this call first closes and writes battle 1, then
    // opens battle 2 with this sample as its first.
    ASSERT_TRUE(log.add_sample(c.second_pts, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
    EXPECT_EQ(log.index(), c.expected_index) << c.second_pts;
    EXPECT_EQ(log.sample_count(), c.expected_samples) << c.second_pts;
    EXPECT_EQ(fs::exists(battle_log::json_path(dir, 1)), c.first_written) << c.second_pts;
    EXPECT_DOUBLE_EQ(log.last_pts(), c.second_pts);
  }
}

TEST_F(BattleLogTest, TickClosesOnlyAfterTheGap) {
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.tick(100.0).ok());  // nothing open: nothing happens
  EXPECT_FALSE(log.document().has_value());
  ASSERT_TRUE(log.add_sample(10.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  // tick applies the same limit as a new sample: a gap of exactly 5.0 stays open, and 15.01 closes
  // the battle without any further sample.
  ASSERT_TRUE(log.tick(15.0).ok());
  EXPECT_TRUE(log.is_open());
  EXPECT_FALSE(fs::exists(battle_log::json_path(dir, 1)));
  ASSERT_TRUE(log.tick(15.01).ok());
  EXPECT_FALSE(log.is_open());
  EXPECT_TRUE(fs::exists(battle_log::json_path(dir, 1)));
  EXPECT_TRUE(fs::exists(battle_log::summary_path(dir, 1)));
  // The closed battle remains available in memory with its aggregated party, whose file names have
  // already become dex names.
  ASSERT_TRUE(log.finished().has_value());
  EXPECT_EQ(log.finished()->index, 1u);
  EXPECT_EQ(log.finished()->samples, 1u);
  EXPECT_EQ(log.finished()->party.my_party.at(0).name, "피카츄");
}

// A crash between the document and its summary: the next run in that folder writes the summary.
TEST_F(BattleLogTest, NewLogWritesSummariesThatACrashLeftMissing) {
  fs::create_directories(dir / "data");
  const std::string text = R"({"index":2,"result":"loss","result_text":null,"my_party":[],"opp_party":[],"events":[]})";
  // Only the document is planted, without its text file, which is the state a crash between the
  // two writes leaves.
  write_text(battle_log::json_path(dir, 2), text);
  BattleLog log = open_log();
  // The rebuilt summary must equal what summary_text gives for the stored document, so the repair
  // takes nothing from the lost run.
  EXPECT_EQ(read_text(battle_log::summary_path(dir, 2)), battle_log::summary_text(Json::parse(text)));
  EXPECT_EQ(log.next_index(), 3u);
}

TEST_F(BattleLogTest, FinishAndSampleFrameWithoutAnOpenBattleDoNothing) {
  BattleLog log = open_log();
  EXPECT_TRUE(log.finish().ok());
  EXPECT_TRUE(log.save_sample_frame(RgbBitmap(4, 3)).ok());
  // Creating a log already makes the data folder, so that folder is the only thing to be found
  // after these calls.
  EXPECT_EQ(file_names(dir), std::vector<std::string>{"data"});
  EXPECT_TRUE(file_names(dir / "data").empty());
  EXPECT_FALSE(log.finished().has_value());
}

TEST_F(BattleLogTest, SampleFramesAreNumberedPngFiles) {
  BattleLog log = open_log();
  RgbBitmap frame(5, 3);
  // The 45 bytes are all different, because 7 is odd and i * 7 modulo 256 does not repeat within
  // 256 steps. Swapped channels, rows or columns would therefore show up in the decoded image.
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 7);
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  ASSERT_TRUE(log.save_sample_frame(frame).ok());
  ASSERT_TRUE(log.add_sample(2.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  // The number in the file name follows the sample count of the battle, so a frame has to be saved
  // after its add_sample and before the next one.
  ASSERT_TRUE(log.save_sample_frame(RgbBitmap(2, 2)).ok());

  const fs::path first = dir / "battle_0001_sample1.png";
  const std::string bytes = read_text(first);
  // The span only points into `bytes`, which has to stay alive until the decoding is done.
  const auto decoded = image::decode_png_rgb(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, frame);
  EXPECT_TRUE(fs::exists(dir / "battle_0001_sample2.png"));
}

TEST_F(BattleLogTest, SampleFrameFailureNamesTheImage) {
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  fs::create_directory(dir / "battle_0001_sample1.png");  // a folder where the file should go
  const auto saved = log.save_sample_frame(RgbBitmap(2, 2));
  ASSERT_FALSE(saved.ok());
  // The outermost message names the full path, so a user can tell which image is missing; the
  // underlying cause sits deeper in the chain.
  EXPECT_EQ(saved.error().outermost(), "프레임 저장 실패: " + (dir / "battle_0001_sample1.png").string());
}

// A disk that fills mid-write (a file size limit stands in for it) leaves no cut PNG behind.
TEST_F(BattleLogTest, SampleFrameCutShortByAFullDiskLeavesNoFile) {
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  RgbBitmap noisy(64, 64);
  // Scrambles the 12288 pixel bytes so that they compress badly. A smooth image could shrink below
  // the 200-byte limit and be written without an error.
  for (std::size_t i = 0; i < noisy.pixels.size(); ++i) noisy.pixels[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write returns an error that the log can handle.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
  // restored without special rights.
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto saved = log.save_sample_frame(noisy);
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Limit and handler are both restored before the first check, so that a failure report or a
  // later test does not run under the 200-byte limit.
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved.ok());
  EXPECT_FALSE(fs::exists(dir / "battle_0001_sample1.png"));
  // Listing the whole folder also rules out a leftover temporary file under another name.
  EXPECT_EQ(file_names(dir), std::vector<std::string>{"data"});
}

TEST_F(BattleLogTest, SampleFrameWhosePixelsDoNotFillItIsRefused) {
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  const fs::path path = dir / "battle_0001_sample1.png";
  // A 100 x 80 RGB frame needs exactly 24000 bytes. The sizes are far too short, empty, and one
  // pixel too long at 24003, so neither reading past the buffer nor ignoring a surplus is
  // accepted.
  for (const std::size_t size : {std::size_t{30}, std::size_t{0}, std::size_t{100 * 80 * 3 + 3}}) {
    RgbBitmap frame(100, 80);
    // Width and height keep their values while the buffer changes, which creates the mismatch.
    frame.pixels.resize(size);
    const auto saved = log.save_sample_frame(frame);
    ASSERT_FALSE(saved.ok()) << size;
    EXPECT_EQ(saved.error().outermost(), "프레임 저장 실패: " + path.string()) << size;
    EXPECT_FALSE(fs::exists(path)) << size;
  }
}

TEST_F(BattleLogTest, NumbersOnFromDocumentsAndSummariesOfBothFolders) {
  fs::create_directories(dir / "data");
  write_text(dir / "data" / "battle_0007.json", "{}");
  write_text(dir / "battle_0009.txt", "");
  write_text(dir / "battle_x.json", "{}");
  write_text(dir / "battle_0012_sample1.png", "");
  write_text(dir / "battle_0011.png", "");
  write_text(dir / "data" / "battle_-13.json", "{}");
  write_text(dir / "battle_4294967296.txt", "");
  BattleLog log = open_log();
  // The highest valid number is 9, from a summary in the outer folder, against 7 in the data
  // folder. The rest do not count: "x" is no number, images are not looked at, -13 is negative,
  // and 4294967296 does not fit in 32 bits.
  EXPECT_EQ(log.next_index(), 10u);

  // With 9 still in the folder, a name that is not recognised gives 10. A plus sign and extra
  // leading zeros are accepted, whereas the prefix and extension must match in case and the digits
  // must be present. 4294967294 leaves exactly one number to give out.
  const struct {
    const char* name;
    std::uint32_t expected_next;
  } cases[] = {
      {"battle_+0041.txt", 42}, {"battle_0000099.json", 100}, {"battle_.json", 10}, {"Battle_0050.txt", 10},
      {"battle_0050.TXT", 10},  {"battle_0050", 10},          {"battle_4294967294.txt", 4294967295u},
  };
  for (const auto& c : cases) {
    write_text(dir / c.name, "");
    const auto next = battle_log::next_index(dir);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(*next, c.expected_next) << c.name;
    // Removed again so that the next case starts from the same highest number, 9.
    fs::remove(dir / c.name);
  }
}

TEST_F(BattleLogTest, NoNumberIsGivenTwice) {
  fs::create_directories(dir);
  // This is the largest 32-bit number, so adding one would wrap to 0 and numbers would start over.
  // An error is returned, and creating a log in such a folder fails too.
  write_text(dir / "battle_4294967295.txt", "");
  const auto next = battle_log::next_index(dir);
  ASSERT_FALSE(next.ok());
  EXPECT_FALSE(BattleLog::create(dir, "device:0", 5.0, 5, small_pokedex()).ok());

  fs::remove(dir / "battle_4294967295.txt");
  write_text(dir / "battle_4294967294.txt", "");
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  // The last number can still be used for a whole battle. Only the sample that would need the
  // number after it is refused, and the document already written stays.
  EXPECT_EQ(log.index(), 4294967295u);
  ASSERT_TRUE(log.finish().ok());
  EXPECT_FALSE(log.add_sample(2.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  EXPECT_TRUE(fs::exists(battle_log::json_path(dir, 4294967295u)));
}

TEST_F(BattleLogTest, OldDocumentsMoveIntoTheDataFolder) {
  fs::create_directories(dir);
  write_text(dir / "battle_0002.json", R"({"index":2})");
  write_text(dir / "battle_0002.txt", "summary");
  write_text(dir / "battle_0002_sample1.png", "png");
  // The move picks out battle documents by name and does not sweep up every JSON file. Summaries
  // and sample images belong in the outer folder and stay there.
  write_text(dir / "notes.json", "{}");
  BattleLog log = open_log();
  EXPECT_EQ(read_text(dir / "data" / "battle_0002.json"), R"({"index":2})");
  EXPECT_EQ(file_names(dir),
            (std::vector<std::string>{"battle_0002.txt", "battle_0002_sample1.png", "data", "notes.json"}));
  // The moved document still counts for the numbering, so battle 2 is not given out again.
  EXPECT_EQ(log.next_index(), 3u);
}

TEST_F(BattleLogTest, OldDocumentNeverReplacesOneInTheDataFolder) {
  fs::create_directories(dir / "data");
  write_text(dir / "battle_0002.json", "old");
  write_text(dir / "data" / "battle_0002.json", "new");
  ::testing::internal::CaptureStderr();
  // The call succeeds although one file could not be moved: the conflict is only a warning. It
  // goes to stderr, since this free function runs without a log and its line sink.
  ASSERT_TRUE(battle_log::migrate_old_logs(dir).ok());
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_text(dir / "data" / "battle_0002.json"), "new");
  EXPECT_EQ(read_text(dir / "battle_0002.json"), "old");
  EXPECT_TRUE(errors.starts_with("배틀로그를 못 옮겼습니다(" + (dir / "battle_0002.json").string() + "): ")) << errors;
}

TEST_F(BattleLogTest, DataFolderThatCannotBeCreatedIsReported) {
  fs::create_directories(dir);
  // A plain file with the folder's name makes creating the directory fail.
  write_text(dir / "data", "a file in the way");
  const auto log = BattleLog::create(dir, "device:0", 5.0, 5, small_pokedex());
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(log.error().outermost(), "배틀로그 디렉터리 생성 실패: " + (dir / "data").string());
}

TEST_F(BattleLogTest, ClosedBattleDocumentAndConsoleLines) {
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.add_sample(12.5, BattleMode::Casual, BattleFormat::Double, "paddle", reading()).ok());
  // This sample names another mode, format and reader, yet the document below keeps "casual",
  // "double" and "paddle" from the first one. It still counts as a sample and moves the end time
  // to 13.0.
  ASSERT_TRUE(log.add_sample(13.0, BattleMode::Rank, BattleFormat::Single, "other", reading()).ok());
  ASSERT_TRUE(log.finish().ok());
  const std::string out = progress;

  const fs::path path = battle_log::json_path(dir, 1);
  // Battle numbers are padded to four digits, times have two decimals and scores four. The start
  // line appears with the first sample, the rest once the battle has been saved.
  EXPECT_EQ(out, "[배틀 0001] 시작 (12.50s)\n"
                 "[배틀 0001] 저장 12.50s ~ 13.00s -> " + path.string() + "\n"
                 "  내 파티:\n"
                 "    피카츄 (0.9000)\n"
                 "    리자몽 (0.8000)\n"
                 "    이상해꽃 (0.7000)\n"
                 "  선출 순서:\n"
                 "    1번: 리자몽\n"
                 "  상대 파티:\n"
                 "    거북왕 (0.6000)\n"
                 "    라이츄 (0.5000)\n"
                 "    0150.png (0.4000)\n");

  const std::string text = read_text(path);
  const Json doc = Json::parse(text);
  // The wall-clock time differs on every run, so it is read back and inserted into the expected
  // text. By itself it is only checked against a lower bound.
  const std::uint64_t logged = doc["logged_at_unix"].get<std::uint64_t>();
  EXPECT_GT(logged, 1600000000u);
  // Spells out one party entry with the exact indentation it has inside the array; an empty
  // candidate list stays on one line.
  const auto party_entry = [](const char* name, const char* sprite, const char* score) {
    return std::string("    {\n      \"name\": \"") + name + "\",\n      \"sprite\": \"" + sprite +
           "\",\n      \"score\": " + score + ",\n      \"candidates\": []\n    }";
  };
  // The text is compared byte for byte, so key order, the two-space indent, unescaped Korean and
  // the missing final newline are all fixed. The result fields are present from the start as null,
  // which lets a later result fill them without moving other keys.
  const std::string expected =
      "{\n"
      "  \"index\": 1,\n"
      "  \"source\": \"device:0\",\n"
      "  \"start_pts\": 12.5,\n"
      "  \"end_pts\": 13.0,\n"
      "  \"logged_at_unix\": " + std::to_string(logged) + ",\n"
      "  \"samples\": 2,\n"
      "  \"match_score\": 0.65,\n"
      "  \"mode\": \"casual\",\n"
      "  \"format\": \"double\",\n"
      "  \"ocr\": \"paddle\",\n"
      "  \"my_party\": [\n" +
      party_entry("피카츄", "0025.png", "0.9") + ",\n" + party_entry("리자몽", "0006.png", "0.8") + ",\n" +
      party_entry("이상해꽃", "0003.png", "0.7") + "\n  ],\n"
      "  \"opp_party\": [\n" +
      party_entry("거북왕", "0009.png", "0.6") + ",\n" + party_entry("라이츄", "0026.png", "0.5") + ",\n" +
      party_entry("0150.png", "0150.png", "0.4") + "\n  ],\n"
      "  \"my_selection\": [\n"
      "    {\n      \"order\": 1,\n      \"slot\": 2,\n      \"name\": \"리자몽\",\n      \"sprite\": \"0006.png\"\n    }\n"
      "  ],\n"
      "  \"result\": null,\n"
      "  \"result_text\": null,\n"
      "  \"result_pts\": null,\n"
      "  \"events\": []\n"
      "}";
  EXPECT_EQ(text, expected);
  // Compared exactly, not within a tolerance: the number as written has to parse back to the same
  // double. The sum is taken in slot order, own party first, because rounding depends on the order
  // of addition.
  EXPECT_EQ(doc["match_score"].get<double>(), (0.9 + 0.8 + 0.7 + 0.6 + 0.5 + 0.4) / 6);

  EXPECT_EQ(read_text(battle_log::summary_path(dir, 1)),
            "배틀 0001\n" + std::string(60, '=') +
                "\n결과   (기록 없음)\n내     피카츄 · 리자몽 · 이상해꽃\n선출   리자몽\n상대   거북왕 · 라이츄 · 0150.png\n");
  // Nothing but the two files and the data folder: no temporary file is left behind.
  EXPECT_EQ(file_names(dir), (std::vector<std::string>{"battle_0001.txt", "data"}));
  EXPECT_EQ(file_names(dir / "data"), std::vector<std::string>{"battle_0001.json"});
}

TEST_F(BattleLogTest, PendingEventsStartTheDocumentAndLaterOnesFollow) {
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  ASSERT_TRUE(log.append_events(1, {message(2.0, "가"), message(3.0, "나")}).ok());
  // Battle 7 does not exist yet, so its event waits in the log and must not end up in battle 1.
  ASSERT_TRUE(log.append_events(7, {message(4.0, "다른 배틀")}).ok());
  ASSERT_TRUE(log.append_events(1, {message(5.0, "다")}).ok());
  ASSERT_TRUE(log.append_events(1, {}).ok());
  // Events for an open battle are held in memory; its document is first written when the battle
  // closes.
  EXPECT_FALSE(fs::exists(battle_log::json_path(dir, 1)));
  ASSERT_TRUE(log.finish().ok());
  // The battle is closed by now, so this event goes directly into the written document, after the
  // three that had waited.
  ASSERT_TRUE(log.append_events(1, {message(80.0, "라")}).ok());

  const Json doc = document(1);
  std::vector<std::string> texts;
  for (const auto& event : doc["events"]) texts.push_back(event["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"가", "나", "다", "라"}));
  // The events of battle 1 left the waiting list when its document was made, so only the one for
  // battle 7 remains.
  ASSERT_EQ(log.pending_events().size(), 1u);
  EXPECT_EQ(log.pending_events()[0].first, 7u);
  const std::string summary = read_text(battle_log::summary_path(dir, 1));
  // Times in the summary are minutes and seconds, so 80.0 becomes 1:20.
  EXPECT_TRUE(summary.ends_with("\n\n  0:02  가\n  0:03  나\n  0:05  다\n  1:20  라\n")) << summary;

  // An edit reaches the written events and the waiting ones of its battle only.
  const auto mark = [](Json& event) { event["text"] = event["text"].get<std::string>() + "!"; };
  ASSERT_TRUE(log.edit_events(1, mark).ok());
  ASSERT_TRUE(log.edit_events(7, mark).ok());
  // The mark reached the event written last as well as the file, and the summary was rewritten
  // along with the document.
  EXPECT_EQ(document(1)["events"][3]["text"], "라!");
  EXPECT_NE(read_text(battle_log::summary_path(dir, 1)).find("  1:20  라!\n"), std::string::npos);
  EXPECT_EQ(log.pending_events()[0].second["text"], "다른 배틀!");
}

TEST_F(BattleLogTest, ResultGoesOnlyIntoTheCurrentDocument) {
  BattleLog log = open_log();
  progress.clear();
  warnings.clear();
  ASSERT_TRUE(log.set_result(1, ResultKind::Win, "이겼다", 9.0).ok());  // no document yet: silently nothing
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  ASSERT_TRUE(log.finish().ok());
  ASSERT_TRUE(log.add_sample(100.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  ASSERT_TRUE(log.finish().ok());
  progress.clear();
  const std::string before = read_text(battle_log::json_path(dir, 1));
  // Battle 2's document is the current one by now, so a late result for battle 1 gives a warning
  // and a successful return instead of changing the older file.
  ASSERT_TRUE(log.set_result(1, ResultKind::Loss, "졌다", 50.0).ok());
  ASSERT_TRUE(log.set_result(2, ResultKind::Win, "승부에서 이겼다!", 123.456).ok());
  const std::string out = progress;
  const std::string err = warnings;

  // The warnings were last cleared before the very first set_result, so this single line also
  // shows that the call made without any document was silent.
  EXPECT_EQ(err, "[배틀 0001] 결과를 넣을 문서가 없음\n");
  EXPECT_EQ(out, "[배틀 0002] 결과: win — 승부에서 이겼다!\n");
  EXPECT_EQ(read_text(battle_log::json_path(dir, 1)), before);
  const Json doc = document(2);
  EXPECT_EQ(doc["result"], "win");
  EXPECT_EQ(doc["result_text"], "승부에서 이겼다!");
  EXPECT_EQ(doc["result_pts"].get<double>(), 123.456);
  // Same order as when the document was first written: the result replaces null values in place
  // and adds no key.
  const std::vector<std::string> expected_keys = {
      "index", "source", "start_pts", "end_pts", "logged_at_unix", "samples", "match_score", "mode", "format", "ocr",
      "my_party", "opp_party", "my_selection", "result", "result_text", "result_pts", "events"};
  EXPECT_EQ(keys_of(doc), expected_keys);
  EXPECT_NE(read_text(battle_log::summary_path(dir, 2)).find("\n결과   승 — 승부에서 이겼다!\n"), std::string::npos);
}

TEST_F(BattleLogTest, OpponentEditsKeepTheirPlaces) {
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  ASSERT_TRUE(log.finish().ok());
  ASSERT_TRUE(log.set_opp_selection(2, {"무시"}).ok());  // another battle: nothing
  ASSERT_TRUE(log.set_opp_party(2, {}).ok());
  EXPECT_FALSE(document(1).contains("opp_selection"));

  // The document has no "opp_selection" until this call, which adds it after the existing keys.
  // The later call replaces its value where it stands.
  ASSERT_TRUE(log.set_opp_selection(1, {"거북왕", "라이츄"}).ok());
  ASSERT_TRUE(log.append_events(1, {message(30.0, "가나다라")}).ok());
  ASSERT_TRUE(log.set_opp_party(1, {PokemonEntry{"뮤츠", "0150.png", 0.4, {}}}).ok());
  ASSERT_TRUE(log.set_opp_selection(1, {"뮤츠"}).ok());

  const Json doc = document(1);
  const auto keys = keys_of(doc);
  EXPECT_EQ(keys.back(), "opp_selection");
  // Counting from 0, this is where "opp_party" stood when the document was first written, so
  // replacing the party did not move it to the end.
  EXPECT_EQ(keys[11], "opp_party");
  EXPECT_EQ(doc["opp_selection"], Json::array({"뮤츠"}));
  EXPECT_EQ(doc["opp_party"], Json::array({PokemonEntry{"뮤츠", "0150.png", 0.4, {}}}));
  const std::string summary = read_text(battle_log::summary_path(dir, 1));
  EXPECT_NE(summary.find("상대   뮤츠\n"), std::string::npos);
  EXPECT_EQ(summary.find("무시"), std::string::npos);
}

TEST_F(BattleLogTest, PicksShownLastReplaceTheVotedOnesOpenOrWritten) {
  BattleLog log = open_log();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  // Shown later than the samples, while the battle is open: they are what its document gets.
  ASSERT_TRUE(log.set_my_selection(1, {{1, 3, "", ""}, {2, 1, "", ""}}).ok());
  ASSERT_TRUE(log.finish().ok());
  const Json picks = document(1)["my_selection"];
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0], Json(SelectionEntry{1, 3, "이상해꽃", "0003.png"}));
  EXPECT_EQ(picks[1], Json(SelectionEntry{2, 1, "피카츄", "0025.png"}));
  // The summary joins picks with arrows in the order they were chosen, unlike the dots between
  // party names.
  EXPECT_NE(read_text(battle_log::summary_path(dir, 1)).find("이상해꽃 → 피카츄"), std::string::npos);

  // A written battle takes them into its document; another battle's picks change nothing.
  ASSERT_TRUE(log.set_my_selection(2, {{1, 2, "", ""}}).ok());
  ASSERT_TRUE(log.set_my_selection(1, {{1, 2, "", ""}}).ok());
  EXPECT_EQ(document(1)["my_selection"], Json::array({SelectionEntry{1, 2, "리자몽", "0006.png"}}));

  // The next battle votes its own picks again.
  ASSERT_TRUE(log.add_sample(20.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  ASSERT_TRUE(log.finish().ok());
  EXPECT_EQ(document(2)["my_selection"], Json::array({SelectionEntry{1, 2, "리자몽", "0006.png"}}));
}

TEST_F(BattleLogTest, ResultTimeThatIsNotFiniteIsWrittenAsNull) {
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  ASSERT_TRUE(log.finish().ok());
  // JSON has no way to write infinity, so the time is stored as null while the result itself is
  // kept.
  ASSERT_TRUE(log.set_result(1, ResultKind::Draw, "비겼다", std::numeric_limits<double>::infinity()).ok());
  const Json doc = document(1);
  EXPECT_TRUE(doc["result_pts"].is_null());
  EXPECT_EQ(doc["result"], "draw");
}

TEST_F(BattleLogTest, EditsOfADocumentOfTheWrongShapeFailWithoutWriting) {
  const struct {
    const char* what;
    Json document;
    // Each case brings its edit as a function, so one loop can run different calls against
    // documents of different shapes.
    std::function<Result<void>(BattleLog&)> edit;
    std::string error;
  } cases[] = {
      {"events that are no array", Json{{"index", 1}, {"events", 5}},
       [](BattleLog& log) { return log.append_events(1, {message(2.0, "가")}); }, "events 가 배열이 아님"},
      {"events missing", Json{{"index", 1}}, [](BattleLog& log) { return log.append_events(1, {message(2.0, "가")}); },
       "events 가 배열이 아님"},
      {"result into an array", Json::array({1}), [](BattleLog& log) { return log.set_result(1, ResultKind::Win, "이겼다", 3.0); },
       "배틀로그가 객체가 아님"},
      {"opponent party into an array", Json::array({1}), [](BattleLog& log) { return log.set_opp_party(1, {}); },
       "배틀로그가 객체가 아님"},
      {"opponent picks into a string", Json("battle"),
       [](BattleLog& log) { return log.set_opp_selection(1, {"뮤츠"}); }, "배틀로그가 객체가 아님"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    BattleLog log = open_log();
    // Makes this the current document of battle 1 in memory without writing it. A file found at
    // the end could therefore only come from the failed edit.
    log.set_document(1, c.document);
    progress.clear();
    const auto edited = c.edit(log);
    // The result line must not be printed before the edit has succeeded, or the console would
    // announce a result that was not stored.
    EXPECT_EQ(progress, "") << c.what;
    ASSERT_FALSE(edited.ok()) << c.what;
    EXPECT_EQ(edited.error().whole_chain(), c.error) << c.what;
    EXPECT_FALSE(fs::exists(battle_log::json_path(dir, 1))) << c.what;
  }
}

TEST_F(BattleLogTest, FailedSummaryWriteNamesTheSummaryAfterTheDocumentWasWritten) {
  BattleLog log = open_log();
  fs::create_directories(battle_log::summary_path(dir, 1));  // a folder where the summary should go
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  const auto closed = log.finish();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().outermost(), "배틀로그 저장 실패: " + battle_log::summary_path(dir, 1).string());
  // The document is written before the summary, so a failing summary leaves a complete document on
  // disk.
  EXPECT_EQ(document(1)["index"], 1);
}

TEST_F(BattleLogTest, FailedWriteKeepsTheDocumentCurrent) {
  BattleLog log = open_log();
  progress.clear();
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  // Without its folder the document cannot be written, which makes finish fail at the first of its
  // two writes.
  fs::remove_all(dir / "data");
  const auto closed = log.finish();
  const std::string out = progress;
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().outermost(), "배틀로그 저장 실패: " + battle_log::json_path(dir, 1).string());
  // Two messages: the outer one with the path and one below it with the cause.
  EXPECT_EQ(closed.error().messages().size(), 2u);
  EXPECT_EQ(out, "[배틀 0001] 시작 (1.00s)\n");
  // The battle counts as closed in spite of the error, but its document stays current in memory,
  // so nothing read so far is lost. The summary is not written when the document could not be.
  EXPECT_FALSE(log.is_open());
  EXPECT_EQ(log.document_index(), 1u);
  EXPECT_FALSE(fs::exists(battle_log::summary_path(dir, 1)));

  fs::create_directories(dir / "data");
  // With the folder back, the next edit writes the whole document, so a write that failed earlier
  // is made good by any later change.
  ASSERT_TRUE(log.append_events(1, {message(3.0, "가나다라")}).ok());
  EXPECT_EQ(document(1)["events"].size(), 1u);
}

TEST_F(BattleLogTest, UnusableSamplesCloseTheBattleWithoutADocument) {
  BattleLog log = open_log();
  progress.clear();
  // A NaN score is accepted while sampling; the sample turns out to be unusable only when the
  // battle is aggregated at closing.
  ASSERT_TRUE(log.add_sample(1.0, BattleMode::Rank, BattleFormat::Single, "paddle", uniform("0025.png", std::nan(""))).ok());
  const auto closed = log.finish();
  ASSERT_TRUE(log.add_sample(2.0, BattleMode::Rank, BattleFormat::Single, "paddle", reading()).ok());
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().whole_chain(), "샘플이 없는 배틀");
  // Reusing number 1 could mix the new battle with sample images or waiting events that already
  // carry it.
  EXPECT_EQ(log.index(), 2u);  // the failed battle's number stays used
  EXPECT_FALSE(log.document().has_value());
  EXPECT_TRUE(file_names(dir / "data").empty());
}

// The battle number is padded with zeros to four digits and grows beyond that without being cut.
// The sample number in an image name is not padded.
TEST(BattleFiles, NamesHaveAtLeastFourDigits) {
  EXPECT_EQ(battle_log::json_path("logs", 7), fs::path("logs") / "data" / "battle_0007.json");
  EXPECT_EQ(battle_log::summary_path("logs", 7), fs::path("logs") / "battle_0007.txt");
  EXPECT_EQ(battle_log::json_path("logs", 12345), fs::path("logs") / "data" / "battle_12345.json");
  EXPECT_EQ(battle_log::summary_path("logs", 12345), fs::path("logs") / "battle_12345.txt");
  EXPECT_EQ(battle_log::sample_frame_path("logs", 7, 3), fs::path("logs") / "battle_0007_sample3.png");
}

TEST(BattleFiles, PartyNames) {
  // An element without a usable name still takes its place as "?", whether the name is a number,
  // is missing, or the element is no object. A value that is not an array gives an empty string.
  EXPECT_EQ(battle_log::party_names(Json::parse(R"([{"name":"피카츄"},{"name":3},{},5])")), "피카츄 · ? · ? · ?");
  EXPECT_EQ(battle_log::party_names(Json::parse(R"({"name":"피카츄"})")), "");
  EXPECT_EQ(battle_log::party_names(Json()), "");
}

const std::string kRule = std::string(60, '=');

TEST(BattleFiles, SummaryHeadLines) {
  // Broken input falls back instead of failing: a missing or negative index prints 0000, a result
  // text that is no string is left out, and an unknown result is shown as it stands. The line for
  // picks appears only if there are picks. They are sorted by order, and a missing, negative or
  // fractional-type order such as 1.0 counts as lowest, so a, d and e come first in their original
  // sequence, then c, b and the unnamed one.
  const struct {
    const char* document;
    std::string expected;
  } cases[] = {
      {R"({"index":7,"result":null,"result_text":null,"my_party":[{"name":"피카츄"}],"my_selection":[],
          "opp_party":[{"name":"리자몽"}],"events":[]})",
       "배틀 0007\n" + kRule + "\n결과   (기록 없음)\n내     피카츄\n상대   리자몽\n"},
      {R"({"index":12345,"result":"win","result_text":"승부에서 이겼다!"})",
       "배틀 12345\n" + kRule + "\n결과   승 — 승부에서 이겼다!\n내     \n상대   \n"},
      {R"({"index":-3,"result":"loss"})", "배틀 0000\n" + kRule + "\n결과   패\n내     \n상대   \n"},
      {R"({"result":"draw","result_text":5})", "배틀 0000\n" + kRule + "\n결과   무\n내     \n상대   \n"},
      {R"({"result":"중단","result_text":"끝"})", "배틀 0000\n" + kRule + "\n결과   중단 — 끝\n내     \n상대   \n"},
      {R"({"result":null,"result_text":"끝"})", "배틀 0000\n" + kRule + "\n결과   (기록 없음) — 끝\n내     \n상대   \n"},
      {R"({"index":1,"my_selection":[{"order":2,"name":"b"},{"name":"a"},{"order":1,"name":"c"},{"order":-1,"name":"d"},
          {"order":1.0,"name":"e"},{"order":3}]})",
       "배틀 0001\n" + kRule + "\n결과   (기록 없음)\n내     \n선출   a → d → e → c → b → ?\n상대   \n"},
      {R"([1,2])", "배틀 0000\n" + kRule + "\n결과   (기록 없음)\n내     \n상대   \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(battle_log::summary_text(Json::parse(c.document)), c.expected) << c.document;
}

// Wraps the events in a minimal document and cuts off the fixed head, so the cases below compare
// only what the events add.
std::string event_lines(const std::string& events) {
  const std::string text = battle_log::summary_text(Json::parse(R"({"index":1,"events":)" + events + "}"));
  const std::string head = "배틀 0001\n" + kRule + "\n결과   (기록 없음)\n내     \n상대   \n";
  EXPECT_TRUE(text.starts_with(head)) << text;
  return text.substr(head.size());
}

TEST(BattleFiles, SummaryEventTimes) {
  // Seconds are rounded first, so 59.5 becomes 1:00 and not 0:60. Minutes are not turned into
  // hours: 3725 is 62:05. A missing, negative or textual time counts as 0. 1e300 is capped at
  // 18446744073709551615 seconds, which is 307445734561825860 minutes and 15 seconds. Unknown
  // kinds print no line, but the blank line before the events appears as soon as the list is not
  // empty.
  const struct {
    const char* events;
    std::string expected;
  } cases[] = {
      {R"([{"pts":59.5,"kind":"message","text":"가"}])", "\n  1:00  가\n"},
      {R"([{"pts":3725,"kind":"message","text":"나"}])", "\n 62:05  나\n"},
      {R"([{"kind":"message","text":"다"}])", "\n  0:00  다\n"},
      {R"([{"pts":-4.2,"kind":"message","text":"라"}])", "\n  0:00  라\n"},
      {R"([{"pts":"12","kind":"message"}])", "\n  0:00  \n"},
      {R"([{"pts":0.49,"kind":"message","text":5}])", "\n  0:00  \n"},
      {R"([{"pts":600000,"kind":"message","text":"마"}])", "\n10000:00  마\n"},
      {R"([{"pts":1e300,"kind":"message","text":"바"}])", "\n307445734561825860:15  바\n"},
      {R"([{"pts":1,"kind":"proc","text":"x"},{"pts":2,"text":"y"},{"pts":3,"kind":7}])", "\n"},
      {"[]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(event_lines(c.events), c.expected) << c.events;
}

TEST(BattleFiles, SummaryHitPointLinesShowChanges) {
  const std::string events = R"([
    {"pts":10,"kind":"hp","opp":[{"slot":1,"name":"피카츄","percent":100}],
                          "my":[{"slot":1,"name":"리자몽","current":150,"max":150}]},
    {"pts":11,"kind":"hp","opp":[{"slot":1,"name":"피카츄","percent":100}],
                          "my":[{"slot":1,"name":"리자몽","current":120,"max":150}]},
    {"pts":12,"kind":"hp","opp":[{"slot":1,"name":"피카츄","percent":100}],
                          "my":[{"slot":1,"name":"리자몽","current":120,"max":150}]},
    {"pts":13,"kind":"hp","opp":[{"slot":1,"name":"라이츄","percent":80}],
                          "my":[{"slot":1,"name":"리자몽","current":120,"max":150}]},
    {"pts":14,"kind":"hp","opp":[{"slot":1,"name":"라이츄","percent":50},{"slot":2,"name":"뮤츠","percent":7}]},
    {"pts":15,"kind":"hp","opp":[{"slot":2,"name":"뮤츠","percent":7}],"my":{"slot":1}},
    {"pts":16,"kind":"hp","opp":[{"percent":-1},{"slot":2,"name":"뮤츠2","percent":3}],
                          "my":[{"slot":2,"name":"리자몽","current":"9"}]}
  ])";
  // A line lists only the values that changed, so seconds 12 and 15 print nothing. 라이츄 in slot 1
  // starts afresh at 80% because the name differs from 피카츄, while 뮤츠2 in slot 2 continues from
  // 뮤츠's 7%. In the last event a missing name prints "?", -1 becomes 0%, and the textual "9" with
  // no maximum becomes 0/0. 리자몽 now sits in slot 2, so its 120/150 from slot 1 is not used as the
  // old value.
  EXPECT_EQ(event_lines(events),
            "\n"
            "  0:10  HP  상대 피카츄 100%  ·  내 리자몽 150/150\n"
            "  0:11  HP  내 리자몽 150/150 → 120/150\n"
            "  0:13  HP  상대 라이츄 80%\n"
            "  0:14  HP  상대 라이츄 80% → 50%  ·  상대 뮤츠 7%\n"
            "  0:16  HP  상대 ? 0%  ·  상대 뮤츠2 7% → 3%  ·  내 리자몽 0/0\n");
}

}  // namespace
