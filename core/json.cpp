/*
 * Parses JSON under a nesting limit, and looks up and edits members of ordered objects.
 * parse_limited runs the library's parser into DepthLimitedBuilder, which counts open containers
 * and stops the parse at the limit; parser exceptions become Result errors. The lookup and number
 * helpers answer a wrong type with an empty result instead of an exception.
 */
#include "json.h"

#include <limits>

#include <cmath>

namespace json {

namespace {

// The library's own tree builder, with a depth count on top: every object and array start is
// seen once, so the check costs nothing per element (unlike a parse callback, which looks over
// the parent again at every object end).
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  DepthLimitedBuilder(Json& result, int max_depth, std::vector<std::string>* top_keys)
      : json_sax_dom_parser(result), max_depth_(max_depth), top_keys_(top_keys) {}

  // The depth check runs first, so a container past the limit is not built, and returning false
  // stops the parser.
  bool start_object(std::size_t size) { return enter() && json_sax_dom_parser::start_object(size); }
  bool start_array(std::size_t size) { return enter() && json_sax_dom_parser::start_array(size); }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }
  bool key(Json::string_t& name) {
    // Depth 1 means directly inside the outermost container. In [{"a": 1}] the key sits at depth 2
    // and is not recorded.
    if (depth_ == 1 && top_keys_ != nullptr) top_keys_->push_back(name);
    return json_sax_dom_parser::key(name);
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    // With a limit of 2, [[1]] passes and the third bracket of [[[1]]] stops the parse.
    if (++depth_ > max_depth_) too_deep_ = true;
    return !too_deep_;
  }

  int max_depth_;
  std::vector<std::string>* top_keys_;
  int depth_ = 0;
  bool too_deep_ = false;
};

// The reader's message without the piece of input it quotes.
std::string without_quoted_input(std::string message) {
  if (const auto quoted = message.find("; last read:"); quoted != std::string::npos) message.erase(quoted);
  return message;
}

}  // namespace

Result<Json> parse_limited(std::string_view text, int max_depth, std::vector<std::string>* top_keys) {
  Json result;
  DepthLimitedBuilder builder(result, max_depth, top_keys);
  try {
    const bool parsed = Json::sax_parse(text, &builder);
    // Tested before `parsed`, because stopping at the limit also makes sax_parse return false.
    if (builder.too_deep()) return Error("parse error: nested deeper than " + std::to_string(max_depth) + " levels");
    if (!parsed) return Error("parse error");
  } catch (const Json::exception& failure) {
    return Error(without_quoted_input(failure.what()));
  }
  return result;
}

std::string dump_document(const Json& value) {
  // The replace handler writes invalid UTF-8 as the replacement character, where the default would
  // throw.
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // The pointer leads into `object` and is good only until that object changes.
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
      // The last pair is skipped here because it was already placed at the removed key's position:
      // removing a from a, b, c gives c, b.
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
  // The parser stores non-negative integers as unsigned, but a value built from a signed integer
  // in code keeps the signed kind.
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
