// The window thread's own CPU time per frame while the live picture changes at 30 frames a second:
// the real window, fonts, panels and preview texture, fed with 1920x1080 pictures in place of a
// capture card. Prints the median and the 95th percentile. Needs a display (Xvfb is fine).
//   preview_cost_tool [frames]
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fonts.h"
#include "main_app.h"
#include "panels.h"

namespace {

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Services that hand out a new picture whenever asked; the rest does nothing.
struct PictureServices : RunServices, WindowServices {
  std::vector<ArchiveEntry> list_battles(const Settings&) override { return {}; }
  Result<BattleSlot> load_battle(const ArchiveEntry&) override { return Error("none"); }
  Result<void> set_alias(const ArchiveEntry&, const std::string&) override { return {}; }
  void save_settings(const Settings&) override {}
  void set_gain(float) override {}
  Result<std::unique_ptr<SoundHandle>> start_sound(const std::string&) override { return Error("none"); }
  std::unique_ptr<RunHandle> start_run(const Settings&) override { return nullptr; }
  std::vector<CaptureDeviceInfo> list_capture_devices() override { return {}; }
  std::vector<std::string> list_sound_devices() override { return {}; }
  void start_folder_picker() override {}
  bool picker_open() const override { return false; }
  std::optional<platform::FolderPicker::Answer> take_picker_answer() override { return std::nullopt; }
  bool open_link() override { return true; }
  std::string link_address() const override { return {}; }
  std::optional<RgbBitmap> take_preview() override {
    // Made outside the measured time by the caller's thread in a real run (the capture thread).
    return std::exchange(next, std::nullopt);
  }
  std::optional<RgbBitmap> next;
};

RgbBitmap picture(std::uint32_t frame) {
  RgbBitmap bitmap(1920, 1080);
  for (std::size_t i = 0; i < bitmap.pixels.size(); i += 3) {
    bitmap.pixels[i] = static_cast<std::uint8_t>(i / 3 + frame * 7);
    bitmap.pixels[i + 1] = static_cast<std::uint8_t>(i / 5120);
    bitmap.pixels[i + 2] = static_cast<std::uint8_t>(frame * 3);
  }
  return bitmap;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("Vellumark", 0, 0, 1080, 820, SDL_WINDOW_OPENGL);
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  SDL_GL_SetSwapInterval(0);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  {
    PictureServices services;
    MainApp app(services, Settings{});
    WindowState state{app, services, fonts::setup_fonts("assets/korean.ttf")};
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 330");
    std::vector<double> costs;
    for (int i = 0; i < frames + 10; ++i) {
      services.next = picture(static_cast<std::uint32_t>(i));
      const Uint64 due = SDL_GetTicks64() + 33;
      const double start = thread_cpu_seconds();
      SDL_Event event;
      while (SDL_PollEvent(&event) != 0) ImGui_ImplSDL2_ProcessEvent(&event);
      app.drain_messages();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      panels::lay_out(state);
      ImGui::Render();
      glViewport(0, 0, 1080, 820);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      SDL_GL_SwapWindow(window);
      if (i >= 10) costs.push_back(thread_cpu_seconds() - start);  // the first frames build the atlas texture
      const Uint64 now = SDL_GetTicks64();
      if (now < due) SDL_Delay(static_cast<Uint32>(due - now));
    }
    std::sort(costs.begin(), costs.end());
    std::printf("%zu frames of a changing 1920x1080 picture: window thread CPU per frame median %.2f ms, p95 %.2f ms\n",
                costs.size(), costs[costs.size() / 2] * 1e3, costs[costs.size() * 95 / 100] * 1e3);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
  }
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
