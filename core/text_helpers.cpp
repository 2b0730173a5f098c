/*
 * Scores how alike two texts are by edit distance over decoded characters, and uses that score to
 * match names, find fixed words inside a longer reading and tell a battle's result. The word
 * searches strip white space, slide stretches of about the word's length over the text and keep
 * the best score; a weaker rule is tried when no word reaches the threshold. The remaining
 * functions filter characters and use syllable arithmetic to cut a particle's vowel. No state is
 * shared, and the functions that return a view point into their argument.
 */
#include "text_helpers.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <vector>

#include "utf8.h"

namespace battle_events {
namespace {

// Levenshtein distance with two rows: previous[j] is the cost of turning the first i - 1
// characters of `a` into the first j of `b`.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
    }
    std::swap(previous, current);
  }
  // The last swap left the finished row in `previous`. With an empty `a` the loop never ran, and
  // the starting row already gives b.size().
  return previous[b.size()];
}

bool is_name_character(char32_t c) {
  return utf8::is_hangul_syllable(c) || utf8::is_ascii_letter(c) || utf8::is_ascii_digit(c);
}

template <typename Keep>
std::string filter(std::string_view text, Keep keep) {
  // Invalid bytes decode to U+FFFD. The name and digit filters drop that character, while
  // remove_white_space keeps it, so a damaged reading does not get shorter there.
  std::string out;
  for (char32_t c : utf8::decode(text))
    if (keep(c)) utf8::append(out, c);
  return out;
}

}  // namespace

double similarity(std::string_view a, std::string_view b) { return similarity_of(utf8::decode(a), utf8::decode(b)); }

double similarity_of(std::u32string_view x, std::u32string_view y) {
  // Without this case two empty texts would divide zero by zero. One empty text against a
  // non-empty one gives 0.0.
  if (x.empty() && y.empty()) return 1.0;
  const double distance = static_cast<double>(edit_distance(x, y));
  return 1.0 - distance / static_cast<double>(std::max(x.size(), y.size()));
}

namespace {

// Calls `visit` with every stretch of `haystack` that is as long as a word of `length` characters
// or one character shorter or longer.
template <typename Visit>
void for_each_stretch(std::u32string_view haystack, std::size_t length, Visit visit) {
  // `length` must be at least 1, since 0 - 1 wraps around and nothing would be visited. A word of
  // 3 in a text of 5 gives 4 + 3 + 2 = 9 stretches.
  for (std::size_t size = length - 1; size <= length + 1; ++size) {
    if (size == 0 || size > haystack.size()) continue;
    for (std::size_t start = 0; start + size <= haystack.size(); ++start) visit(haystack.substr(start, size));
  }
}

// Whether some stretch of `haystack` holds words[chosen] at kClearlyNearerFloor or more and every
// other word by at least one character of the chosen word less.
bool leads_on_a_stretch(std::u32string_view haystack, std::span<const std::u32string> words, std::size_t chosen) {
  const std::u32string& word = words[chosen];
  // Similarities are ratios of whole characters; the tolerance only absorbs their rounding.
  constexpr double kRounding = 1e-9;
  // The word must not be empty because of this division. For a word of 4 characters the lead is
  // 0.25, less the tolerance.
  const double lead = 1.0 / static_cast<double>(word.size()) - kRounding;
  bool leads = false;
  for_each_stretch(haystack, word.size(), [&](std::u32string_view stretch) {
    const double score = similarity_of(stretch, word);
    // The visitor cannot stop the walk, so once a stretch has led, the remaining ones return
    // before any scoring.
    if (leads || score < kClearlyNearerFloor) return;
    leads = std::ranges::all_of(std::views::iota(std::size_t{0}, words.size()), [&](std::size_t other) {
      return other == chosen || score - similarity_of(stretch, words[other]) >= lead;
    });
  });
  return leads;
}

}  // namespace

double similarity_within(std::string_view text, std::string_view word) {
  const std::u32string haystack = utf8::decode(remove_white_space(text));
  const std::u32string needle = utf8::decode(remove_white_space(word));
  // An empty word counts as held by any text, even an empty one. A text more than one character
  // shorter than the word has no stretch to compare and scores 0.0.
  if (needle.empty()) return 1.0;
  double best = 0.0;
  for_each_stretch(haystack, needle.size(),
                   [&](std::u32string_view stretch) { best = std::max(best, similarity_of(stretch, needle)); });
  return best;
}

std::optional<std::size_t> closest_word_within(std::string_view text, std::span<const std::string_view> words) {
  std::optional<std::size_t> best;
  double best_score = kWordMatchThreshold;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const double score = similarity_within(text, words[i]);
    // The second half admits a first word that scores exactly the threshold. Later ties lose
    // because `best` is then set.
    if (score > best_score || (score == best_score && !best)) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

// With the words "싱글" and "더블", the text "싱굴" scores 0.5 for the first, too little for
// closest_word_within. It still yields index 0, because "더블" scores 0.0 on the same stretch.
std::optional<std::size_t> clearly_nearer_word_within(std::string_view text, std::span<const std::string_view> words) {
  if (const auto closest = closest_word_within(text, words)) return closest;
  const std::u32string haystack = utf8::decode(remove_white_space(text));
  std::vector<std::u32string> decoded;
  for (std::string_view word : words) decoded.push_back(utf8::decode(remove_white_space(word)));
  // leads_on_a_stretch divides by the word's length, so no empty word may reach it.
  if (std::ranges::any_of(decoded, &std::u32string::empty)) return std::nullopt;
  std::optional<std::size_t> nearer;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (!leads_on_a_stretch(haystack, decoded, i)) continue;
    // Two words each leading somewhere: the text tells them apart nowhere.
    if (nearer) return std::nullopt;
    nearer = i;
  }
  return nearer;
}

