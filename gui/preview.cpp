#include "preview.h"

#include <chrono>
#include <utility>

namespace preview {

namespace {

class DeviceReader final : public FrameReader {
 public:
  explicit DeviceReader(video_reader::OpenedDevice device) : reader_(std::move(device)) {}
  std::optional<VideoFrame> next_frame(const StopFlag& stop) override { return reader_.next_frame(stop); }

 private:
  video_reader::VideoReader reader_;
};

}  // namespace

CaptureOpener device_opener() {
  return [](const std::string& capture_device, const StopFlag& stop) -> Result<OpenedCapture> {
    auto opened = open_selected_device(capture_device, stop);
    if (!opened) return std::move(opened).error();
    auto [number, device] = std::move(opened).value();
    return OpenedCapture{number, std::make_unique<DeviceReader>(std::move(device))};
  };
}

CaptureOpener input_opener(video_reader::InputSource source) {
  return [source = std::move(source)](const std::string&, const StopFlag& stop) -> Result<OpenedCapture> {
    auto opened = video_reader::open_input(source, stop);
    if (!opened) return std::move(opened).error();
    return OpenedCapture{0, std::make_unique<DeviceReader>(std::move(opened).value())};
  };
}

void run_capture_thread(const CaptureOpener& open, const std::string& capture_device, Sender<Handshake> handshake,
                        const StopFlag& stop, const CaptureShare& share) {
  auto opened = open(capture_device, stop);
  if (!opened) {
    handshake.send(opened.error().whole_chain());
    return;
  }
  handshake.send(opened->device_number);
  FrameReader& reader = *opened->reader;

  auto last_copy = std::chrono::steady_clock::now();
  while (!stop.is_set()) {
    auto frame = reader.next_frame(stop);
    if (!frame) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_copy >= kPreviewInterval) {
      last_copy = now;
      share.preview->with([&](std::optional<RgbBitmap>& picture) { picture = frame->image; });
      share.repaint->with([](std::optional<RepaintHandle>& handle) {
        if (handle && *handle) (*handle)();
      });
    }
    share.frames->with([&](std::optional<VideoFrame>& slot) { slot = std::move(*frame); });
  }
}

}  // namespace preview
