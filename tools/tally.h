// Right and wrong readings of one field, shared by the measurement programs.
#pragma once

#include <cstddef>

struct Tally {
  std::size_t right = 0;
  std::size_t total = 0;
  void count(bool ok) {
    right += ok;
    ++total;
  }
  double percent() const { return total ? 100.0 * static_cast<double>(right) / static_cast<double>(total) : 0.0; }
};
