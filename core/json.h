// JSON as the program writes it: insertion-ordered objects, two-space pretty print without a final
// newline, non-finite floats as null, floats in the shortest form that reads back.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

using Json = nlohmann::ordered_json;

namespace json {

// Parses a whole JSON text in time linear in its length. Nesting deeper than `max_depth` is an
// error (a value nested thousands of levels would overflow the stack when it is later copied or
// printed). `top_keys`, when given, receives the keys of a top-level object in file order,
// repeated ones included. Error texts never quote the text itself.
Result<Json> parse_limited(std::string_view text, int max_depth, std::vector<std::string>* top_keys = nullptr);

// Pretty-printed document text (nlohmann already writes NaN and infinities as null and keeps ".0").
std::string dump_document(const Json& value);

// A finite float as a number, anything else as null.
Json number_or_null(double value);

// Sets a key: replaces the value where it stands, or appends a new key at the end.
void set_key(Json& object, const std::string& key, Json value);

// The value under a key of an object, or null when the value is no object or lacks the key.
const Json* member(const Json& object, std::string_view key);
// The text under a key, when it is a string.
std::optional<std::string> string_member(const Json& object, std::string_view key);

// A non-negative integer value, of either of the reader's integer kinds; nothing for a negative
// integer, a float or any other value.
std::optional<std::uint64_t> non_negative_integer(const Json& value);
// The same within 32 bits.
std::optional<std::uint32_t> u32_value(const Json& value);

// Removes a key by moving the object's last key into its place.
void remove_key_moving_last(Json& object, std::string_view key);

}  // namespace json
