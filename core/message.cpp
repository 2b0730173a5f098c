#include "message.h"

#include "utf8.h"

namespace message {
namespace {

constexpr std::string_view kOpponentWord = "상대";

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

char32_t single_char(std::string_view bytes) {
  const std::u32string chars = utf8::decode(bytes);
  return chars.size() == 1 ? chars[0] : U'\uFFFD';
}

// Length in bytes of the first character of a non-empty text.
std::size_t first_char_size(std::string_view text) {
  std::size_t size = 1;
  while (size < text.size() && is_continuation(text[size])) ++size;
  return size;
}

// Start of the last character of a non-empty text.
std::size_t last_char_start(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && is_continuation(text[start])) --start;
  return start;
}

template <typename Strip>
std::string_view trim_chars(std::string_view text, Strip strip) {
  while (!text.empty()) {
    const std::size_t size = first_char_size(text);
    if (!strip(single_char(text.substr(0, size)))) break;
    text.remove_prefix(size);
  }
  while (!text.empty()) {
    const std::size_t start = last_char_start(text);
    if (!strip(single_char(text.substr(start)))) break;
    text = text.substr(0, start);
  }
  return text;
}

bool is_line_edge_mark(char32_t c) {
  switch (c) {
    case U'!': case U'"': case U'\'': case U'(': case U')': case U'*': case U',': case U'-': case U'.':
    case U':': case U';': case U'?': case U'[': case U']': case U'_': case U'\u00A9': case U'\u00B7':
    case U'\u2022':
      return true;
    default:
      return utf8::is_white_space(c);
  }
}

std::optional<std::pair<std::string_view, std::string_view>> split_at(std::string_view text, std::string_view at) {
  const std::size_t pos = text.find(at);
  if (pos == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, pos), text.substr(pos + at.size())};
}

std::string remove_all(std::string_view text, std::string_view piece) {
  std::string out;
  for (std::size_t pos = 0;;) {
    const std::size_t found = text.find(piece, pos);
    if (found == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, found - pos));
    pos = found + piece.size();
  }
}

}  // namespace

std::optional<Parsed> parse(std::string_view line) {
  (void)line;
  return std::nullopt;
}

void append_json(Json& object, const Parsed& parsed) {
  object["action"] = parsed.action;
  if (parsed.side) object["side"] = *parsed.side;
  if (parsed.who) object["who"] = *parsed.who;
  if (parsed.what) object["what"] = *parsed.what;
}

Json to_json(const Parsed& parsed) {
  Json object = Json::object();
  append_json(object, parsed);
  return object;
}

std::string_view trim_line(std::string_view text) { return trim_chars(text, is_line_edge_mark); }

SideSplit split_side(std::string_view text) {
  if (text.starts_with(kOpponentWord) && text.size() > kOpponentWord.size()) {
    const char next = text[kOpponentWord.size()];
    // A comma or full stop may carry one blank after it; trimming the rest takes it along.
    if (next == ' ' || next == ',' || next == '.')
      return {"opp", utf8::trim_start(text.substr(kOpponentWord.size() + 1))};
  }
  return {"my", text};
}

SideSplit name_side(std::string_view text) { return split_side(utf8::trim(text)); }

std::optional<std::pair<std::string_view, std::string_view>> topic_split(std::string_view text) {
  if (auto parts = split_at(text, "는")) return parts;
  return split_at(text, "은");
}

std::optional<std::string_view> subject_of(std::string_view text) {
  const auto parts = topic_split(text);
  if (!parts) return std::nullopt;
  const std::string_view subject = utf8::trim(parts->first);
  if (subject.empty()) return std::nullopt;
  return subject;
}

std::optional<std::pair<std::string_view, std::string_view>> split_subject(std::string_view text) {
  const auto parts = topic_split(text);
  if (!parts) return std::nullopt;
  const std::string_view subject = utf8::trim(parts->first);
  const std::string_view rest = utf8::trim(parts->second);
  if (subject.empty() || rest.empty()) return std::nullopt;
  return std::pair{subject, rest};
}

std::optional<std::string_view> strip_topic_josa(std::string_view text) {
  std::string_view name = utf8::trim_end(text);
  if (!name.ends_with("은") && !name.ends_with("는")) return std::nullopt;
  name = utf8::trim(name.substr(0, name.size() - std::string_view("는").size()));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<TrainerAction> split_trainer_action(std::string_view text, std::string_view cue) {
  if (!text.ends_with(cue)) return std::nullopt;
  const std::string_view before = utf8::trim_end(text.substr(0, text.size() - cue.size()));
  auto parts = split_at(before, "는 ");
  if (!parts) parts = split_at(before, "은 ");
  if (!parts) return std::nullopt;
  const std::string_view trainer = utf8::trim(parts->first);
  std::string_view pokemon = utf8::trim(parts->second);
  while (pokemon.ends_with("을") || pokemon.ends_with("를")) pokemon.remove_suffix(std::string_view("를").size());
  if (trainer.empty() || pokemon.empty()) return std::nullopt;
  return TrainerAction{trainer, pokemon};
}

std::string_view last_word(std::string_view text) {
  const std::size_t blank = text.rfind(' ');
  return utf8::trim(blank == std::string_view::npos ? text : text.substr(blank + 1));
}

std::string move_text(std::string_view text) {
  std::string_view name = trim_line(text);
  // The recogniser sometimes reads a mark before the move as "0"; a real leading digit stays.
  if (name.starts_with('0') && (name.size() == 1 || name[1] < '0' || name[1] > '9')) name.remove_prefix(1);
  return remove_all(name, " ");
}

std::string stat_change_text(std::string_view text) { return remove_all(text, "크게"); }

}  // namespace message
