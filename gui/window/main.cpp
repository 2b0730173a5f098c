// Vellumark: battle logger for a capture card's picture.
#include <cstdio>

int main() {
  std::puts("vellumark: the window is not built yet; this build holds the recognition library and its tests");
  return 0;
}
