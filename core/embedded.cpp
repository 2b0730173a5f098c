/*
 * Finds the gzip assets linked into the program by label, inflates them, and turns them into
 * texts, name sets, sorted lists, a types table and the Pokédex. A label goes through compressed()
 * to the packed bytes, then gunzip(), and gunzip_text() adds a UTF-8 check. Shared assets pass
 * through text_of and bytes_of, which keep the result in a static and stop the program on failure;
 * per-call assets hand the caller a Result instead. The name sets and lists hold views into those
 * static texts, so the texts must stay unmodified while the views are in use.
 */
#include "embedded.h"

#include <zlib.h>

#include <algorithm>

#include "embedded_assets.h"
#include "utf8.h"

namespace embedded {
namespace {

std::string unpack_failed(std::string_view label) { return std::string(label) + " 를 푸는 데 실패했습니다"; }

// Unpacks a shared asset once; a failure here is a fault of the build, not of the user.
std::string unpack_shared_text(std::string_view label) {
  const auto bytes = compressed(label);
  // internal_fault does not return, so bytes holds a value from here on.
  if (!bytes) internal_fault(std::string(label) + " 가 프로그램에 없습니다");
  auto text = gunzip_text(*bytes, label);
  if (!text) internal_fault(text.error().whole_chain());
  return std::move(text).value();
}

std::vector<std::uint8_t> unpack_shared_bytes(std::string_view label) {
  const auto bytes = compressed(label);
  if (!bytes) internal_fault(std::string(label) + " 가 프로그램에 없습니다");
  auto raw = gunzip(*bytes, label);
  if (!raw) internal_fault(raw.error().whole_chain());
  return std::move(raw).value();
}


Result<std::string> unpack_per_call_text(std::string_view label) {
  const auto bytes = compressed(label);
  if (!bytes) return Error("built-in asset missing").context(unpack_failed(label));
  return gunzip_text(*bytes, label);
}

// One function-local static per label: initialised once, read without locking afterwards.
template <const char* Label>
const std::string& text_of() {
  // Each label instantiates its own copy of this function, and so its own static. The returned
  // reference stays valid, which the views built on it rely on.
  static const std::string text = unpack_shared_text(Label);
  return text;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kTemplates[] = "templates.gz";
constexpr char kStones[] = "stones_ko.gz";
constexpr char kItems[] = "items_ko.gz";
constexpr char kMoves[] = "moves_ko.gz";
constexpr char kAbilities[] = "abilities_ko.gz";
constexpr char kTypes[] = "types_ko.gz";
constexpr char kHpDigits[] = "hp_digits.gz";
constexpr char kOrderDigits[] = "order_digits.gz";
constexpr char kTypeIcons[] = "type_icons.gz";

template <const char* Label>
std::span<const std::uint8_t> bytes_of() {
  static const std::vector<std::uint8_t> bytes = unpack_shared_bytes(Label);
  return bytes;
}

// Takes pointers because the set keeps views into the texts: an initializer list of strings would
// hold copies and leave the views dangling. An entry found in several texts is stored once.
NameSet set_of(std::initializer_list<const std::string*> texts) {
  NameSet set;
  for (const std::string* text : texts)
    for (std::string_view entry : list_entries(*text)) set.insert(entry);
  return set;
}

NameList sorted(NameList list) {
  std::sort(list.begin(), list.end());  // string_view compares bytes
  return list;
}

NameList sorted_members(const NameSet& set) { return sorted(NameList(set.begin(), set.end())); }

}  // namespace

std::optional<std::span<const std::uint8_t>> compressed(std::string_view label) {
  for (const AssetBlob& blob : asset_blobs())
    if (label == blob.label) return std::span<const std::uint8_t>(blob.begin, blob.end);
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> bytes, std::string_view label) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so plain zlib data
  // is refused.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Error("inflateInit2 failed").context(unpack_failed(label));
  std::vector<std::uint8_t> out;
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  do {
    const std::size_t done = out.size();
    // Grows the buffer behind the bytes already written: 64 KiB at first, then 128 KiB and 256 KiB
    // as each round fills it. The second resize below cuts off what inflate left unused, so
    // out.size() is again the true length.
    out.resize(std::max<std::size_t>(done * 2, 64 * 1024));
    stream.next_out = out.data() + done;
    stream.avail_out = static_cast<uInt>(out.size() - done);
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
    // No progress with no input left means the data stops early; empty input ends here too.
    // Without this exit the loop would go on forever, since Z_BUF_ERROR otherwise means another
    // round with more room.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      inflateEnd(&stream);
      return Error("unexpected end of compressed data").context(unpack_failed(label));
    }
  } while (status == Z_OK || status == Z_BUF_ERROR);
  const std::string message = stream.msg ? stream.msg : "corrupt compressed data";
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return Error(message).context(unpack_failed(label));
  return out;
}

