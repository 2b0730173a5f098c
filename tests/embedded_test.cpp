/*
 * Checks the built-in data and the parsers that turn packed or plain text into lists, type tables
 * and a number-to-name dex. Small inputs made in the tests pin down the parsing rules, gzip
 * streams included, while fixed counts and a few known entries guard the real data. Changing that
 * data on purpose therefore means updating the numbers here too.
 */
#include "embedded.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
// compressBound is sized for the zlib wrapper, so the extra 64 bytes leave room for the larger
// gzip one and a single deflate call with Z_FINISH can complete.
std::vector<std::uint8_t> gzip_bytes(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(compressBound(text.size()) + 64);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The last 8 bytes of a gzip stream are the CRC-32, then the length, 4 bytes each. Cutting 6 bytes
// leaves the compressed data whole and only 2 bytes of checksum, so unpacking must insist on a
// full, matching trailer even when all the text has come out.
TEST(Gunzip, RoundTripsAndReportsDamageUnderTheLabel) {
  const auto packed = gzip_bytes("가나다\nabc\n");
  auto text = embedded::gunzip_text(packed, "시험");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "가나다\nabc\n");

  auto truncated = packed;
  truncated.resize(truncated.size() - 6);
  auto short_result = embedded::gunzip(truncated, "시험");
  ASSERT_FALSE(short_result.ok());
  EXPECT_EQ(short_result.error().outermost(), "시험 를 푸는 데 실패했습니다");

  auto corrupt = packed;
  corrupt[corrupt.size() - 3] ^= 0xFF;  // the length field of the trailer
  EXPECT_FALSE(embedded::gunzip(corrupt, "시험").ok());
  auto crc = packed;
  crc[crc.size() - 8] ^= 0xFF;  // the checksum
  EXPECT_FALSE(embedded::gunzip(crc, "시험").ok());
  const std::vector<std::uint8_t> garbage{1, 2, 3, 4, 5};
  EXPECT_FALSE(embedded::gunzip(garbage, "시험").ok());
}

// 0xC3 opens a two-byte sequence, but '(' is no continuation byte. Unpacking succeeds here, so the
// failure comes from the text check, which puts its message on top of an underlying cause.
TEST(Gunzip, RejectsInvalidUtf8WithItsOwnContext) {
  auto result = embedded::gunzip_text(gzip_bytes("ok\xC3("), "목록");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().outermost(), "목록 가 UTF-8 이 아닙니다");
  EXPECT_EQ(result.error().messages().size(), 2u);
}

// Trimming comes before the '#' test, so an indented "#d" is a comment, while a '#' inside an
// entry stays. The ideographic and no-break spaces count as blanks too.
TEST(ListEntries, TrimsAndSkipsCommentsAndBlankLines) {
  const auto entries = embedded::list_entries("a\r\n  b  \n\n# c\n  #d\nX#Y");
  EXPECT_EQ(entries, (std::vector<std::string_view>{"a", "b", "X#Y"}));
  EXPECT_TRUE(embedded::list_entries("").empty());
  EXPECT_EQ(embedded::list_entries("\u3000가\u00A0\n"), (std::vector<std::string_view>{"가"}));
}

TEST(BuiltInData, HasTheExpectedSizes) {
  EXPECT_EQ(embedded::item_set().size(), 148u);
  EXPECT_EQ(embedded::move_set().size(), 902u);
  EXPECT_EQ(embedded::ability_set().size(), 310u);
  EXPECT_EQ(embedded::stone_list().size(), 75u);
  EXPECT_EQ(embedded::item_list().size(), 148u);
  EXPECT_EQ(embedded::types_by_dex().size(), 1025u);
  auto dex = load_pokedex("base_stats.csv");
  ASSERT_TRUE(dex.ok());
  EXPECT_EQ(dex->size(), 1025u);
  EXPECT_TRUE(embedded::move_set().contains("깨트리기"));
  EXPECT_TRUE(embedded::move_set().contains("깨뜨리다"));
  EXPECT_TRUE(embedded::item_set().contains("포커스렌즈"));
  EXPECT_TRUE(embedded::item_set().contains("라이츄나이트Y"));
}

// String comparison treats bytes as unsigned, so for UTF-8 this is also code point order. The
// emptiness check is needed because an empty list passes is_sorted.
TEST(BuiltInData, SortedListsAreInByteOrder) {
  for (const auto* list : {&embedded::item_list(), &embedded::move_list(), &embedded::ability_list(),
                           &embedded::stone_list()}) {
    ASSERT_FALSE(list->empty());
    EXPECT_TRUE(std::is_sorted(list->begin(), list->end()));
  }
  EXPECT_EQ(embedded::stone_list().front(), "가디안나이트");
}

