// The game data and models built into the program: unpacking, the name lists and sets, the types
// table, the Pokédex, and the bytes of the glyph and icon strips.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error.h"

namespace embedded {

// The compressed bytes of a built-in asset, or nothing when the program has no asset of that label.
std::optional<std::span<const std::uint8_t>> compressed(std::string_view label);

// Inflates one gzip member. Errors carry "{label} 를 푸는 데 실패했습니다".
Result<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> bytes, std::string_view label);
// The unpacked bytes of a built-in asset; a missing asset is an error naming the label.
Result<std::vector<std::uint8_t>> unpack(std::string_view label);
// gunzip, then the bytes must be UTF-8.
Result<std::string> gunzip_text(std::span<const std::uint8_t> bytes, std::string_view label);

// Per-call assets: unpacked anew on every call, owned by the caller.
Result<std::string> pokedex_csv();
Result<std::vector<std::uint8_t>> ocr_model();
// The same weights with every layer in floats (exported together with the 8-bit model).
Result<std::vector<std::uint8_t>> ocr_model_float();
Result<std::string> ocr_dictionary();

// The entries of a text list, in order, as views into the text.
std::vector<std::string_view> list_entries(std::string_view text);

using NameSet = std::unordered_set<std::string_view>;
using NameList = std::vector<std::string_view>;

// Shared read-only values, built once on first use and kept for the life of the process.
const std::string& templates_text();
const NameSet& item_set();     // held items, then mega stones
const NameSet& move_set();
const NameSet& ability_set();
const NameList& item_list();   // the set's members in byte order
const NameList& move_list();
const NameList& ability_list();
const NameList& stone_list();  // the stone entries in byte order

// Dex key ("0026") to the type sets of its forms, in file order.
using TypeSet = std::set<std::string>;
using TypesByDex = std::unordered_map<std::string, std::vector<TypeSet>>;
const TypesByDex& types_by_dex();
TypesByDex parse_types_table(std::string_view text);

// PNG bytes of the three strips.
std::span<const std::uint8_t> hp_digits_png();
std::span<const std::uint8_t> order_digits_png();
std::span<const std::uint8_t> type_icons_png();

}  // namespace embedded

// Dex number to Korean display name.
class Pokedex {
 public:
  std::unordered_map<std::uint32_t, std::string> names;

  // The display name of a sprite file name's leading dex number ("0026_01.png" -> 26).
  std::optional<std::string> name_for_sprite(std::string_view sprite) const;
  // The names that hold "는" or "은" themselves ("고동치는달"), sorted: a search for the topic
  // particle must look past them.
  std::vector<std::string> names_holding_topic_particle() const;
  std::size_t size() const { return names.size(); }
};

// Builds the Pokédex from the built-in table; `path` only names it in the error.
Result<Pokedex> load_pokedex(const std::string& path);
// The same from a given table text.
Result<Pokedex> pokedex_from_table(std::string_view table, const std::string& path);
// "꼬렛 (알로라의 모습)" -> "꼬렛".
std::string strip_form_suffix(std::string_view name);
// An unsigned 32-bit decimal: optional "+", then at least one ASCII digit, within range.
std::optional<std::uint32_t> parse_u32(std::string_view text);