Result<std::string> gunzip_text(std::span<const std::uint8_t> bytes, std::string_view label) {
  auto raw = gunzip(bytes, label);
  if (!raw) return std::move(raw).error();
  std::string text(raw->begin(), raw->end());
  if (const auto bad = utf8::first_invalid(text))
    return Error("invalid UTF-8 sequence at byte " + std::to_string(*bad))
        .context(std::string(label) + " 가 UTF-8 이 아닙니다");
  return text;
}

// The label is both the lookup key and the name shown in errors, so it must equal the asset
// table's label byte for byte.
Result<std::string> pokedex_csv() { return unpack_per_call_text("도감 CSV"); }
Result<std::vector<std::uint8_t>> ocr_model() { return unpack("한글 인식 모델"); }
Result<std::vector<std::uint8_t>> ocr_model_float() { return unpack("한글 인식 모델 (실수)"); }

Result<std::vector<std::uint8_t>> unpack(std::string_view label) {
  const auto bytes = compressed(label);
  if (!bytes) return Error("built-in asset missing").context(unpack_failed(label));
  return gunzip(*bytes, label);
}

Result<std::string> ocr_dictionary() { return unpack_per_call_text("한글 사전"); }

// Trimming comes before the '#' test, so an indented comment line is skipped as well. A '#' later
// in a line stays part of the entry.
std::vector<std::string_view> list_entries(std::string_view text) {
  std::vector<std::string_view> entries;
  for (std::string_view line : utf8::lines(text)) {
    line = utf8::trim(line);
    if (!line.empty() && line.front() != '#') entries.push_back(line);
  }
  return entries;
}

const std::string& templates_text() { return text_of<kTemplates>(); }

const NameSet& item_set() {
  static const NameSet set = set_of({&text_of<kItems>(), &text_of<kStones>()});
  return set;
}
const NameSet& move_set() {
  static const NameSet set = set_of({&text_of<kMoves>()});
  return set;
}
const NameSet& ability_set() {
  static const NameSet set = set_of({&text_of<kAbilities>()});
  return set;
}
const NameList& item_list() {
  static const NameList list = sorted_members(item_set());
  return list;
}
const NameList& move_list() {
  static const NameList list = sorted_members(move_set());
  return list;
}
const NameList& ability_list() {
  static const NameList list = sorted_members(ability_set());
  return list;
}
const NameList& stone_list() {
  // Sorted straight from the entries, not through a set, so a stone listed twice would appear
  // twice here.
  static const NameList list = sorted(list_entries(text_of<kStones>()));
  return list;
}