// Keys are four-digit text with leading zeros, so "6" would not find this entry. Each element is
// the type set of one form.
TEST(BuiltInData, TypesOfKnownNumbers) {
  const auto& types = embedded::types_by_dex();
  const auto& charizard = types.at("0006");
  ASSERT_EQ(charizard.size(), 2u);
  EXPECT_EQ(charizard[0], (embedded::TypeSet{"드래곤", "불꽃"}));
  EXPECT_EQ(charizard[1], (embedded::TypeSet{"불꽃", "비행"}));
  EXPECT_EQ(types.at("0479").size(), 6u);
}

// ';' separates forms and '/' separates types. The trailing ';' yields a second form holding one
// empty name, a line without types gives no entry, and a repeated number keeps its last line.
TEST(TypesTable, SplitsFormsAndNamesAsTheyStand) {
  const auto table = embedded::parse_types_table("0001 독/풀;\n0002\n0003 물\n0003 불꽃/비행\n");
  ASSERT_EQ(table.size(), 2u);
  const auto& first = table.at("0001");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], (embedded::TypeSet{"독", "풀"}));
  EXPECT_EQ(first[1], (embedded::TypeSet{""}));
  ASSERT_EQ(table.at("0003").size(), 1u);
  EXPECT_EQ(table.at("0003")[0], (embedded::TypeSet{"불꽃", "비행"}));
}

// 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and could name the wrong entry, so
// overflow has to give no name. "0000" does parse but has no entry.
TEST(Pokedex, NamesSpritesByTheirLeadingNumber) {
  auto dex = load_pokedex("base_stats.csv");
  ASSERT_TRUE(dex.ok());
  EXPECT_EQ(dex->name_for_sprite("0026_01.png"), "라이츄");
  EXPECT_EQ(dex->name_for_sprite("0003.png"), "이상해꽃");
  EXPECT_EQ(dex->name_for_sprite("0386.png"), "테오키스");
  EXPECT_EQ(dex->name_for_sprite("abc.png"), std::nullopt);
  EXPECT_EQ(dex->name_for_sprite("0000.png"), std::nullopt);
  EXPECT_EQ(dex->name_for_sprite("99999999999.png"), std::nullopt);
  EXPECT_EQ(dex->name_for_sprite("4294967297.png"), std::nullopt);
}

TEST(Pokedex, ReadsTheTableRowByRow) {
  const std::string header = "도감번호,포켓몬,체력\n";
  auto empty = pokedex_from_table(header, "x/base_stats.csv");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().whole_chain(), "도감 CSV 에서 읽어낸 항목이 없음: x/base_stats.csv");

  // A repeated number keeps its first name here, unlike in the types table. A leading '+', blanks
  // and byte order marks before the number are accepted; a row with no name field is dropped, but
  // an empty field gives an empty name. The literal is split before "10" because the hex escape
  // would otherwise swallow those digits.
  auto dex = pokedex_from_table(header +
                                    "+25,피카츄,35\n25,다른이름\n\xEF\xBB\xBF 7 ,꼬부기 (모습)\r\n-3,음수\n3a,문자\n"
                                    "+,부호만\n,빈칸\n8\n9,,\n\xEF\xBB\xBF\xEF\xBB\xBF"
                                    "10,두 표시\n",
                                "p");
  ASSERT_TRUE(dex.ok());
  EXPECT_EQ(dex->names, (std::unordered_map<std::uint32_t, std::string>{
                            {25, "피카츄"}, {7, "꼬부기"}, {9, ""}, {10, "두 표시"}}));
}

// The cut happens only if something other than blanks precedes the parenthesis; otherwise the name
// would end up empty, so the whole trimmed text is kept.
TEST(StripFormSuffix, KeepsTheTextBeforeTheParenthesis) {
  const std::pair<std::string, std::string> cases[] = {
      {"꼬렛 (알로라의 모습)", "꼬렛"},
      {"테오키스 (노말폼)", "테오키스"},
      {"(노말폼)", "(노말폼)"},
      {"  ( 괄호 )  ", "( 괄호 )"},
      {"  피카츄 ", "피카츄"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_form_suffix(in), out) << in;
}

}  // namespace