std::optional<ResultKind> result_kind(std::string_view text) {
  // Spaces the recogniser puts inside a word would otherwise break the exact searches below.
  const std::string s = remove_white_space(text);
  if (contains(s, "무승부")) return ResultKind::Draw;
  // The ending the line holds best decides, so that a misread syllable neither loses the result nor
  // turns it ("이겼다" read "이졌다" holds "졌다"); between equally close endings the win is first.
  static constexpr std::array<std::string_view, 3> kEndings = {"승부에서이겼다", "승부에서졌다", "승부에서무승부가되었다"};
  // Parallel to kEndings: the index found there selects the kind here, so both lists must keep the
  // same order.
  static constexpr std::array<ResultKind, 3> kKinds = {ResultKind::Win, ResultKind::Loss, ResultKind::Draw};
  // "승부에서이졌다" is one edit away from the win and from the loss ending, 1 - 1/7 for both, and the
  // earlier entry makes it a win.
  if (const auto closest = closest_word_within(s, kEndings)) return kKinds[*closest];
  // Reached when no ending scores 0.7, for example when four stray characters stand between "승부에서"
  // and "이겼다". Both exact parts are then required.
  if (!contains(s, "승부에서")) return std::nullopt;
  if (contains(s, "이겼다")) return ResultKind::Win;
  if (contains(s, "졌다")) return ResultKind::Loss;
  return std::nullopt;
}

// One wrong character in three scores 0.67 and matches; one in two scores 0.5 and does not.
bool names_match(std::string_view a, std::string_view b) { return similarity(a, b) >= kNameMatchThreshold; }

std::optional<std::string> clean_name_text(std::string_view text) {
  // Filtering comes first, so "폴리곤 2" becomes the permitted "폴리곤2" and a label split by spaces is
  // still found below.
  std::string name = name_characters(text);
  if (name.empty()) return std::nullopt;
  for (std::string_view word : {"상태확", "기술설명", "특성", "도구", "포켓몬"})
    if (name.find(word) != std::string::npos) return std::nullopt;
  // Digits mean a level mark or hit points crept in, except in the one display name that holds a digit.
  if (name != kNameWithDigit && std::any_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return name;
}

std::string remove_white_space(std::string_view text) {
  return filter(text, [](char32_t c) { return !utf8::is_white_space(c); });
}

// Digits on both sides of a gap are joined: "12/345" gives "12345". leading_digits stops at the
// first other byte instead, so a leading space gives an empty string.
std::string digits_only(std::string_view text) { return filter(text, utf8::is_ascii_digit); }

std::string leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return std::string(text.substr(0, n));
}

std::string name_characters(std::string_view text) { return filter(text, is_name_character); }

// Steps over a lead byte and its continuation bytes together, so a character is never cut in half.
// A count beyond the end returns the whole text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; pos < text.size() && taken < count; ++taken) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return std::string(text.substr(0, pos));
}

// A syllable's final consonant: 0 for none, 1 to 27 for ㄱ to ㅎ (ㄹ is 8).
constexpr char32_t kFirstSyllable = 0xAC00;
// Unicode lists the 28 forms of a syllable's final position consecutively, so the remainder of the
// offset from the first syllable is the final. 글 is offset 512, and 512 % 28 = 8, which is ㄹ.
constexpr char32_t kFinals = 28;
constexpr char32_t kFinalRieul = 8;

bool has_final_consonant(char32_t c) { return utf8::is_hangul_syllable(c) && (c - kFirstSyllable) % kFinals != 0; }

// has_final_consonant also checks the syllable range, so the subtraction never starts from a
// character below the first syllable.
bool takes_euro(char32_t last) { return has_final_consonant(last) && (last - kFirstSyllable) % kFinals != kFinalRieul; }

std::u32string_view without_particle_vowel(std::u32string_view word) {
  if (word.size() < 2 || word.back() != U'으' || !takes_euro(word[word.size() - 2])) return word;
  return word.substr(0, word.size() - 1);
}

std::string_view without_particle_vowel(std::string_view word) {
  constexpr std::string_view kVowel = "으";
  if (!word.ends_with(kVowel)) return word;
  const std::string_view before = word.substr(0, word.size() - kVowel.size());
  // Steps back over the continuation bytes and then the lead byte, so just the last character is
  // decoded. In "나옹으" the 6 bytes before the vowel give a start of 3, the syllable 옹.
  std::size_t last_start = before.size();
  while (last_start > 0 && (static_cast<unsigned char>(before[last_start - 1]) & 0xC0) == 0x80) --last_start;
  if (last_start > 0) --last_start;
  const std::u32string last = utf8::decode(before.substr(last_start));
  // A word that is nothing but "으" leaves no character here and comes back unchanged, as does one
  // whose last bytes do not decode to a single character.
  if (last.size() != 1 || !takes_euro(last.front())) return word;
  return before;
}

}  // namespace battle_events
