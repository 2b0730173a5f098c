// Number helpers shared by the readers.
#pragma once

#include <bit>
#include <cstdint>

namespace numeric {

// Orders floats by the IEEE 754 total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN, so
// that comparing keys never meets the unordered comparisons of NaN.
constexpr std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? bits ^ INT32_MAX : bits;
}

}  // namespace numeric
