#include "correct.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "text_helpers.h"
#include "utf8.h"

namespace {

using battle_events::contains;

constexpr double kSpaceSkipCost = 0.15;
constexpr double kCharacterSkipCost = 1.0;
// A quarter of the largest double: a few additions on top of it stay finite.
constexpr double kUnreachable = 4.4942328371557893e307;
constexpr std::size_t kCharactersPerSlot = 20;
constexpr std::size_t kLengthSlack = 8;
constexpr double kMaxCostPerLiteral = 0.1;
constexpr int kSubstitutionRunLimit = 2;
constexpr std::size_t kMaxLengthDifference = 3;
constexpr double kMaxSlotDistancePerCharacter = 0.25;
constexpr double kMinGapToSecondBest = 0.3233333333333333;  // 0.97 / 3: a gap of one jamo, less rounding
constexpr std::size_t kLongestGoWord = 4;
constexpr double kMaxGoWordDistance = 1.0;
constexpr std::size_t kMinKnownSentenceLength = 3;
constexpr std::size_t kTrainerMaxLength = 20;

constexpr std::array<std::pair<std::string_view, SlotKind>, 7> kSlotNames{{
    {"포켓몬", SlotKind::Pokemon},
    {"기술", SlotKind::Move},
    {"도구", SlotKind::Item},
    {"특성", SlotKind::Ability},
    {"능력", SlotKind::Stat},
    {"숫자", SlotKind::Number},
    {"트레이너", SlotKind::Trainer},
}};

constexpr std::array<std::string_view, 7> kStats{"특수공격", "특수방어", "명중률", "회피율", "스피드", "공격", "방어"};

// Result lines: they must never be rebuilt into some other sentence.
constexpr std::array<std::u32string_view, 3> kProtectedPhrases{U"승부에서", U"항복으로", U"대전이 중지"};

constexpr char32_t kHangulFirst = 0xAC00;

std::optional<SlotKind> slot_kind_named(std::string_view name) {
  for (const auto& [slot_name, kind] : kSlotNames)
    if (slot_name == name) return kind;
  return std::nullopt;
}

// ---- Hangul-aware costs ----

struct Jamo {
  int initial, vowel, final;
};

// The same test as utf8::is_hangul_syllable, kept inline for the alignment loops.
constexpr bool is_syllable(char32_t c) { return c >= kHangulFirst && c <= 0xD7A3; }

Jamo jamo_of(char32_t syllable) {
  const int s = static_cast<int>(syllable - kHangulFirst);
  return {s / 588, (s % 588) / 28, s % 28};
}

double substitution_cost(char32_t x, char32_t y) {
  if (x == y) return 0.0;
  if (!is_syllable(x) || !is_syllable(y)) return 1.0;
  const Jamo a = jamo_of(x);
  const Jamo b = jamo_of(y);
  const int differing = (a.initial != b.initial) + (a.vowel != b.vowel) + (a.final != b.final);
  return static_cast<double>(differing) / 3.0;
}

double skip_cost(char32_t c) { return c == U' ' ? kSpaceSkipCost : kCharacterSkipCost; }

// Two-row edit distance; `rows` is scratch space reused between calls. Every path of the table
// crosses every row, so once a whole row lies above `give_up_above` the distance does too and
// the row minimum is returned instead.
double jamo_distance_chars(std::u32string_view a, std::u32string_view b, std::vector<double>& rows,
                           double give_up_above = std::numeric_limits<double>::infinity()) {
  rows.resize(2 * (b.size() + 1));
  double* previous = rows.data();
  double* current = rows.data() + b.size() + 1;
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<double>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<double>(i);
    double row_minimum = current[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const double substitute = previous[j - 1] + substitution_cost(a[i - 1], b[j - 1]);
      current[j] = std::min({previous[j] + 1.0, current[j - 1] + 1.0, substitute});
      row_minimum = std::min(row_minimum, current[j]);
    }
    if (row_minimum > give_up_above) return row_minimum;
    std::swap(previous, current);
  }
  return previous[b.size()];
}

