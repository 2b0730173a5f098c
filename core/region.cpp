#include "region.h"

#include <algorithm>
#include <array>
#include <span>

#include "digits.h"
#include "lists.h"
#include "paddle.h"
#include "text_helpers.h"
#include "utf8.h"

namespace region {
namespace {

// Name crops are read at three times their size: the names are small and the model reads larger text better.
constexpr std::uint32_t kNameScale = 3;
constexpr std::uint32_t kMaxPercent = 100;

// A reader never fails: a recogniser error reads as no text.
std::string text_of(const TextRecognizer& recognizer, const RgbBitmap& crop) {
  auto text = recognizer.recognize(crop);
  return text.ok() ? std::move(*text) : std::string();
}

using battle_events::contains;

template <typename Value>
struct ScreenWord {
  std::string_view part;  // a part of the word that the screen text holds as such
  std::string_view word;  // the whole word, for a reading with a misread character
  Value value;
};

constexpr std::array<ScreenWord<BattleMode>, 2> kModeWords = {{
    {"랭크배", "랭크배틀", BattleMode::Rank},
    {"캐주얼배", "캐주얼배틀", BattleMode::Casual},
}};
constexpr std::array<ScreenWord<BattleFormat>, 2> kFormatWords = {{
    {"싱글", "싱글배틀", BattleFormat::Single},
    {"더블", "더블배틀", BattleFormat::Double},
}};

// The value of the first word whose part the text holds; else of the whole word the text holds
// closely enough or clearly nearer than the other. Only a waiting screen's title is read here,
// which holds one word of each pair, so a face the text model misreads a syllable or two of still
// starts its battle. The shared "배틀" alone gives no word: a stretch holding only it holds both
// format words alike, 캐주얼배틀 less than half and 랭크배틀 at most 0.1 better than 캐주얼배틀,
// short of the syllable of lead asked.
template <typename Value, std::size_t N>
std::optional<Value> word_of(std::string_view text, const std::array<ScreenWord<Value>, N>& words) {
  for (const auto& word : words)
    if (contains(text, word.part)) return word.value;
  std::array<std::string_view, N> whole;
  std::transform(words.begin(), words.end(), whole.begin(), [](const auto& word) { return word.word; });
  if (const auto nearer = battle_events::clearly_nearer_word_within(text, whole)) return words[*nearer].value;
  return std::nullopt;
}

// The status text of a team-preview screen waiting for the players.
bool is_waiting_text(std::string_view text) {
  return contains(text, "대기") || battle_events::similarity_within(text, "통신 대기 중") >= battle_events::kWordMatchThreshold;
}

std::optional<std::string> read_name(const TextRecognizer& recognizer, const RgbBitmap& frame, const Region& region) {
  return battle_events::clean_name_text(read_name_text(recognizer, crop_region(frame, region)));
}

// The lines of a banner text, trimmed, empty ones left out.
std::vector<std::string_view> banner_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : utf8::lines(text)) {
    line = utf8::trim(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

constexpr std::string_view kPossessive = "의";

struct WhoWhat {
  std::string_view who;
  std::string_view what;
};

// "리자몽의" over "맹화": the first line of at least two characters ending in 의, with a line after it.
std::optional<WhoWhat> split_over_lines(std::span<const std::string_view> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].ends_with(kPossessive) || utf8::length(lines[i]) < 2) continue;
    if (i + 1 == lines.size()) return std::nullopt;
    return WhoWhat{lines[i].substr(0, lines[i].size() - kPossessive.size()), lines[i + 1]};
  }
  return std::nullopt;
}

// "리자몽의 맹화" on one line: split at the first "의 " with something before it.
std::optional<WhoWhat> split_within_line(std::span<const std::string_view> lines) {
  constexpr std::string_view kSeparator = "의 ";
  for (std::string_view line : lines) {
    const std::size_t at = line.find(kSeparator);
    if (at == std::string_view::npos || at == 0) continue;
    return WhoWhat{line.substr(0, at), utf8::trim(line.substr(at + kSeparator.size()))};
  }
  return std::nullopt;
}

