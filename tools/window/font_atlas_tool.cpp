// Builds the window's font atlas exactly as the program does and prints its size, its build time
// and how many glyphs each font holds. No window is opened.
#include <imgui.h>

#include <chrono>
#include <cstdio>

#include "fonts.h"

int main(int argc, char** argv) {
  const char* bundled = argc > 1 ? argv[1] : "assets/korean.ttf";
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  const auto start = std::chrono::steady_clock::now();
  const Fonts fonts = fonts::setup_fonts(bundled);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("atlas %d x %d, %.1f MB as RGBA, %.1f MB as alpha\n", width, height, width * height * 4.0 / 1e6,
              width * height / 1e6);
  std::printf("built in %.3f s (font search, glyph ranges, rasterising, RGBA conversion)\n", seconds);
  const struct {
    const char* name;
    ImFont* font;
  } rows[] = {{"heading 22", fonts.heading}, {"body 15.5", fonts.body},   {"bold 15.5", fonts.bold},
              {"mono 14.5", fonts.monospace}, {"small 13", fonts.small}, {"12", fonts.size12},
              {"11", fonts.size11}};
  for (const auto& row : rows) std::printf("  %-11s %6d glyphs\n", row.name, row.font->Glyphs.Size);
  ImGui::DestroyContext();
  return 0;
}
