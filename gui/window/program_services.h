// The program's own services behind MainApp and the panels: the archive files, the settings file,
// the worker, the sound pass-through, the device lists, the folder picker and the browser.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main_app.h"
#include "panels.h"
#include "platform.h"
#include "slots.h"
#include "video_reader.h"

class SharedVolume;

class ProgramServices : public RunServices, public WindowServices {
 public:
  // `wake` asks the window loop for a frame; any thread may call it. A capture source is an FFmpeg
  // input read in place of the capture device (test builds only).
  ProgramServices(std::function<void()> wake, std::optional<video_reader::InputSource> capture_source);
  ~ProgramServices() override;

  std::vector<ArchiveEntry> list_battles(const Settings& settings) override;
  Result<BattleSlot> load_battle(const ArchiveEntry& entry) override;
  Result<void> set_alias(const ArchiveEntry& entry, const std::string& alias) override;
  void save_settings(const Settings& settings) override;
  void set_gain(float gain) override;
  Result<std::unique_ptr<SoundHandle>> start_sound(const std::string& sound_device) override;
  std::unique_ptr<RunHandle> start_run(const Settings& settings) override;

  std::vector<CaptureDeviceInfo> list_capture_devices() override;
  std::vector<std::string> list_sound_devices() override;
  void start_folder_picker() override;
  bool picker_open() const override;
  std::optional<platform::FolderPicker::Answer> take_picker_answer() override;
  bool open_link() override;
  std::string link_address() const override;
  std::optional<RgbBitmap> take_preview() override;

 private:
  std::function<void()> wake_;
  std::optional<video_reader::InputSource> capture_source_;
  platform::FolderPicker picker_;
  std::shared_ptr<SharedVolume> volume_;  // the output callback reads it
  std::shared_ptr<PreviewSlot> preview_;  // the capture thread fills it, the preview panel takes it
  std::shared_ptr<RepaintSlot> repaint_;
  archive::ListingCache listing_;  // the window lists again after every save; unchanged files are not read
};
