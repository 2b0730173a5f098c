#include "lists.h"

#include <algorithm>

#include "embedded.h"
#include "text_helpers.h"
#include "utf8.h"

namespace lists {
namespace {

constexpr double kSnapThreshold = 0.7;
constexpr std::size_t kLongestNameText = 14;
constexpr std::size_t kLongestMoveText = 12;

// The most similar entry at the threshold or above; the last of equally similar entries wins.
// Visiting the sorted lists keeps the choice among ties the same from run to run. An entry whose length
// alone keeps it below the best score so far is passed over without computing its distance.
std::optional<std::string_view> closest(std::string_view text, const embedded::NameList& entries) {
  const std::u32string chars = utf8::decode(text);
  std::u32string entry_chars;
  std::optional<std::string_view> best;
  double best_score = kSnapThreshold;
  for (std::string_view entry : entries) {
    const std::size_t entry_length = utf8::length(entry);
    const std::size_t longer = std::max(chars.size(), entry_length);
    const std::size_t gap = chars.size() > entry_length ? chars.size() - entry_length : entry_length - chars.size();
    if (longer > 0 && 1.0 - static_cast<double>(gap) / static_cast<double>(longer) < best_score) continue;
    entry_chars = utf8::decode(entry);
    const double score = battle_events::similarity_of(chars, entry_chars);
    if (score >= best_score) {
      best = entry;
      best_score = score;
    }
  }
  return best;
}

std::optional<std::string_view> exact(std::string_view text, const embedded::NameSet& set) {
  const auto it = set.find(text);
  if (it == set.end()) return std::nullopt;
  return *it;
}

}  // namespace

bool find_item_exact(std::string_view text) { return embedded::item_set().contains(text); }
bool find_ability_exact(std::string_view text) { return embedded::ability_set().contains(text); }

std::optional<std::string_view> snap_item(std::string_view text) {
  if (auto hit = exact(text, embedded::item_set())) return hit;
  if (utf8::length(text) > kLongestNameText) return std::nullopt;
  return closest(text, embedded::item_list());
}

std::optional<std::string_view> snap_ability(std::string_view text) {
  if (auto hit = exact(text, embedded::ability_set())) return hit;
  if (utf8::length(text) > kLongestNameText) return std::nullopt;
  return closest(text, embedded::ability_list());
}

std::optional<std::string_view> snap_move(std::string_view text) {
  if (auto hit = exact(text, embedded::move_set())) return hit;
  if (text.find(' ') != std::string_view::npos || utf8::length(text) > kLongestMoveText) return std::nullopt;
  return closest(text, embedded::move_list());
}

std::optional<std::string_view> snap_stone(std::string_view text) {
  const std::string_view trimmed = utf8::trim(text);
  if (trimmed.empty() || utf8::length(trimmed) > kLongestNameText) return std::nullopt;
  return closest(trimmed, embedded::stone_list());
}

}  // namespace lists
