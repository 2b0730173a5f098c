/*
 * Converts party readings to and from JSON and adjusts the names inside them. Reading is
 * table-driven: each record type has a constexpr table of fields, and one set of templates walks
 * that table for both the object and the array form. Errors travel back as Result values, so the
 * first bad value ends the whole read and no partial record is returned. Writing goes through the
 * to_json overloads, which nest through one another. The remaining functions work on names:
 * matching one against a party, and moving sprite file names out of the name fields.
 */
#include "party.h"

#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

#include "embedded.h"
#include "text_helpers.h"

namespace {

// ---- Writing -------------------------------------------------------------------------------

Json candidate_list(const std::vector<Candidate>& candidates) {
  // Starting from an array rather than a default value makes an empty list come out as [] and not
  // as null, which read_list would refuse.
  Json list = Json::array();
  for (const auto& candidate : candidates) list.push_back(candidate);
  return list;
}

// ---- Reading -------------------------------------------------------------------------------

// How a value shows in a type error, so the message says what was found.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // Bytes that are no UTF-8 are shown replaced rather than thrown over.
    case Json::value_t::string: return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Reached by the kinds without a JSON text form, such as binary values.
    default: return "value";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  return Error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

// Integers are accepted and widened to double. Null is no number, so a score that was written as
// null makes the read fail.
Result<double> read_score(const Json& value) {
  if (!value.is_number()) return invalid_type(value, "f64");
  return value.get<double>();
}

// Two different errors are possible: an integer that does not fit, such as -1, is an invalid
// value, while a string or a fraction is an invalid type.
Result<std::uint32_t> read_u32(const Json& value) {
  if (const auto number = json::u32_value(value)) return *number;
  if (value.is_number_integer()) return Error("invalid value: integer `" + value.dump() + "`, expected u32");
  return invalid_type(value, "u32");
}

// One field of a record: its key, whether it must be present, and how its value is read into it.
template <typename Record>
struct Field {
  std::string_view key;
  bool required;
  Result<void> (*read)(const Json& value, Record& record);
};

// Declared ahead because the readers are recursive: a list reads records, and a record's field may
// itself be a list.
template <typename Record>
Result<Record> read_record(const Json& value, std::string_view type_name, std::span<const Field<Record>> fields);

template <typename Record>
Result<std::vector<Record>> read_list(const Json& value, std::string_view type_name,
                                      std::span<const Field<Record>> fields) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<Record> records;
  records.reserve(value.size());
  for (const auto& element : value) {
    // The first element that fails ends the list, and its error is passed on without the element's
    // position.
    auto record = read_record(element, type_name, fields);
    if (!record) return std::move(record).error();
    records.push_back(std::move(*record));
  }
  return records;
}

// Walks the keys that are present, then checks for those that are missing. A wrong type is
// therefore reported before a missing field. Keys that are not in the table are skipped, and an
// absent optional field keeps the record's default.
template <typename Record>
Result<Record> read_object(const Json& value, std::span<const Field<Record>> fields) {
  Record record;
  std::vector<bool> met(fields.size(), false);
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != it.key()) continue;
      // An optional field may be absent, but once present its value must have the right type; null
      // is not taken as absent.
      if (auto read = fields[i].read(it.value(), record); !read) return std::move(read).error();
      met[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !met[i]) return Error("missing field `" + std::string(fields[i].key) + "`");
  return record;
}

std::string expected_length(std::string_view type_name, std::size_t count) {
  return std::string(type_name) + " with " + std::to_string(count) + " elements";
}

// Takes elements by position, so the table order is the array layout. With the candidate table,
// two elements stop at the required third field: "invalid length 2, expected struct Candidate with
// 3 elements".
template <typename Record>
Result<Record> read_array(const Json& value, std::string_view type_name, std::span<const Field<Record>> fields) {
  Record record;
  const std::size_t count = value.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= count) {
      // Optional fields at the end keep their defaults; a required one cannot be left out.
      if (fields[i].required)
        return Error("invalid length " + std::to_string(count) + ", expected " + expected_length(type_name, fields.size()));
      continue;
    }
    if (auto read = fields[i].read(value[i], record); !read) return std::move(read).error();
  }
  // Surplus elements are checked last, so a type error in an earlier element is reported first.
  if (count > fields.size())
    return Error("invalid length " + std::to_string(count) + ", expected " + expected_length(type_name, fields.size()));
  return record;
}

template <typename Record>
Result<Record> read_record(const Json& value, std::string_view type_name, std::span<const Field<Record>> fields) {
  if (value.is_object()) return read_object(value, fields);
  if (value.is_array()) return read_array(value, type_name, fields);
  return invalid_type(value, type_name);
}

// Stores a read value into a field, or passes the error on.
template <typename T>
Result<void> store(Result<T> read, T& field) {
  if (!read) return std::move(read).error();
  field = std::move(*read);
  return {};
}

constexpr std::string_view kCandidateType = "struct Candidate";
constexpr std::string_view kEntryType = "struct PokemonEntry";
constexpr std::string_view kSelectionType = "struct SelectionEntry";
constexpr std::string_view kPartyType = "struct PartyResult";

// Moving or inserting an entry changes what the array form means. Here sprite is optional by key
// only: in an array it must be given, because the required score follows it.
constexpr Field<Candidate> kCandidateFields[] = {
    {"name", true, [](const Json& v, Candidate& c) { return store(read_string(v), c.name); }},
    {"sprite", false, [](const Json& v, Candidate& c) { return store(read_string(v), c.sprite); }},
    {"score", true, [](const Json& v, Candidate& c) { return store(read_score(v), c.score); }},
};

