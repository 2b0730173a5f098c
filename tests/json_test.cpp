/*
 * Pins down the small helpers for JSON documents, error chains and UTF-8 text. The JSON part fixes
 * the exact output, including key order, because keys stay where they were inserted. The UTF-8
 * part works on raw bytes as well as characters, so damaged input is covered too. The tests share
 * no state.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <vector>

#include "error.h"
#include "utf8.h"

namespace {

TEST(JsonDocument, WritesNumbersAndOrderAsStored) {
  Json doc = Json::object();
  doc["b"] = 1;
  doc["a"] = 2.0;
  doc["c"] = 0.1;
  // JSON has no notation for NaN or infinity, so both are written as null.
  doc["n"] = std::numeric_limits<double>::quiet_NaN();
  doc["i"] = std::numeric_limits<double>::infinity();
  doc["u"] = 4294967295u;
  doc["s"] = "가";
  EXPECT_EQ(json::dump_document(doc),
            "{\n  \"b\": 1,\n  \"a\": 2.0,\n  \"c\": 0.1,\n  \"n\": null,\n  \"i\": null,\n  \"u\": 4294967295,\n"
            "  \"s\": \"가\"\n}");
  // The number must be written with enough digits to read back as the very same double.
  EXPECT_EQ(Json::parse(json::dump_document(Json(12.34))).get<double>(), 12.34);
  EXPECT_EQ(json::number_or_null(-std::numeric_limits<double>::infinity()), Json(nullptr));
  EXPECT_EQ(json::number_or_null(1.5), Json(1.5));
}

TEST(JsonDocument, SettingReplacesInPlaceAndRemovingMovesTheLastKey) {
  Json doc = Json::parse(R"({"a":1,"b":2,"c":3,"d":4})");
  json::set_key(doc, "b", 20);
  json::set_key(doc, "e", 5);
  EXPECT_EQ(doc.dump(), R"({"a":1,"b":20,"c":3,"d":4,"e":5})");
  // The last key takes the place of the removed one instead of the rest moving up: a, b, c, d, e
  // becomes a, e, c, d.
  json::remove_key_moving_last(doc, "b");
  EXPECT_EQ(doc.dump(), R"({"a":1,"e":5,"c":3,"d":4})");
  // Here d is itself the last key, so it just goes and nothing moves.
  json::remove_key_moving_last(doc, "d");
  EXPECT_EQ(doc.dump(), R"({"a":1,"e":5,"c":3})");
  json::remove_key_moving_last(doc, "missing");
  EXPECT_EQ(doc.dump(), R"({"a":1,"e":5,"c":3})");
}

TEST(JsonNumbers, NonNegativeIntegersOfEitherKind) {
  // The cases sit on the limits: 4294967295 is the largest 32-bit value, one more fits 64 bits
  // alone, and 18446744073709551615 is the largest of those. 1.0 is refused although it is whole,
  // because it is stored as floating point.
  const struct {
    const char* json;
    std::optional<std::uint64_t> any;
    std::optional<std::uint32_t> u32;
  } cases[] = {
      {"0", 0, 0u},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 4294967296u, std::nullopt},
      {"18446744073709551615", 18446744073709551615u, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"\"7\"", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json value = Json::parse(c.json);
    EXPECT_EQ(json::non_negative_integer(value), c.any) << c.json;
    EXPECT_EQ(json::u32_value(value), c.u32) << c.json;
  }
  // A signed integer that is not negative counts as well.
  EXPECT_EQ(json::u32_value(Json(std::int64_t{12})), 12u);
}

TEST(ErrorChain, JoinsOutermostFirst) {
  // Each context wraps the error so far, so the one added last is the outermost.
  Error error = Error("root").context("middle").context("top");
  EXPECT_EQ(error.outermost(), "top");
  EXPECT_EQ(error.whole_chain(), "top: middle: root");
  Result<int> failed = Error("x");
  EXPECT_FALSE(failed.ok());
  Result<int> fine = 3;
  EXPECT_EQ(*fine, 3);
}

TEST(Utf8, LinesAreCutAtLineFeedsWithoutTheirCarriageReturn) {
  // A final line feed ends its line and opens no further one, while an empty line between two
  // feeds is kept.
  const struct {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\r", {"a"}},
      {"a\rb", {"a\rb"}},  // only a line-ending carriage return goes
      {" 가 \n나", {" 가 ", "나"}},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::lines(c.text), c.lines) << c.text;
}

TEST(Utf8, DecodesTrimsAndCountsScalarValues) {
  EXPECT_EQ(utf8::decode("a가\U0001F600"), std::u32string(U"a가\U0001F600"));
  // Eight bytes (1 + 3 + 4) but three scalar values.
  EXPECT_EQ(utf8::length("a가\U0001F600"), 3u);
  EXPECT_EQ(utf8::encode(U"가a"), "가a");
  // The lead byte wants a continuation byte and gets a parenthesis: the lead alone is replaced and
  // the parenthesis is kept.
  EXPECT_EQ(utf8::decode("\xC3("), std::u32string(U"\uFFFD("));
  EXPECT_EQ(utf8::decode("\xED\xA0\x80"), std::u32string(U"\uFFFD"));  // a surrogate is no scalar value
  // The result is the byte offset at which the broken sequence starts, here after the two letters.
  EXPECT_EQ(utf8::first_invalid("ab\xE0\x80"), 2u);
  // These bytes are a properly encoded U+FFFD, so finding that character in decoded text does not
  // prove that the input was damaged.
  EXPECT_TRUE(utf8::is_valid("\xEF\xBF\xBD"));
  EXPECT_EQ(utf8::trim("\u3000\u00A0 가 나\u2029\u0085"), "가 나");
  EXPECT_EQ(utf8::trim("\u200B가"), "\u200B가");  // a zero-width space is not White_Space
  EXPECT_EQ(utf8::trim(" \t\n"), "");
}

}  // namespace