// The particle form that fits a word ending in `last`; nothing when `particle` has no pair.
std::optional<std::u32string_view> particle_for(char32_t particle, char32_t last) {
  const bool consonant = battle_events::has_final_consonant(last);
  switch (particle) {
    case U'은':
    case U'는':
      return consonant ? U"은" : U"는";
    case U'을':
    case U'를':
      return consonant ? U"을" : U"를";
    case U'이':
    case U'가':
      return consonant ? U"이" : U"가";
    case U'과':
    case U'와':
      return consonant ? U"과" : U"와";
    case U'로':
      return battle_events::takes_euro(last) ? U"으로" : U"로";
    default:
      return std::nullopt;
  }
}

// ---- Normalising the line ----

bool is_alphanumeric(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_mark(char32_t c) { return c == U' ' || c == U'!' || c == U',' || c == U'.'; }
// The gender signs are part of names ("니드런♀"); as spaces they would leave the name of another Pokémon.
bool is_name_sign(char32_t c) { return c == U'♀' || c == U'♂'; }
bool is_end_mark(char32_t c) { return c == U'.' || c == U'!'; }

bool contains_protected_phrase(std::u32string_view text) {
  return std::any_of(kProtectedPhrases.begin(), kProtectedPhrases.end(),
                     [&](std::u32string_view phrase) { return contains(text, phrase); });
}

// Characters other than letters, digits and the four marks become spaces; runs of white space
// collapse to single spaces.
std::u32string map_and_collapse(std::u32string_view line) {
  std::u32string out;
  out.reserve(line.size());
  bool pending_space = false;
  for (char32_t c : line) {
    if (!is_alphanumeric(c) && !is_mark(c) && !is_name_sign(c)) c = U' ';
    if (utf8::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

void drop_leading_marks(std::u32string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), is_mark);
  text.erase(text.begin(), first);
}

// A lone character before the first space is usually a stray mark read as a letter.
void drop_stray_first_word(std::u32string& text) {
  if (text.find(U' ') != 1 || contains(text, U"승부에서")) return;
  if (utf8::is_ascii_digit(text[0]) && std::u32string_view(text).substr(2).starts_with(U"번")) return;
  text.erase(0, 2);
}

std::size_t end_mark_run_start(std::u32string_view text) {
  std::size_t start = text.size();
  while (start > 0 && is_end_mark(text[start - 1])) --start;
  return start;
}

// "쓰러졌다 !": the end mark was read apart from the sentence; the pattern's own mark comes back later.
void drop_detached_end_mark(std::u32string& text) {
  const std::size_t tail = end_mark_run_start(text);
  if (tail == text.size() || tail == 0 || text[tail - 1] != U' ') return;
  std::size_t end = tail;
  while (end > 0 && utf8::is_white_space(text[end - 1])) --end;
  text.erase(end);
}

// "기랏! 피카츄! 리자몽!": a misread opening word of the double send-out.
void repair_go_word(std::u32string& text, std::vector<double>& scratch) {
  const std::size_t bang = text.find(U'!');
  if (bang == std::u32string::npos || bang == 0 || bang > kLongestGoWord) return;
  if (text.find(U'!', bang + 1) == std::u32string::npos) return;
  if (jamo_distance_chars(std::u32string_view(text).substr(0, bang), U"가랏", scratch) > kMaxGoWordDistance) return;
  text = U"가랏!" + text.substr(bang + 1);
}

// "다!." or "...!": keep only the first run of the end marks.
void cut_mixed_end_marks(std::u32string& text) {
  const std::size_t tail = end_mark_run_start(text);
  if (tail == text.size()) return;
  const std::u32string_view marks = std::u32string_view(text).substr(tail);
  if (!contains(marks, U"!") || !contains(marks, U".")) return;
  std::size_t end = tail + 1;
  while (end < text.size() && text[end] == text[tail]) ++end;
  text.erase(end);
}

// Whether the text holds "는" or "은" other than inside a Pokémon name that holds one itself
// ("고동치는달을 내보냈다!" still lacks its trainer).
bool has_topic_particle(std::u32string_view text, const std::vector<std::string>& names_holding_particle) {
  std::u32string masked(text);
  for (const std::string& name : names_holding_particle) {
    const std::u32string chars = utf8::decode(name);
    for (std::size_t at = masked.find(chars); at != std::u32string::npos; at = masked.find(chars, at + chars.size()))
      masked.replace(at, chars.size(), chars.size(), U' ');
  }
  return contains(masked, U"는") || contains(masked, U"은");
}

// The trainer's name is often lost at the start of send-out and withdraw lines.
void restore_missing_trainer(std::u32string& text, const std::vector<std::string>& names_holding_particle) {
  if (text.starts_with(U"와의 ")) {
    text = U"트레이너와의 " + text.substr(3);
    return;
  }
  const bool send_or_withdraw = text.ends_with(U"내보냈다!") || text.ends_with(U"넣어 버렸다!");
  if (send_or_withdraw && !has_topic_particle(text, names_holding_particle)) text = U"트레이너는 " + text;
}

std::u32string normalise(std::u32string_view line, const std::vector<std::string>& names_holding_particle,
                         std::vector<double>& scratch) {
  std::u32string text = map_and_collapse(line);
  drop_leading_marks(text);
  drop_stray_first_word(text);
  drop_detached_end_mark(text);
  repair_go_word(text, scratch);
  cut_mixed_end_marks(text);
  restore_missing_trainer(text, names_holding_particle);
  return text;
}

// ---- Slot filling lists ----

// The characters of a name without its symbols ("니드런♀" -> "니드런", "타입:널" -> "타입널"): the
// recogniser may drop a symbol, and the name stays as close to that reading as to the full one.
std::u32string without_symbols(std::u32string_view name) {
  std::u32string bare;
  for (char32_t c : name)
    if (is_alphanumeric(c)) bare.push_back(c);
  return bare;
}

// A name list decoded once into one character buffer, its entries grouped by length.
class DecodedList {
 public:
  template <typename Names>
  explicit DecodedList(const Names& names) {
    for (std::string_view name : names) {
      const std::u32string chars = utf8::decode(name);
      if (chars.size() >= by_length_.size()) by_length_.resize(chars.size() + 1);
      by_length_[chars.size()].push_back(entries_.size());
      const std::u32string bare = without_symbols(chars);
      const std::size_t bare_length = bare.size() == chars.size() ? 0 : bare.size();
      entries_.push_back({name, chars_.size(), chars.size(), bare_length});
      chars_ += chars;
      if (bare_length) chars_ += bare;
    }
  }

  // Calls visit(text, characters, bare characters) for every entry whose length is within
  // [low, high]; the bare characters are empty for an entry without symbols.
  template <typename Visit>
  void for_lengths(std::size_t low, std::size_t high, Visit visit) const {
    const std::u32string_view all(chars_);
    for (std::size_t length = low; length <= high && length < by_length_.size(); ++length)
      for (std::size_t index : by_length_[length]) {
        const Entry& entry = entries_[index];
        visit(entry.text, all.substr(entry.offset, entry.length),
              all.substr(entry.offset + entry.length, entry.bare_length));
      }
  }

 private:
  struct Entry {
    std::string_view text;
    std::size_t offset;
    std::size_t length;
    std::size_t bare_length;  // 0 when the entry has no symbols; its bare form follows its characters
  };
  std::u32string chars_;
  std::vector<Entry> entries_;
  std::vector<std::vector<std::size_t>> by_length_;
};

const DecodedList& built_in_list(SlotKind kind) {
  static const DecodedList moves(embedded::move_list());
  static const DecodedList items(embedded::item_list());
  static const DecodedList abilities(embedded::ability_list());
  static const DecodedList stats(kStats);
  switch (kind) {
    case SlotKind::Move: return moves;
    case SlotKind::Item: return items;
    case SlotKind::Ability: return abilities;
    case SlotKind::Stat: return stats;
    default: internal_fault("built_in_list: no built-in list for this slot kind");
  }
}

// Picks list entries for slot texts, remembering each choice for the rest of one call.
class SlotChooser {
 public:
  explicit SlotChooser(const std::vector<std::string>& pokemon_names) : pokemon_names_(pokemon_names) {}

  std::optional<std::string_view> choose(SlotKind kind, std::u32string_view slot_text) {
    for (const Memo& memo : memos_)
      if (memo.kind == kind && memo.slot_text == slot_text) return memo.choice;
    const std::optional<std::string_view> choice = search(list_for(kind), slot_text);
    memos_.push_back({kind, std::u32string(slot_text), choice});
    return choice;
  }

  std::vector<double>& scratch() { return rows_; }

 private:
  struct Memo {
    SlotKind kind;
    std::u32string slot_text;
    std::optional<std::string_view> choice;
  };

  const DecodedList& list_for(SlotKind kind) {
    if (kind != SlotKind::Pokemon) return built_in_list(kind);
    if (!pokemon_) pokemon_.emplace(pokemon_names_);
    return *pokemon_;
  }

  // The closest entry of similar length, accepted only when it is close enough and clearly
  // closer than the runner-up; equally close entries therefore never fill a slot.
  std::optional<std::string_view> search(const DecodedList& list, std::u32string_view slot_text) {
    const std::size_t n = slot_text.size();
    if (n == 0) return std::nullopt;
    double best = std::numeric_limits<double>::max();
    double second = std::numeric_limits<double>::max();
    std::optional<std::string_view> best_entry;
    // An entry farther than this can neither be accepted nor come close enough to the best to
    // reject it; the small margin keeps rounding from mattering.
    const double relevant = kMaxSlotDistancePerCharacter * static_cast<double>(n) + kMinGapToSecondBest + 1e-9;
    const std::size_t low = n > kMaxLengthDifference ? n - kMaxLengthDifference : 0;
    list.for_lengths(low, n + kMaxLengthDifference, [&](std::string_view text, std::u32string_view chars,
                                                        std::u32string_view bare) {
      const double give_up_above = std::min(second, relevant);
      double distance = jamo_distance_chars(slot_text, chars, rows_, give_up_above);
      // "니드런" is as close to "니드런♀" as to "니드런♂", so neither fills the slot, and the
      // sign's loss does not make the name "히드런".
      if (!bare.empty()) distance = std::min(distance, jamo_distance_chars(slot_text, bare, rows_, give_up_above));
      if (distance < best) {
        second = best;
        best = distance;
        best_entry = text;
      } else if (distance < second) {
        second = distance;
      }
    });
    if (!best_entry) return std::nullopt;
    if (best / static_cast<double>(n) > kMaxSlotDistancePerCharacter) return std::nullopt;
    if (second - best < kMinGapToSecondBest) return std::nullopt;
    return best_entry;
  }

  const std::vector<std::string>& pokemon_names_;
  std::optional<DecodedList> pokemon_;
  std::vector<Memo> memos_;
  std::vector<double> rows_;
};

// ---- Aligning the line with one pattern ----

bool is_topic_particle(char32_t c) { return c == U'은' || c == U'는'; }

// After a name, "의" and "은"/"는" make different sentences: "켈리몬은 염동력을 흡수했다!" is no
// misread "켈리몬의 염동력을 흡수했다!", though the two particles are only 2/3 apart.
bool swaps_possessive_and_topic(char32_t pattern_char, char32_t line_char) {
  return (pattern_char == U'의' && is_topic_particle(line_char)) ||
         (is_topic_particle(pattern_char) && line_char == U'의');
}

enum class Step : std::uint8_t { None, Diagonal, Up, Left };

struct SlotSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The alignment table of one pattern against the line; buffers are reused across patterns.
class Aligner {
 public:
  explicit Aligner(std::u32string_view line) : line_(line) {}

  // The total cost, or nothing when the line cannot be aligned with the pattern. Every path
  // crosses every row, so a row that lies wholly above `give_up_above` ends the work early.
  std::optional<double> align(const Template& pattern, double give_up_above) {
    if (!fill_table(pattern, give_up_above)) return std::nullopt;
    const double total = cost(pattern.tokens.size(), line_.size());
    if (total >= kUnreachable) return std::nullopt;
    return total;
  }

  // Walks the back links; returns the span of every token (slots only are meaningful), or
  // nothing when two literal characters in a row were substituted.
  std::optional<std::vector<SlotSpan>> trace(const Template& pattern) const {
    std::vector<SlotSpan> spans(pattern.tokens.size());
    std::size_t r = pattern.tokens.size();
    std::size_t i = line_.size();
    int substitutions_in_row = 0;
    while (r > 0 || i > 0) {
      const Step step = link(r, i);
      if (step == Step::None) internal_fault("Aligner::trace: the walk left the reachable cells");
      if (r == 0) {
        substitutions_in_row = 0;
        --i;
        continue;
      }
      const TemplateToken& token = pattern.tokens[r - 1];
      if (token.is_slot()) {
        SlotSpan& span = spans[r - 1];
        if (span.end == 0) span.end = i;
        span.begin = i - 1;
        if (step == Step::Diagonal) --r;
        --i;
        continue;
      }
      if (step == Step::Diagonal) {
        substitutions_in_row = token.literal == line_[i - 1] ? 0 : substitutions_in_row + 1;
        if (substitutions_in_row >= kSubstitutionRunLimit) return std::nullopt;
        if (r >= 2 && pattern.tokens[r - 2].is_slot() && swaps_possessive_and_topic(token.literal, line_[i - 1]))
          return std::nullopt;
        --r;
        --i;
      } else {
        substitutions_in_row = 0;
        if (step == Step::Up) --r;
        else --i;
      }
    }
    return spans;
  }

 private:
  bool fill_table(const Template& pattern, double give_up_above) {
    const std::size_t columns = line_.size() + 1;
    const std::size_t cells = (pattern.tokens.size() + 1) * columns;
    costs_.assign(cells, kUnreachable);
    links_.assign(cells, Step::None);
    cost_at(0, 0) = 0.0;
    for (std::size_t i = 1; i < columns; ++i) set(0, i, static_cast<double>(i), Step::Left);
    for (std::size_t r = 1; r <= pattern.tokens.size(); ++r) {
      const TemplateToken& token = pattern.tokens[r - 1];
      const double row_minimum = token.is_slot() ? fill_slot_row(r) : fill_literal_row(r, token.literal);
      if (row_minimum > give_up_above) return false;
    }
    return true;
  }

  // Each row fill returns the row's smallest cost.
  double fill_literal_row(std::size_t r, char32_t t) {
    const double skip_t = skip_cost(t);
    set(r, 0, cost(r - 1, 0) + skip_t, Step::Up);
    double row_minimum = cost(r, 0);
    for (std::size_t i = 1; i <= line_.size(); ++i) {
      const double diagonal = cost(r - 1, i - 1) + substitution_cost(t, line_[i - 1]);
      const double up = cost(r - 1, i) + skip_t;
      const double left = cost(r, i - 1) + skip_cost(line_[i - 1]);
      double best = diagonal;
      Step step = Step::Diagonal;
      if (up < best) {
        best = up;
        step = Step::Up;
      }
      if (left < best) {
        best = left;
        step = Step::Left;
      }
      set(r, i, best, step);
      row_minimum = std::min(row_minimum, best);
    }
    return row_minimum;
  }

  // A slot covers at least one character: it starts at L[i] or goes on from L[i-1], at no cost.
  double fill_slot_row(std::size_t r) {
    double row_minimum = kUnreachable;
    for (std::size_t i = 1; i <= line_.size(); ++i) {
      const double start = cost(r - 1, i - 1);
      const double go_on = cost(r, i - 1);
      if (go_on < start) set(r, i, go_on, Step::Left);
      else set(r, i, start, Step::Diagonal);
      row_minimum = std::min(row_minimum, cost(r, i));
    }
    return row_minimum;
  }

  std::size_t index(std::size_t r, std::size_t i) const { return r * (line_.size() + 1) + i; }
  double cost(std::size_t r, std::size_t i) const { return costs_[index(r, i)]; }
  double& cost_at(std::size_t r, std::size_t i) { return costs_[index(r, i)]; }
  Step link(std::size_t r, std::size_t i) const { return links_[index(r, i)]; }
  void set(std::size_t r, std::size_t i, double c, Step s) {
    costs_[index(r, i)] = c;
    links_[index(r, i)] = s;
  }

  std::u32string_view line_;
  std::vector<double> costs_;
  std::vector<Step> links_;
};

// ---- Filling a pattern ----

std::u32string_view trim_marks(std::u32string_view text) {
  while (!text.empty() && is_mark(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_mark(text.back())) text.remove_suffix(1);
  return text;
}

bool is_number_text(std::u32string_view text) {
  return (text.size() == 1 || text.size() == 2) && std::all_of(text.begin(), text.end(), utf8::is_ascii_digit);
}

// The text that a slot puts into the sentence, or nothing when its covered text does not fit.
std::optional<std::u32string> slot_fill(SlotKind kind, std::u32string_view slot_text, SlotChooser& chooser) {
  switch (kind) {
    case SlotKind::Number:
      if (!is_number_text(slot_text)) return std::nullopt;
      return std::u32string(slot_text);
    case SlotKind::Trainer:
      if (slot_text.empty() || slot_text.size() > kTrainerMaxLength) return std::nullopt;
      return std::u32string(slot_text);
    default: {
      const auto entry = chooser.choose(kind, slot_text);
      if (!entry) return std::nullopt;
      return utf8::decode(*entry);
    }
  }
}

// The sentence of the pattern with its slots filled and each particle after a slot re-chosen.
std::optional<std::u32string> fill(const Template& pattern, const std::vector<SlotSpan>& spans,
                                   std::u32string_view line, SlotChooser& chooser) {
  std::u32string out;
  std::optional<char32_t> last_of_slot;
  for (std::size_t k = 0; k < pattern.tokens.size(); ++k) {
    const TemplateToken& token = pattern.tokens[k];
    if (token.is_slot()) {
      const SlotSpan span = spans[k];
      std::u32string_view slot_text = trim_marks(line.substr(span.begin, span.end - span.begin));
      if (k + 1 < pattern.tokens.size() && !pattern.tokens[k + 1].is_slot() && pattern.tokens[k + 1].literal == U'로')
        // "피죤으로": the "으" is the particle's; left in the slot text it would snap the name to a
        // longer one ("피죤투").
        slot_text = battle_events::without_particle_vowel(slot_text);
      const auto text = slot_fill(*token.slot, slot_text, chooser);
      if (!text) return std::nullopt;
      out += *text;
      last_of_slot = text->empty() ? U'\0' : text->back();
      continue;
    }
    const auto particle = last_of_slot ? particle_for(token.literal, *last_of_slot) : std::nullopt;
    if (particle) out += *particle;
    else out.push_back(token.literal);
    last_of_slot.reset();
  }
  return out;
}

std::size_t slot_count(const Template& pattern) {
  return pattern.tokens.size() - pattern.literal_count;
}

bool passes_length_filter(const Template& pattern, std::size_t v) {
  return v <= pattern.literal_count + kCharactersPerSlot * slot_count(pattern) + kLengthSlack &&
         pattern.literal_count <= v + kLengthSlack;
}

// A pattern filled with the line's slots, and what it is ranked by.
struct Fitted {
  std::u32string text;
  double cost = 0.0;
  std::size_t literal_count = 0;
};

// Lower cost wins; at equal cost the pattern with more literal characters; else the earlier one.
bool beats(double cost, std::size_t literal_count, const Fitted& best) {
  return cost < best.cost || (cost == best.cost && literal_count > best.literal_count);
}

}  // namespace

bool Corrector::is_known_sentence(std::string_view line) const {
  const std::string compact = battle_events::remove_white_space(line);
  return std::any_of(known_sentences.begin(), known_sentences.end(), [&](const std::string& sentence) {
    return battle_events::remove_white_space(sentence) == compact;
  });
}

Corrector build_corrector(const Pokedex& pokedex) {
  Corrector corrector;
  corrector.names.reserve(pokedex.names.size());
  for (const auto& [dex, name] : pokedex.names) corrector.names.push_back(name);
  std::sort(corrector.names.begin(), corrector.names.end());
  corrector.names.erase(std::unique(corrector.names.begin(), corrector.names.end()), corrector.names.end());
  corrector.names_holding_topic_particle = pokedex.names_holding_topic_particle();

  corrector.templates = correct::parse_templates(embedded::templates_text());
  for (const Template& pattern : corrector.templates) {
    const auto& tokens = pattern.tokens;
    if (tokens.empty() || !tokens.front().is_slot()) continue;
    if (std::any_of(tokens.begin() + 1, tokens.end(), [](const TemplateToken& t) { return t.is_slot(); })) continue;
    std::u32string tail;
    for (auto token = tokens.begin() + 1; token != tokens.end(); ++token) tail.push_back(token->literal);
    if (tail.size() >= kMinKnownSentenceLength) corrector.known_sentences.push_back(utf8::encode(tail));
  }
  return corrector;
}

namespace correct {

std::optional<Template> parse_template(std::string_view line) {
  Template pattern;
  pattern.starts_with_opp = line.starts_with("상대");
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t open = line.find('{', pos);
    for (char32_t c : utf8::decode(line.substr(pos, open == std::string_view::npos ? line.npos : open - pos))) {
      pattern.tokens.push_back(TemplateToken::character(c));
      ++pattern.literal_count;
    }
    if (open == std::string_view::npos) break;
    const std::size_t close = line.find('}', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const auto kind = slot_kind_named(line.substr(open + 1, close - open - 1));
    if (!kind) return std::nullopt;
    pattern.tokens.push_back(TemplateToken::slot_of(*kind));
    pos = close + 1;
  }
  return pattern;
}

std::vector<Template> parse_templates(std::string_view text) {
  std::vector<Template> patterns;
  for (std::string_view line : utf8::lines(text)) {
    line = utf8::trim(line);
    if (line.empty() || line.starts_with('#')) continue;
    if (auto pattern = parse_template(line)) patterns.push_back(std::move(*pattern));
  }
  return patterns;
}

double jamo_distance(std::string_view a, std::string_view b) {
  std::vector<double> rows;
  return jamo_distance_chars(utf8::decode(a), utf8::decode(b), rows);
}

std::optional<std::string> correct_line(const Corrector& corrector, std::string_view line) {
  SlotChooser chooser(corrector.names);
  const std::u32string text = normalise(utf8::decode(line), corrector.names_holding_topic_particle, chooser.scratch());
  if (contains_protected_phrase(text)) {
    std::string normalised = utf8::encode(text);
    if (normalised == line) return std::nullopt;
    return normalised;
  }

  const bool opp = text.starts_with(U"상대");
  Aligner aligner(text);
  std::optional<Fitted> best;
  for (const Template& pattern : corrector.templates) {
    if (pattern.starts_with_opp != opp || !passes_length_filter(pattern, text.size())) continue;
    const double literals = static_cast<double>(std::max<std::size_t>(pattern.literal_count, 1));
    // A pattern whose cost must end above the limit, or above the best so far, is left early;
    // the margin keeps rounding from leaving one that would have been kept.
    const double worth_at_most = best ? std::min(kMaxCostPerLiteral, best->cost) : kMaxCostPerLiteral;
    const auto total = aligner.align(pattern, worth_at_most * literals * (1.0 + 1e-9) + 1e-9);
    if (!total) continue;
    const auto spans = aligner.trace(pattern);
    if (!spans) continue;
    const double cost = *total / literals;
    if (cost > kMaxCostPerLiteral) continue;
    // Compared before filling: a candidate that would not replace the best is not worth filling.
    if (best && !beats(cost, pattern.literal_count, *best)) continue;
    auto filled = fill(pattern, *spans, text, chooser);
    if (!filled) continue;
    best = Fitted{std::move(*filled), cost, pattern.literal_count};
  }
  if (!best) return std::nullopt;
  return utf8::encode(best->text);
}

}  // namespace correct
