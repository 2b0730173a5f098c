#include "program_services.h"

#include <filesystem>

#include "archive.h"
#include "audio.h"

#ifndef VELLUMARK_README
#define VELLUMARK_README "README.md"
#endif

namespace {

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

ProgramServices::ProgramServices(std::function<void()> wake, std::optional<CaptureSource> capture_source)
    : wake_(std::move(wake)), capture_source_(std::move(capture_source)), volume_(std::make_shared<SharedVolume>(1.0f)) {}

ProgramServices::~ProgramServices() = default;

std::vector<ArchiveEntry> ProgramServices::list_battles(const Settings& settings) {
  return archive::list_battle_logs(std::filesystem::path(settings.out_dir));
}

Result<BattleSlot> ProgramServices::load_battle(const ArchiveEntry& entry) { return archive::load_battle(entry.path); }

Result<void> ProgramServices::set_alias(const ArchiveEntry& entry, const std::string& alias) {
  return archive::set_battle_alias(entry.path, alias);
}

void ProgramServices::save_settings(const Settings&) {}

void ProgramServices::set_gain(float gain) { volume_->store(gain); }

Result<std::unique_ptr<SoundHandle>> ProgramServices::start_sound(const std::string& sound_device) {
  auto audio = start_audio_passthrough(sound_device, volume_);
  if (!audio) return std::move(audio).error();
  return std::unique_ptr<SoundHandle>(std::make_unique<PassthroughSound>(std::move(*audio)));
}

namespace {

// Until the worker is linked in, a run ends at once with the reason.
class MissingWorker : public RunHandle {
 public:
  std::vector<RunMsg> take_waiting() override {
    if (told_) return {};
    told_ = true;
    return {RunMsg{RunMsg::Stopped{std::string("캡처 작업자가 아직 이 빌드에 없습니다")}}};
  }
  void request_stop() override {}

 private:
  bool told_ = false;
};

}  // namespace

std::unique_ptr<RunHandle> ProgramServices::start_run(const Settings&) { return std::make_unique<MissingWorker>(); }

std::vector<panel_rules::DeviceChoice> ProgramServices::list_capture_devices() { return {}; }

std::vector<std::string> ProgramServices::list_sound_devices() { return list_sound_input_devices(); }

void ProgramServices::start_folder_picker() { picker_.start(wake_); }

bool ProgramServices::picker_open() const { return picker_.open(); }

std::optional<WindowServices::PickerAnswer> ProgramServices::take_picker_answer() {
  auto answer = picker_.take_answer();
  if (!answer) return std::nullopt;
  return PickerAnswer{std::move(answer->folder), std::move(answer->problem)};
}

void ProgramServices::open_link() { platform::open_with_desktop(link_address()); }

std::string ProgramServices::link_address() const { return VELLUMARK_README; }

std::optional<RgbBitmap> ProgramServices::take_preview() { return std::nullopt; }
