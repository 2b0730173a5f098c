/*
 * Connects the window to the archive, settings, sound, capture and desktop code, and owns what
 * must outlast a single run. The volume, preview slot and repaint slot are made once and shared
 * with later sound streams and runs, so a restart keeps the gain and the panel keeps reading the
 * same slot. Runs and sounds go out as owning handles, and dropping a run's handle ends it. Worker
 * messages, picker answers and preview pictures wait until the caller takes them.
 */
#include "program_services.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "archive.h"
#include "audio.h"
#include "settings.h"
#include "video_reader.h"
#include "worker.h"

#ifndef VELLUMARK_README
// Used when the build defines no address of its own; link_address returns it and open_link hands
// it to the desktop.
#define VELLUMARK_README "README.md"
#endif

namespace {

// A started worker as MainApp sees it; releasing it stops the worker and waits for it.
class WorkerRun : public RunHandle {
 public:
  // The handle is made in place: a moved-from WorkerHandle would set the run's shared stop flag
  // when it is destroyed, ending the run it was moved into.
  WorkerRun(const Settings& settings, std::shared_ptr<PreviewSlot> preview, std::shared_ptr<RepaintSlot> repaint,
            RunSetup setup)
      : handle_(start_worker(settings, std::move(preview), std::move(repaint), std::move(setup))) {}
  std::vector<WorkerMsg> take_waiting() override {
    // Takes messages until try_receive gives nothing, so with none waiting the batch is empty and
    // the caller is not held up.
    std::vector<WorkerMsg> batch;
    while (auto message = handle_.try_receive()) batch.push_back(std::move(*message));
    return batch;
  }
  void request_stop() override { handle_.request_stop(); }

 private:
  // Its destructor joins the thread, and the worker closes its battle before it ends, so dropping
  // a run can take a while. After request_stop the caller can still take the last messages,
  // Stopped among them, before dropping it.
  WorkerHandle handle_;
};

class PassthroughSound : public SoundHandle {
 public:
  explicit PassthroughSound(AudioPassthrough audio) : audio_(std::move(audio)) {}
  std::string device_name() const override { return audio_.device_name(); }
  std::optional<std::string> removed_device_line(std::uint32_t device, bool is_capture) const override {
    return audio_.removed_device_line(device, is_capture);
  }

 private:
  AudioPassthrough audio_;
};

}  // namespace

ProgramServices::ProgramServices(std::function<void()> wake, std::optional<video_reader::InputSource> capture_source)
    : wake_(std::move(wake)),
      capture_source_(std::move(capture_source)),
      volume_(std::make_shared<SharedVolume>(1.0f)),
      preview_(std::make_shared<PreviewSlot>()),
      repaint_(std::make_shared<RepaintSlot>()) {
  // The capture thread gets this same slot through start_run, which is how a new picture can wake
  // the window.
  set_repaint_context(*repaint_, wake_);
}

ProgramServices::~ProgramServices() = default;

std::vector<ArchiveEntry> ProgramServices::list_battles(const Settings& settings) {
  return archive::list_battle_logs(std::filesystem::path(settings.out_dir), &listing_);
}

Result<BattleSlot> ProgramServices::load_battle(const ArchiveEntry& entry) { return archive::load_battle(entry.path); }

Result<void> ProgramServices::set_alias(const ArchiveEntry& entry, const std::string& alias) {
  return archive::set_battle_alias(entry.path, alias);
}

// The leading :: selects the free function; without it this member would call itself without end.
void ProgramServices::save_settings(const Settings& settings) { ::save_settings(settings); }

// Streams from start_sound hold the same volume object, so a new gain needs no restart.
void ProgramServices::set_gain(float gain) { volume_->store(gain); }

Result<std::unique_ptr<SoundHandle>> ProgramServices::start_sound(const std::string& sound_device) {
  auto audio = start_audio_passthrough(sound_device, volume_);
  if (!audio) return std::move(audio).error();
  return std::unique_ptr<SoundHandle>(std::make_unique<PassthroughSound>(std::move(*audio)));
}

std::unique_ptr<RunHandle> ProgramServices::start_run(const Settings& settings) {
  // Chosen anew for each run: a given source supplies its own opener, otherwise the run gets the
  // setup start_worker uses by default.
  RunSetup setup = capture_source_ ? program_run_setup(preview::input_opener(*capture_source_)) : program_run_setup();
  return std::make_unique<WorkerRun>(settings, preview_, repaint_, std::move(setup));
}

std::vector<CaptureDeviceInfo> ProgramServices::list_capture_devices() { return video_reader::list_devices(); }

std::vector<std::string> ProgramServices::list_sound_devices() { return list_sound_input_devices(); }

// The wake function doubles as the picker's callback, so the window gets a frame in which to call
// take_picker_answer.
void ProgramServices::start_folder_picker() { picker_.start(wake_); }

bool ProgramServices::picker_open() const { return picker_.open(); }

std::optional<platform::FolderPicker::Answer> ProgramServices::take_picker_answer() { return picker_.take_answer(); }

bool ProgramServices::open_link() { return platform::open_with_desktop(link_address()); }

std::string ProgramServices::link_address() const { return VELLUMARK_README; }

std::optional<RgbBitmap> ProgramServices::take_preview() { return take_preview_image(*preview_); }