bool has_ascii_alnum(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The name of an activated item or ability, with its kind; list names win over the text as read.
std::pair<std::string, ActivationKind> activated(const std::string& what) {
  if (lists::find_item_exact(what)) return {what, ActivationKind::Item};
  if (lists::find_ability_exact(what)) return {what, ActivationKind::Ability};
  const auto item = lists::snap_item(what);
  const auto ability = lists::snap_ability(what);
  if (item && ability) {
    if (battle_events::similarity(what, *item) > battle_events::similarity(what, *ability))
      return {std::string(*item), ActivationKind::Item};
    return {std::string(*ability), ActivationKind::Ability};
  }
  if (item) return {std::string(*item), ActivationKind::Item};
  if (ability) return {std::string(*ability), ActivationKind::Ability};
  return {what, ActivationKind::Unknown};
}

// A banner of one line that is only a name: an item or ability, but never a move (moves are announced
// in the message box, not in banners).
std::optional<Activation> bare_name(std::string_view line) {
  const auto move = lists::snap_move(line);
  if (move && *move == line) return std::nullopt;
  if (lists::find_item_exact(line)) return Activation{std::string(line), std::nullopt, ActivationKind::Item};
  if (lists::find_ability_exact(line)) return Activation{std::string(line), std::nullopt, ActivationKind::Ability};
  return std::nullopt;
}

std::optional<Activation> who_activated_what(const WhoWhat& pair) {
  auto who = battle_events::clean_name_text(pair.who);
  if (!who) return std::nullopt;
  const std::string what = trim_to_word(pair.what);
  const std::size_t length = utf8::length(what);
  if (length < 2 || length > 14 || has_ascii_alnum(what)) return std::nullopt;
  auto [name, kind] = activated(what);
  return Activation{std::move(name), std::move(who), kind};
}

bool is_word_character(char32_t c) {
  return utf8::is_hangul_syllable(c) || utf8::is_ascii_digit(c) || utf8::is_ascii_letter(c);
}

struct OppPercent {
  const OppHpSlot* slot;
  std::uint32_t percent;
};

std::vector<OppPercent> read_opp_percents(const NumberReader& numbers, const RgbBitmap& frame,
                                         std::span<const OppHpSlot> slots) {
  std::vector<OppPercent> percents;
  for (const OppHpSlot& slot : slots) {
    const auto percent = numbers.number_before(crop_region(frame, slot.percent), '%');
    if (percent && *percent <= kMaxPercent) percents.push_back({&slot, *percent});
  }
  return percents;
}

std::vector<OppHp> name_opp_percents(const TextRecognizer& recognizer, const RgbBitmap& frame,
                                     std::span<const OppPercent> percents) {
  std::vector<OppHp> readings;
  for (const OppPercent& read : percents)
    if (auto name = read_name(recognizer, frame, read.slot->name))
      readings.push_back({read.slot->slot, std::move(*name), read.percent});
  return readings;
}

std::vector<MyHp> read_my_hp(const TextRecognizer& recognizer, const NumberReader& numbers, const RgbBitmap& frame,
                             std::span<const MyHpSlot> slots) {
  std::vector<MyHp> readings;
  for (const MyHpSlot& slot : slots) {
    const auto current = numbers.number_before(crop_region(frame, slot.current), '/');
    const auto max = numbers.leading_number(crop_region(frame, slot.max));
    if (!current || !max || *max < *current || *max == 0) continue;
    if (auto name = read_name(recognizer, frame, slot.name))
      readings.push_back({slot.slot, std::move(*name), *current, *max});
  }
  return readings;
}

}  // namespace

RgbBitmap crop(const RgbBitmap& frame, const Region& region, std::uint32_t width, std::uint32_t height) {
  return image::crop_padded(frame, region.x, region.y, width, height);
}

