// The panels of the window, drawn every frame from MainApp. Clicks act through MainApp; the few
// platform actions (folder picker, opening a link, device lists) go through WindowServices.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "fonts.h"
#include "main_app.h"
#include "panel_rules.h"
#include "platform.h"
#include "texture.h"

// What the panels need from the platform, apart from MainApp.
class WindowServices {
 public:
  virtual ~WindowServices() = default;
  virtual std::vector<CaptureDeviceInfo> list_capture_devices() = 0;
  virtual std::vector<std::string> list_sound_devices() = 0;
  // Starts the desktop's folder picker; the window keeps drawing, disabled, until it answers.
  virtual void start_folder_picker() = 0;
  virtual bool picker_open() const = 0;
  // The picker's answer once it closed: a chosen folder, or a message when it could not run.
  virtual std::optional<platform::FolderPicker::Answer> take_picker_answer() = 0;
  // Opens the credit link in the desktop's browser; false when no opener could be started.
  virtual bool open_link() = 0;
  virtual std::string link_address() const = 0;
  // The newest capture picture, taken out of the shared slot.
  virtual std::optional<RgbBitmap> take_preview() = 0;
};

struct WindowState {
  MainApp& app;
  WindowServices& services;
  Fonts fonts;
  std::optional<Texture> logo = std::nullopt;
  std::optional<Texture> screen = std::nullopt;
  std::optional<std::vector<CaptureDeviceInfo>> capture_devices = std::nullopt;
  std::optional<std::vector<std::string>> sound_devices = std::nullopt;  // while its list is open
  std::optional<std::string> picker_message = std::nullopt;  // why the folder picker could not open
  std::optional<std::string> link_message = std::nullopt;    // why the credit link could not open
  float archive_list_width = 210.0f;
  float live_log_width = 420.0f;
  float top_height = 60.0f;     // measured last frame
  float bottom_height = 40.0f;
  float settings_height = 0.0f;  // measured last frame
  bool layout_changed = false;   // a panel's height changed: draw one more frame
};

namespace panels {

void battle_panel(WindowState& window, const BattleSlot& slot, bool stick_to_bottom);
void live_log_panel(WindowState& window);
void preview_panel(WindowState& window);
void archive_list_panel(WindowState& window);
void archive_detail_panel(WindowState& window);
void top_panel(WindowState& window);
void status_bar(WindowState& window);
// All panels of one frame, laid out over the whole window.
void lay_out(WindowState& window);

}  // namespace panels
