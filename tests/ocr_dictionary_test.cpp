#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "embedded.h"
#include "utf8.h"

namespace {

std::vector<std::string> dictionary_lines() {
  auto text = embedded::ocr_dictionary();
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().whole_chain());
  if (!text.ok()) return {};
  EXPECT_TRUE(text->ends_with('\n'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find('\n', start);
    lines.push_back(text->substr(start, end - start));
    start = end == std::string::npos ? text->size() : end + 1;
  }
  return lines;
}

TEST(OcrDictionary, HoldsOneDistinctCharacterPerClass) {
  const auto lines = dictionary_lines();
  ASSERT_EQ(lines.size(), 11945u);
  std::unordered_set<char32_t> seen;
  for (const auto& line : lines) {
    const auto chars = utf8::decode(line);
    ASSERT_EQ(chars.size(), 1u) << "line '" << line << "'";
    EXPECT_FALSE(utf8::is_white_space(chars[0])) << line;
    EXPECT_TRUE(seen.insert(chars[0]).second) << "repeated " << line;
  }
  // The groups: conjoining jamo, compatibility jamo, all syllables, printable ASCII, 347 further ones.
  const auto count_in = [&](char32_t first, char32_t last) {
    return std::count_if(seen.begin(), seen.end(), [&](char32_t c) { return c >= first && c <= last; });
  };
  EXPECT_EQ(count_in(0x1100, 0x11FF), 238);
  EXPECT_EQ(count_in(0x3131, 0x318E), 94);
  EXPECT_EQ(count_in(0xAC00, 0xD7A3), 11172);
  EXPECT_EQ(count_in(0x21, 0x7E), 94);
  // The characters the model is trained on come first, in code-point order: ASCII, then the
  // syllables; the untrained rest starts again at the first conjoining jamo.
  EXPECT_EQ(lines[0], "!");
  const auto rest = std::find(lines.begin(), lines.end(), "\u1100");
  ASSERT_NE(rest, lines.end());
  EXPECT_EQ(lines[static_cast<std::size_t>(rest - lines.begin()) - 1], "힝");
  EXPECT_TRUE(std::is_sorted(lines.begin(), rest, [](const std::string& a, const std::string& b) {
    return utf8::decode(a)[0] < utf8::decode(b)[0];
  }));
}

// The recogniser can only emit what the dictionary holds, so every character of the texts the game
// shows (names, patterns, Pokédex) must be in it.
TEST(OcrDictionary, CoversEveryCharacterOfTheBuiltInTexts) {
  const auto lines = dictionary_lines();
  std::unordered_set<char32_t> known{U' '};
  for (const auto& line : lines) {
    for (char32_t c : utf8::decode(line)) known.insert(c);
  }
  auto pokedex = load_pokedex("base_stats.csv");
  ASSERT_TRUE(pokedex.ok());
  std::vector<std::string_view> texts;
  for (const auto& [dex, name] : pokedex->names) texts.push_back(name);
  for (const auto* list : {&embedded::item_list(), &embedded::move_list(), &embedded::ability_list()}) {
    texts.insert(texts.end(), list->begin(), list->end());
  }
  const auto patterns = embedded::list_entries(embedded::templates_text());
  texts.insert(texts.end(), patterns.begin(), patterns.end());
  for (const auto text : texts) {
    for (char32_t c : utf8::decode(text)) {
      EXPECT_TRUE(known.contains(c)) << "'" << text << "' has a character outside the dictionary";
    }
  }
}

}  // namespace