RgbBitmap crop_region(const RgbBitmap& frame, const Region& region) { return crop(frame, region, region.w, region.h); }

std::optional<std::uint32_t> read_region_number(const RgbBitmap& frame, const Region& region) {
  return digits::read_leading_number(crop_region(frame, region));
}

std::optional<std::pair<BattleMode, BattleFormat>> read_mode_format(const TextRecognizer& recognizer,
                                                                    const RgbBitmap& frame) {
  const std::string top = text_of(recognizer, crop_region(frame, kScreenTop));
  const std::string bottom = text_of(recognizer, crop_region(frame, kScreenBottomLeft));
  if (!is_waiting_text(bottom)) return std::nullopt;
  const auto mode = word_of(top, kModeWords);
  const auto format = word_of(top, kFormatWords);
  if (!mode || !format) return std::nullopt;
  return std::pair{*mode, *format};
}

std::string read_battle_message(const TextRecognizer& recognizer, const RgbBitmap& frame) {
  return text_of(recognizer, crop_region(frame, kBattleMessage));
}

std::vector<BannerText> read_banners(const TextRecognizer& recognizer, const RgbBitmap& frame) {
  std::vector<BannerText> banners;
  for (const auto& [side, banner] : kBanners)
    banners.push_back({side, text_of(recognizer, crop_region(frame, banner))});
  return banners;
}

std::optional<Activation> parse_activation(std::string_view text) {
  const std::vector<std::string_view> lines = banner_lines(text);
  if (lines.empty()) return std::nullopt;
  auto pair = split_over_lines(lines);
  if (!pair) pair = split_within_line(lines);
  if (pair)
    if (auto activation = who_activated_what(*pair)) return activation;
  if (lines.size() == 1) return bare_name(lines.front());
  return std::nullopt;
}

std::string trim_to_word(std::string_view text) {
  const std::u32string chars = utf8::decode(text);
  const auto first = std::find_if(chars.begin(), chars.end(), is_word_character);
  if (first == chars.end()) return {};
  const auto last = std::find_if(chars.rbegin(), chars.rend(), is_word_character).base();
  return utf8::encode(std::u32string_view(&*first, static_cast<std::size_t>(last - first)));
}

std::string read_name_text(const TextRecognizer& recognizer, const RgbBitmap& crop) {
  auto enlarged = recognizer.recognize_scaled(crop, kNameScale);
  if (enlarged.ok() && !enlarged->empty()) return std::move(*enlarged);
  return text_of(recognizer, crop);
}

std::optional<std::uint32_t> NumberReader::number_before(const RgbBitmap& crop, char separator) const {
  return digits::read_number_before(crop, separator);
}

std::optional<std::uint32_t> NumberReader::leading_number(const RgbBitmap& crop) const {
  return digits::read_leading_number(crop);
}

std::optional<HpReading> read_hp(const TextRecognizer& recognizer, const RgbBitmap& frame, BattleFormat format) {
  return read_hp(recognizer, NumberReader(), frame, format);
}

std::optional<HpReading> read_hp(const TextRecognizer& recognizer, const NumberReader& numbers, const RgbBitmap& frame,
                                 BattleFormat format) {
  const bool single = format == BattleFormat::Single;
  // Names are recognised only after a number showed that the hit-point bars are on screen; without
  // any opponent percent the own side is not read either.
  const std::vector<OppPercent> percents =
      read_opp_percents(numbers, frame, single ? std::span<const OppHpSlot>(kSingleOppSlots) : kDoubleOppSlots);
  if (percents.empty()) return std::nullopt;
  HpReading reading;
  reading.opp = name_opp_percents(recognizer, frame, percents);
  reading.my =
      read_my_hp(recognizer, numbers, frame, single ? std::span<const MyHpSlot>(kSingleMySlots) : kDoubleMySlots);
  if (reading.opp.empty() && reading.my.empty()) return std::nullopt;
  return reading;
}

}  // namespace region
