// The program's own picture: window icon and header logo, 128 x 128 RGBA.
#pragma once

#include <cstdint>
#include <vector>

namespace logo {

inline constexpr std::uint32_t kSize = 128;
// The picture's pixels, drawn here rather than loaded, so it can never fail to decode.
std::vector<std::uint8_t> rgba_pixels();

}  // namespace logo
