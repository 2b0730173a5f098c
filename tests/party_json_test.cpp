/*
 * Checks how a PartyResult is read from JSON and written back. Reading goes from text through
 * Json::parse to deserialize_party_result, which returns either the value or an error whose text
 * is searched for an expected piece. Two helpers wrap a single entry in an otherwise empty
 * document, so that a failure can only come from that entry. The later tests cover defaults, the
 * exact text written, a full round trip and scores that JSON cannot hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json.h"
#include "party.h"

namespace {

// The entry is spliced in as raw JSON, so a string needs its own quotes, and an object, an array
// or a bare 5 can stand in its place.
std::string with_my_entry(const std::string& entry) {
  return R"({"my_party":[)" + entry + R"(],"opp_party":[],"my_selection":[]})";
}
std::string with_selection(const std::string& entry) {
  return R"({"my_party":[],"opp_party":[],"my_selection":[)" + entry + "]}";
}

// Parsing happens before any Result exists, so the text must be well-formed JSON; the cases test
// shape and types, not syntax.
Result<PartyResult> read_text(const std::string& text) { return deserialize_party_result(Json::parse(text)); }

TEST(PartyJson, ReadingRules) {
  // A record may be an object or an array in field order, where optional fields at the end can be
  // left off: an entry takes 3 or 4 elements, a selection 3 or 4, the whole reading exactly 3.
  // Unknown keys are ignored and keys are case-sensitive. Optional means absent, so null is
  // refused. Missing fields are reported in field order, wrong types in document order, as the two
  // rows with null and 5 swapped show. For u32, 4294967295 is the last value accepted, and 1.0 is
  // refused although it is whole.
  const struct {
    std::string json;
    bool readable;
    std::string error_part;  // a piece of the error text, when it matters
  } cases[] = {
      // Entries: sprite and candidates are optional, name and score are not.
      {with_my_entry(R"({"name":"0025.png","score":0.5})"), true, ""},
      {with_my_entry(R"({"name":"0025.png","score":0.5,"candidates":null})"), false, "expected a sequence"},
      {with_my_entry(R"({"name":"0025.png","sprite":null,"score":0.5})"), false, "expected a string"},
      {with_my_entry(R"({"name":"0025.png"})"), false, "missing field `score`"},
      {with_my_entry(R"({"score":0.5})"), false, "missing field `name`"},
      {with_my_entry(R"({"sprite":"x"})"), false, "missing field `name`"},
      {with_my_entry(R"({"Name":"0025.png","score":0.5})"), false, "missing field `name`"},
      {with_my_entry(R"({"name":"0025.png","score":1})"), true, ""},
      {with_my_entry(R"({"name":"0025.png","score":-3})"), true, ""},
      {with_my_entry(R"({"name":"0025.png","score":"0.5"})"), false, "expected f64"},
      {with_my_entry(R"({"name":"0025.png","score":null})"), false, "expected f64"},
      {with_my_entry(R"({"name":"0025.png","score":0.5,"alias":{"any":[1,2]}})"), true, ""},
      {with_my_entry(R"({"name":7,"score":0.5})"), false, "expected a string"},
      // Entries by position.
      {with_my_entry(R"(["0025.png","",0.5,[]])"), true, ""},
      {with_my_entry(R"(["0025.png","",0.5])"), true, ""},
      {with_my_entry(R"(["0025.png"])"), false, "invalid length 1"},
      {with_my_entry(R"(["0025.png","",0.5,[],1])"), false, "invalid length 5"},
      // Anything else in place of a record names the record.
      {with_my_entry("5"), false, "struct PokemonEntry"},
      {with_my_entry(R"("0025.png")"), false, "struct PokemonEntry"},
      {with_my_entry("null"), false, "struct PokemonEntry"},
      // Candidates follow the same rules.
      {with_my_entry(R"({"name":"a","score":0.5,"candidates":[["0026.png","",0.4],{"name":"b","score":0}]})"), true, ""},
      {with_my_entry(R"({"name":"a","score":0.5,"candidates":[{"name":"b"}]})"), false, "missing field `score`"},
      {with_my_entry(R"({"name":"a","score":0.5,"candidates":[true]})"), false, "struct Candidate"},
      // Selection entries: order, slot and name required; order and slot are u32.
      {with_selection(R"({"order":1,"slot":2,"name":"a"})"), true, ""},
      {with_selection(R"({"order":1,"name":"a"})"), false, "missing field `slot`"},
      {with_selection(R"({"slot":1,"name":"a"})"), false, "missing field `order`"},
      {with_selection(R"({"order":1.0,"slot":2,"name":"a"})"), false, "expected u32"},
      {with_selection(R"({"order":-1,"slot":2,"name":"a"})"), false, "expected u32"},
      {with_selection(R"({"order":4294967296,"slot":2,"name":"a"})"), false, "expected u32"},
      {with_selection(R"({"order":4294967295,"slot":0,"name":"a"})"), true, ""},
      {with_selection(R"({"order":"1","slot":2,"name":"a"})"), false, "expected u32"},
      {with_selection(R"([1,2,"a"])"), true, ""},
      {with_selection(R"([1,2])"), false, "invalid length 2"},
      {with_selection(R"([1,2,"a","",0])"), false, "invalid length 5"},
      {with_selection("[]"), false, "invalid length 0"},
      {with_selection("false"), false, "struct SelectionEntry"},
      // The reading as a whole.
      {R"({"my_party":[],"opp_party":[],"my_selection":null})", false, "expected a sequence"},
      {R"({"my_party":[],"opp_party":[]})", false, "missing field `my_selection`"},
      {R"({"opp_party":[]})", false, "missing field `my_party`"},
      {R"({"my_selection":[],"opp_party":[]})", false, "missing field `my_party`"},
      {R"({"my_party":null,"opp_party":5,"my_selection":[]})", false, "invalid type: null"},
      {R"({"opp_party":5,"my_party":null,"my_selection":[]})", false, "invalid type: integer `5`"},
      {R"([[],[],[]])", true, ""},
      {R"([[],[]])", false, "invalid length 2"},
      {"null", false, "struct PartyResult"},
      {R"("text")", false, "struct PartyResult"},
  };
  for (const auto& c : cases) {
    const auto read = read_text(c.json);
    // A mismatch is recorded without stopping, so one run reports every failing row.
    EXPECT_EQ(read.ok(), c.readable) << c.json;
    // The error exists only when reading failed, so ok() is tested first; an empty piece means
    // that any error will do.
    if (!read.ok() && !c.error_part.empty()) {
      EXPECT_NE(read.error().whole_chain().find(c.error_part), std::string::npos)
          << c.json << " -> " << read.error().whole_chain();
    }
  }
}

// A value built in memory may hold bytes that are no UTF-8; naming it in the error must not throw.
TEST(PartyJson, WrongTypeHoldingInvalidTextIsAnErrorValue) {
  Json reading = Json::parse(with_my_entry(R"({"name":"0025.png","score":0.5})"));
  // The byte 0xFF never occurs in UTF-8, so it is put in after parsing, where no parser can reject
  // it first.
  reading["my_party"][0]["score"] = "0.\xFF";
  // Starts as an error with a different text, so a value left unassigned cannot pass the last
  // check, which looks for "expected f64".
  Result<PartyResult> read = Error("not read");
  EXPECT_NO_THROW(read = deserialize_party_result(reading));
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().whole_chain().find("expected f64"), std::string::npos) << read.error().whole_chain();
}

TEST(PartyJson, DefaultsAndConvertedValues) {
  const auto entry = read_text(with_my_entry(R"({"name":"0025.png","score":1,"unknown":"x"})"));
  ASSERT_TRUE(entry.ok());
  // An absent sprite and absent candidates become empty, the integer 1 becomes 1.0, and the
  // unknown key leaves no trace.
  EXPECT_EQ(entry->my_party.at(0), (PokemonEntry{"0025.png", "", 1.0, {}}));

  // By position an entry is name, sprite, score, candidates, and a candidate is name, sprite,
  // score.
  const auto by_position = read_text(with_my_entry(R"(["0025.png","피카츄",0.75,[["0026.png","",0.5]]])"));
  ASSERT_TRUE(by_position.ok());
  EXPECT_EQ(by_position->my_party.at(0), (PokemonEntry{"0025.png", "피카츄", 0.75, {{"0026.png", "", 0.5}}}));

  // Order and slot have different values, 2 and 5, so swapping them would be noticed.
  const auto selection = read_text(with_selection(R"([2,5,"0025.png"])"));
  ASSERT_TRUE(selection.ok());
  EXPECT_EQ(selection->my_selection.at(0), (SelectionEntry{2, 5, "0025.png", ""}));
}

TEST(PartyJson, WritesKeysInFieldOrder) {
  const PokemonEntry entry{"피카츄", "0025.png", 0.5, {{"라이츄", "0026.png", 0.25}}};
  // Compared as text, because comparing parsed objects could miss a change in key order. The
  // scores 0.5 and 0.25 are exact in binary, so their digits are certain.
  EXPECT_EQ(Json(entry).dump(),
            R"({"name":"피카츄","sprite":"0025.png","score":0.5,"candidates":[{"name":"라이츄","sprite":"0026.png","score":0.25}]})");
  EXPECT_EQ(Json(SelectionEntry{1, 3, "피카츄", "0025.png"}).dump(),
            R"({"order":1,"slot":3,"name":"피카츄","sprite":"0025.png"})");
  // Empty lists are still written; the reader refuses a reading that lacks one of the three.
  EXPECT_EQ(Json(PartyResult{}).dump(), R"({"my_party":[],"opp_party":[],"my_selection":[]})");
  // Optional fields are written even when empty, and a whole score keeps its decimal point.
  EXPECT_EQ(Json(PokemonEntry{"a", "", 1.0, {}}).dump(), R"({"name":"a","sprite":"","score":1.0,"candidates":[]})");
}

// Builds a full reading of six entries a side with five candidates each. Most scores are computed
// and have no short binary form, so a writer that drops digits breaks the round trip.
PartyResult sample_reading() {
  PartyResult party;
  for (int i = 0; i < 6; ++i) {
    // Names run from 0010.png to 0015.png while the scores fall from 0.9 to about 0.835, so no two
    // entries of a side are equal and a changed order would show.
    PokemonEntry entry{"00" + std::to_string(10 + i) + ".png", "", 0.9 - i * 0.013, {}};
    for (int c = 0; c < 5; ++c)
      entry.candidates.push_back({"00" + std::to_string(20 + c) + "_01.png", "", 0.8123456789 - c * 0.1});
    party.my_party.push_back(entry);
    // push_back stored a copy, so renaming the entry leaves my_party alone; the opponent's entry,
    // 0100.png to 0105.png, keeps the same score and candidates.
    entry.name = "0" + std::to_string(100 + i) + ".png";
    party.opp_party.push_back(entry);
  }
  // One selection has a sprite and two have none, so both forms go through the round trip.
  party.my_selection = {{1, 4, "0014.png", ""}, {2, 1, "0010.png", ""}, {3, 6, "0015.png", "x"}};
  return party;
}

TEST(PartyJson, RoundTripThroughDocumentText) {
  const PartyResult party = sample_reading();
  const auto read = deserialize_party_result(Json::parse(json::dump_document(Json(party))));
  ASSERT_TRUE(read.ok()) << read.error().whole_chain();
  // The doubles are compared exactly, so the document text has to carry enough digits to restore
  // each one.
  EXPECT_EQ(*read, party);
}

TEST(PartyJson, NonFiniteScoreIsNullAndMakesTheReadingUnreadable) {
  PartyResult party = sample_reading();
  // Placed deep inside one candidate, to show that a single bad score spoils the whole reading.
  party.opp_party[2].candidates[1].score = std::numeric_limits<double>::quiet_NaN();
  const Json written = party;
  // The null must already be in the JSON value, not just appear when it is dumped.
  EXPECT_TRUE(written["opp_party"][2]["candidates"][1]["score"].is_null());
  EXPECT_FALSE(deserialize_party_result(Json::parse(written.dump())).ok());

  // Starts again from a clean sample, so that infinity is the only bad score this time.
  party = sample_reading();
  party.my_party[0].score = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(Json(party)["my_party"][0]["score"].is_null());
}

}  // namespace
