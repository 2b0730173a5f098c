// Exact lookups in the built-in name lists and snapping of noisy text to their entries.
#pragma once

#include <optional>
#include <string_view>

namespace lists {

bool find_item_exact(std::string_view text);     // held items and mega stones
bool find_ability_exact(std::string_view text);

// The closest entry at similarity 0.7 or more; the returned view lives as long as the process.
std::optional<std::string_view> snap_item(std::string_view text);
std::optional<std::string_view> snap_ability(std::string_view text);
std::optional<std::string_view> snap_move(std::string_view text);
std::optional<std::string_view> snap_stone(std::string_view text);

}  // namespace lists