// Candidates come last, so an array of three elements is still complete and leaves the list empty.
constexpr Field<PokemonEntry> kEntryFields[] = {
    {"name", true, [](const Json& v, PokemonEntry& e) { return store(read_string(v), e.name); }},
    {"sprite", false, [](const Json& v, PokemonEntry& e) { return store(read_string(v), e.sprite); }},
    {"score", true, [](const Json& v, PokemonEntry& e) { return store(read_score(v), e.score); }},
    {"candidates", false,
     [](const Json& v, PokemonEntry& e) {
       // The record type is spelled out because it cannot be deduced from a plain array passed
       // where a span is expected.
       return store(read_list<Candidate>(v, kCandidateType, kCandidateFields), e.candidates);
     }},
};

constexpr Field<SelectionEntry> kSelectionFields[] = {
    {"order", true, [](const Json& v, SelectionEntry& s) { return store(read_u32(v), s.order); }},
    {"slot", true, [](const Json& v, SelectionEntry& s) { return store(read_u32(v), s.slot); }},
    {"name", true, [](const Json& v, SelectionEntry& s) { return store(read_string(v), s.name); }},
    {"sprite", false, [](const Json& v, SelectionEntry& s) { return store(read_string(v), s.sprite); }},
};

Result<std::vector<PokemonEntry>> read_party(const Json& value) {
  return read_list<PokemonEntry>(value, kEntryType, kEntryFields);
}

// All three keys must be present, though each list may be empty.
constexpr Field<PartyResult> kPartyFields[] = {
    {"my_party", true, [](const Json& v, PartyResult& p) { return store(read_party(v), p.my_party); }},
    {"opp_party", true, [](const Json& v, PartyResult& p) { return store(read_party(v), p.opp_party); }},
    {"my_selection", true,
     [](const Json& v, PartyResult& p) {
       return store(read_list<SelectionEntry>(v, kSelectionType, kSelectionFields), p.my_selection);
     }},
};

}  // namespace

void to_json(Json& json, const Candidate& candidate) {
  json = Json::object();
  json["name"] = candidate.name;
  json["sprite"] = candidate.sprite;
  json["score"] = json::number_or_null(candidate.score);
}

void to_json(Json& json, const PokemonEntry& entry) {
  json = Json::object();
  json["name"] = entry.name;
  json["sprite"] = entry.sprite;
  json["score"] = json::number_or_null(entry.score);
  json["candidates"] = candidate_list(entry.candidates);
}

void to_json(Json& json, const SelectionEntry& entry) {
  json = Json::object();
  json["order"] = entry.order;
  json["slot"] = entry.slot;
  json["name"] = entry.name;
  json["sprite"] = entry.sprite;
}

void to_json(Json& json, const PartyResult& party) {
  json = Json::object();
  json["my_party"] = Json::array();
  for (const auto& entry : party.my_party) json["my_party"].push_back(entry);
  json["opp_party"] = Json::array();
  for (const auto& entry : party.opp_party) json["opp_party"].push_back(entry);
  json["my_selection"] = Json::array();
  for (const auto& entry : party.my_selection) json["my_selection"].push_back(entry);
}

// Checks shape and types only; the entries keep the order they have in the input.
Result<PartyResult> deserialize_party_result(const Json& value) {
  return read_record<PartyResult>(value, kPartyType, kPartyFields);
}

namespace battle_events {

std::optional<std::string> best_party_match_in(std::string_view name, const std::vector<PokemonEntry>& party) {
  const PokemonEntry* best = closest_named(party, name, [](const PokemonEntry& entry) -> std::string_view { return entry.name; });
  if (!best) return std::nullopt;
  // Copies the name out, so the result does not depend on the party staying alive.
  return best->name;
}

void best_party_match(std::string& name, const std::vector<PokemonEntry>& party) {
  if (auto match = best_party_match_in(name, party)) name = std::move(*match);
}

}  // namespace battle_events

namespace battle_log {

void fill_sprite(std::string& name, std::string& sprite, const Pokedex& pokedex) {
  if (!sprite.empty()) return;
  // The file name must be saved before the next line overwrites it. When the Pokedex has no name
  // for the sprite, both fields end up holding the file name.
  sprite = name;
  name = pokedex.name_for_sprite(sprite).value_or(sprite);
}

}  // namespace battle_log

void PartyResult::limit_selection(std::uint32_t max_order) {
  // The remaining picks keep their order: with a limit of 3, orders 1, 2, 3, 4 become 1, 2, 3.
  std::erase_if(my_selection, [max_order](const SelectionEntry& entry) { return entry.order > max_order; });
}

void PartyResult::fill_sprites(const Pokedex& pokedex) {
  // Loops over pointers so that the entries are changed in place and not in copies.
  for (auto* party : {&my_party, &opp_party}) {
    for (auto& entry : *party) {
      battle_log::fill_sprite(entry.name, entry.sprite, pokedex);
      for (auto& candidate : entry.candidates) battle_log::fill_sprite(candidate.name, candidate.sprite, pokedex);
    }
  }
  for (auto& entry : my_selection) battle_log::fill_sprite(entry.name, entry.sprite, pokedex);
}