// Splits each entry at its first space, then the rest at ';' into forms and each form at '/' into
// types. "0026 a;b/a" gives key "0026" with the forms {a} and {a, b}. An entry without a space is
// skipped, and a repeated key keeps its last line.
TypesByDex parse_types_table(std::string_view text) {
  TypesByDex table;
  for (std::string_view entry : list_entries(text)) {
    const std::size_t space = entry.find(' ');
    if (space == std::string_view::npos) continue;
    std::vector<TypeSet> forms;
    std::string_view rest = entry.substr(space + 1);
    for (std::size_t start = 0;;) {
      // find gives npos after the last ';', and min turns that into the end of the text, so the
      // last form needs no separator. The inner loop does the same with '/'.
      const std::size_t end = std::min(rest.find(';', start), rest.size());
      const std::string_view form = rest.substr(start, end - start);
      TypeSet names;
      for (std::size_t a = 0;;) {
        const std::size_t b = std::min(form.find('/', a), form.size());
        names.insert(std::string(form.substr(a, b - a)));
        if (b == form.size()) break;
        a = b + 1;
      }
      forms.push_back(std::move(names));
      if (end == rest.size()) break;
      start = end + 1;
    }
    table[std::string(entry.substr(0, space))] = std::move(forms);
  }
  return table;
}

const TypesByDex& types_by_dex() {
  static const TypesByDex table = parse_types_table(text_of<kTypes>());
  return table;
}

std::span<const std::uint8_t> hp_digits_png() { return bytes_of<kHpDigits>(); }
std::span<const std::uint8_t> order_digits_png() { return bytes_of<kOrderDigits>(); }
std::span<const std::uint8_t> type_icons_png() { return bytes_of<kTypeIcons>(); }

}  // namespace embedded

// The range is checked after every digit, so value never exceeds 32 bits before the next
// multiplication and the 64-bit sum cannot wrap. "4294967295" passes, "4294967296" gives nothing,
// and so does a lone "+".
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A name that starts with '(' has nothing before it, so the whole trimmed name is kept rather than
// an empty one.
std::string strip_form_suffix(std::string_view name) {
  const std::string_view head = utf8::trim(name.substr(0, name.find('(')));
  return std::string(head.empty() ? utf8::trim(name) : head);
}

std::optional<std::string> Pokedex::name_for_sprite(std::string_view sprite) const {
  std::size_t digits = 0;
  while (digits < sprite.size() && sprite[digits] >= '0' && sprite[digits] <= '9') ++digits;
  // Checked here because a sprite name without leading digits has no number to look up. A run of
  // digits too long for 32 bits is turned away by parse_u32 below.
  if (digits == 0) return std::nullopt;
  const auto number = parse_u32(sprite.substr(0, digits));
  if (!number) return std::nullopt;
  const auto it = names.find(*number);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Pokedex::names_holding_topic_particle() const {
  std::vector<std::string> found;
  for (const auto& [number, name] : names)
    if (name.find("는") != std::string::npos || name.find("은") != std::string::npos) found.push_back(name);
  // The map has no defined order; sorting makes the result the same on every run.
  std::sort(found.begin(), found.end());
  return found;
}

// Drops the first line as the header whatever it holds, then reads the number and name from the
// first two fields. Lines without a comma or a valid number are skipped, but a table that yields
// no entry is an error.
Result<Pokedex> pokedex_from_table(std::string_view table, const std::string& path) {
  Pokedex dex;
  bool header = true;
  for (std::string_view line : utf8::lines(table)) {
    if (header) { header = false; continue; }
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    std::string_view number_field = line.substr(0, comma);
    while (number_field.starts_with("\xEF\xBB\xBF")) number_field.remove_prefix(3);
    const auto number = parse_u32(utf8::trim(number_field));
    // The first row of a number wins, so later rows with the same number do not replace its name.
    if (!number || dex.names.contains(*number)) continue;
    const std::string_view rest = line.substr(comma + 1);
    // Cuts the name at the next comma, or takes the rest when there is none: "19,꼬렛 (알로라의 모습),x"
    // stores "꼬렛" under 19.
    dex.names.emplace(*number, strip_form_suffix(rest.substr(0, rest.find(','))));
  }
  if (dex.names.empty()) return Error("도감 CSV 에서 읽어낸 항목이 없음: " + path);
  return dex;
}

Result<Pokedex> load_pokedex(const std::string& path) {
  auto table = embedded::pokedex_csv();
  if (!table) return std::move(table).error();
  // The names are copied into the Pokédex, so it outlives the unpacked table, which is freed on
  // return.
  return pokedex_from_table(*table, path);
}
