/*
 * Converts between UTF-8 bytes and characters, checks validity, and splits and trims text. One
 * lenient decoder, `next`, serves decode, first_invalid and both trims: it always moves forward
 * and gives U+FFFD for bad input, so the loops around it end on any text. length and lines work on
 * the bytes directly. The views returned by lines and the trims point into the caller's text,
 * which must outlive them.
 */
#include "utf8.h"

namespace utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[pos]; advances pos. Returns U+FFFD for an invalid sequence.
char32_t next(std::string_view text, std::size_t& pos) {
  // `pos` must be inside the text, as the lead byte is read without a check. The cast keeps bytes
  // from 0x80 up from turning negative where char is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) { ++pos; return lead; }
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  // `min` is the smallest value that needs this many bytes. A stray continuation byte or a lead
  // from 0xF8 up matches no branch and is consumed alone.
  if ((lead & 0xE0) == 0xC0) { extra = 1; c = lead & 0x1F; min = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { extra = 2; c = lead & 0x0F; min = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { extra = 3; c = lead & 0x07; min = 0x10000; }
  else { ++pos; return kReplacement; }
  std::size_t i = pos + 1;
  for (int k = 0; k < extra; ++k, ++i) {
    // Stops at the byte that broke the sequence without consuming it, so E2 82 followed by "A"
    // gives one U+FFFD and then the "A".
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) { pos = i; return kReplacement; }
    c = (c << 6) | (byte(i) & 0x3F);
  }
  pos = i;
  // Refuses overlong forms, values past the Unicode range and surrogates. C0 80 decodes to 0,
  // below its minimum of 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

}  // namespace

std::u32string decode(std::string_view text) {
  std::u32string out;
  // Each character uses up at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next(text, pos));
  return out;
}

// Expects a scalar value, as decode produces; the range alone picks the number of bytes.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size() * 3);
  for (char32_t c : chars) append(out, c);
  return out;
}

std::optional<std::size_t> first_invalid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next(text, pos);
    // `next` returns U+FFFD for a genuine U+FFFD too, so the consumed bytes are compared with that
    // character's own encoding.
    if (c == kReplacement && text.substr(start, pos - start) != "\xEF\xBF\xBD") return start;
  }
  return std::nullopt;
}

bool is_valid(std::string_view text) { return !first_invalid(text); }

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // For a last line without a line feed this passes the end and stops the loop. "a\n\nb\n" gives
    // "a", "" and "b".
    start = end + 1;
  }
  return out;
}

std::size_t length(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that are not continuation bytes. This equals decode's count for valid text,
  // but a stray continuation byte adds nothing here.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Covers composed syllables; a lone consonant such as ㄱ lies outside the range.
bool is_hangul_syllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t after = pos;
    // Reads ahead on a copy, so `pos` moves past white space and nothing else.
    if (!is_white_space(next(text, after))) break;
    pos = after;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    // The character found by stepping back must end exactly at `end`. A space followed by a stray
    // continuation byte fails this test, and the text is left as it is.
    if (!is_white_space(next(text, pos)) || pos != end) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace utf8
