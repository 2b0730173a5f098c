// Vellumark: battle logger for a capture card's picture. "--check" reports the installation;
// otherwise the window opens.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "audio.h"
#include "fonts.h"
#include "input_frames.h"
#include "install_check.h"
#include "logo.h"
#include "main_app.h"
#include "panels.h"
#include "platform.h"
#include "program_services.h"
#include "settings.h"
#include "texture.h"

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 820;
constexpr int kMinWidth = 720;
constexpr int kMinHeight = 520;
constexpr int kActiveFrameMs = 200;
// ImGui acts on a click one frame after it and opens popups a frame later still.
constexpr int kFramesAfterInput = 2;

// Test builds can read any FFmpeg input in place of the capture card, named by two environment
// variables; the program users run has no such switch.
std::optional<video_reader::InputSource> capture_seam() {
#ifdef VELLUMARK_CAPTURE_SEAM
  const char* format = std::getenv("VELLUMARK_TEST_CAPTURE_FORMAT");
  const char* url = std::getenv("VELLUMARK_TEST_CAPTURE_URL");
  if (format != nullptr && url != nullptr) return video_reader::InputSource{format, url};
#endif
  return std::nullopt;
}

int run_check() {
  const LoadedSettings loaded = load_settings();
  std::fputs(install_check::report(resources_dir(), settings_path(), loaded.settings.out_dir, loaded.problem).c_str(),
             stdout);
  return 0;
}

struct SdlSession {
  SdlSession() = default;
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};
struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct GlContextDeleter {
  void operator()(void* context) const { SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context)); }
};
struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

// One user event type wakes the loop; a flag keeps the queue from filling with them.
class Waker {
 public:
  Waker() : type_(SDL_RegisterEvents(1)) {}
  void wake() {
    if (type_ == static_cast<std::uint32_t>(-1) || pending_.exchange(true)) return;
    SDL_Event event{};
    event.type = type_;
    SDL_PushEvent(&event);
  }
  bool is_mine(const SDL_Event& event) {
    if (event.type != type_) return false;
    pending_ = false;
    return true;
  }

 private:
  std::uint32_t type_;
  std::atomic<bool> pending_{false};
};

void set_icon(SDL_Window* window, std::vector<std::uint8_t>& pixels) {
  std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(SDL_CreateRGBSurfaceWithFormatFrom(
      pixels.data(), logo::kSize, logo::kSize, 32, logo::kSize * 4, SDL_PIXELFORMAT_RGBA32));
  if (surface) SDL_SetWindowIcon(window, surface.get());
}

// Hands SDL's events to ImGui so that no key press is lost: input_frames decides which event waits
// for the next frame. Modifiers are taken from each key event, not from SDL's current state, which
// already knows of later releases (a quick Ctrl+A would arrive without Ctrl).
class EventFeed {
 public:
  // Handles one batch of events; false when the window should close.
  bool pump(SDL_Window* window, Waker& waker, const MainApp& app, int wait_ms, bool& had_input) {
    frame_.start();
    SDL_Event event;
    if (held_) {
      event = *std::exchange(held_, std::nullopt);
    } else {
      const bool got = wait_ms < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, wait_ms) != 0;
      if (!got) return true;
    }
    do {
      if (waker.is_mine(event)) continue;
      const input_frames::Event input = input_event(event);
      if (frame_.must_wait(input)) {
        held_ = event;
        had_input = true;
        break;
      }
      ImGui_ImplSDL2_ProcessEvent(&event);
      if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) take_modifiers(input.modifiers);
      frame_.hand_over(input);
      if (event.type == SDL_QUIT) return false;
      if (event.type == SDL_AUDIODEVICEREMOVED)
        if (auto line = app.sound_removed_line(event.adevice.which, event.adevice.iscapture != 0))
          std::fprintf(stderr, "%s\n", line->c_str());
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
          event.window.windowID == SDL_GetWindowID(window))
        return false;
      had_input = true;
    } while (SDL_PollEvent(&event) != 0);
    return true;
  }
  // A held event must be handed over without waiting for new events.
  bool holds_event() const { return held_.has_value(); }

 private:
  static input_frames::Event input_event(const SDL_Event& event) {
    using Kind = input_frames::Event::Kind;
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const std::uint16_t mod = event.key.keysym.mod;
        const auto modifiers = static_cast<std::uint8_t>(
            ((mod & KMOD_SHIFT) != 0 ? input_frames::kShift : 0) | ((mod & KMOD_CTRL) != 0 ? input_frames::kCtrl : 0) |
            ((mod & KMOD_ALT) != 0 ? input_frames::kAlt : 0) | ((mod & KMOD_GUI) != 0 ? input_frames::kSuper : 0));
        return {event.type == SDL_KEYDOWN ? Kind::KeyDown : Kind::KeyUp, event.key.keysym.scancode, modifiers};
      }
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING:
        return {Kind::Text, 0, 0};
      case SDL_MOUSEBUTTONDOWN:
        return {Kind::MouseDown, 0, 0};
      default:
        return {};
    }
  }

  static void take_modifiers(std::uint8_t modifiers) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = (modifiers & input_frames::kShift) != 0;
    io.KeyCtrl = (modifiers & input_frames::kCtrl) != 0;
    io.KeyAlt = (modifiers & input_frames::kAlt) != 0;
    io.KeySuper = (modifiers & input_frames::kSuper) != 0;
  }

  std::optional<SDL_Event> held_;
  input_frames::Frame frame_;
};

