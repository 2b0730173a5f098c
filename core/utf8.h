// UTF-8 text helpers: characters are Unicode scalar values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace utf8 {

// Decodes UTF-8 into scalar values; an invalid sequence becomes U+FFFD.
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view chars);
void append(std::string& out, char32_t c);

bool is_valid(std::string_view text);
// Byte offset of the first invalid sequence, if any.
std::optional<std::size_t> first_invalid(std::string_view text);
// Number of characters (scalar values) in the text.
std::size_t length(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
bool is_hangul_syllable(char32_t c);
bool is_ascii_digit(char32_t c);
bool is_ascii_letter(char32_t c);

// The lines of a text, cut at line feeds, each without a line-ending carriage return; a line feed
// at the very end starts no further line.
std::vector<std::string_view> lines(std::string_view text);

// The text without white space at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

}  // namespace utf8
