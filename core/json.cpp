#include "json.h"

#include <limits>

#include <cmath>

namespace json {

std::string dump_document(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

void set_key(Json& object, const std::string& key, Json value) { object[key] = std::move(value); }

void remove_key_moving_last(Json& object, std::string_view key) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it == object.end()) return;
  const auto last = std::prev(object.end());
  if (it != last) {
    // Rebuild with the last pair moved into the removed key's position.
    Json rebuilt = Json::object();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
      if (entry == last) continue;
      if (entry == it)
        rebuilt[last.key()] = std::move(last.value());
      else
        rebuilt[entry.key()] = std::move(entry.value());
    }
    object = std::move(rebuilt);
    return;
  }
  object.erase(it);
}

std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint32_t> u32_value(const Json& value) {
  const auto number = non_negative_integer(value);
  if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

}  // namespace json