// The font atlas goes to the GPU as one 8-bit channel instead of the backend's RGBA copy; then the
// atlas lets go of its pixels and of the font files it was built from (a copy of the Korean font
// per text style). An idle window kept all of it: more than 150 MB with a large Korean font.
Texture upload_font_atlas() {
  ImGui_ImplOpenGL3_CreateDeviceObjects();  // brings the backend's own RGBA font texture...
  ImGui_ImplOpenGL3_DestroyFontsTexture();  // ...which the one-channel texture replaces
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  Texture texture = Texture::coverage(w, h, std::span<const std::uint8_t>(pixels, std::size_t{w} * h));
  atlas.SetTexID(texture.id());
  atlas.ClearTexData();
  atlas.ClearInputData();
  malloc_trim(0);  // the freed font copies lie among the heap's pages; hand them back
  return texture;
}

int run_window() {
  // The window class names the program to the desktop; the signals stay SDL's, so Ctrl-C and a
  // logout close the window normally and the open battle is written.
  setenv("SDL_VIDEO_X11_WMCLASS", "vellumark", 1);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", "vellumark", 1);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "창을 열 수 없습니다: %s\n", SDL_GetError());
    return 1;
  }
  SdlSession sdl;
  // Sound is optional: a machine without an audio backend still gets the window. Started through
  // the audio module, whose device hints must be in place before SDL's audio first lists devices.
  auto audio = AudioSubsystem::open();
  if (!audio) std::fprintf(stderr, "소리 장치를 쓸 수 없습니다: %s\n", audio.error().whole_chain().c_str());

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  std::unique_ptr<SDL_Window, WindowDeleter> window(
      SDL_CreateWindow("Vellumark", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN));
  if (!window) {
    std::fprintf(stderr, "창을 열 수 없습니다: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetWindowMinimumSize(window.get(), kMinWidth, kMinHeight);
  auto icon_pixels = logo::rgba_pixels();
  set_icon(window.get(), icon_pixels);
  std::unique_ptr<void, GlContextDeleter> gl(SDL_GL_CreateContext(window.get()));
  if (!gl) {
    std::fprintf(stderr, "OpenGL을 쓸 수 없습니다: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_MakeCurrent(window.get(), gl.get());
  SDL_GL_SetSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the panels are fixed; nothing to keep in the working folder
  ImGui::GetIO().LogFilename = nullptr;
  int status = 0;
  {
    Waker waker;
    ProgramServices services([&waker] { waker.wake(); }, capture_seam());
    LoadedSettings loaded = load_settings();
    MainApp app(services, std::move(loaded.settings), std::move(loaded.problem));
    WindowState state{app, services, fonts::setup_fonts(resource_path("assets/korean.ttf"))};
    ImGui_ImplSDL2_InitForOpenGL(window.get(), gl.get());
    ImGui_ImplOpenGL3_Init("#version 330");
    const Texture font_atlas = upload_font_atlas();
    state.logo.emplace(logo::kSize, logo::kSize, icon_pixels, true, Texture::Filter::Plain);
    // Shown once the fonts are built, so the first thing on screen is a drawn window.
    SDL_ShowWindow(window.get());

    EventFeed feed;
    int extra_frames = 1;
    for (;;) {
      const int wait_ms = extra_frames > 0 || feed.holds_event() ? 0 : app.is_active() ? kActiveFrameMs : -1;
      bool had_input = false;
      if (!feed.pump(window.get(), waker, app, wait_ms, had_input)) break;
      platform::reap_children();
      // The worker's messages are handled on every pass, also while nothing is drawn.
      app.drain_messages();
      if ((SDL_GetWindowFlags(window.get()) & SDL_WINDOW_MINIMIZED) != 0) {
        extra_frames = 0;  // nothing is drawn, so no follow-up frame is owed (and no busy wait)
        continue;
      }
      // New messages are drawn by this frame; only input needs frames after it.
      if (had_input) extra_frames = std::max(extra_frames, kFramesAfterInput);
      else if (extra_frames > 0) --extra_frames;

      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      state.layout_changed = false;
      panels::lay_out(state);
      if (state.layout_changed) extra_frames = std::max(extra_frames, 1);
      ImGui::Render();
      const ImVec2 size = ImGui::GetIO().DisplaySize;
      const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
      glViewport(0, 0, static_cast<int>(size.x * scale.x), static_cast<int>(size.y * scale.y));
      glClearColor(0.1f, 0.1f, 0.11f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      SDL_GL_SwapWindow(window.get());
    }
    // The run is released first (it writes the open battle), then the textures while GL lives.
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--check") return run_check();
  return run_window();
}
