/*
 * Opens a capture source and moves its decoded frames into shared slots on the thread that runs
 * the loop. An opener turns a device setting or a fixed input into a reader behind one interface,
 * so the loop need not know which it has. The handshake is sent before the first frame is read;
 * from then on a failure leaves through the return value alone.
 */
#include "preview.h"

#include <chrono>
#include <utility>

namespace preview {

namespace {

class DeviceReader final : public FrameReader {
 public:
  explicit DeviceReader(video_reader::OpenedDevice device) : reader_(std::move(device)) {}
  Result<std::optional<VideoFrame>> next_frame(const StopFlag& stop) override {
    auto frame = reader_.next_frame(stop);
    // No frame can mean a stop or a dead source, and the reader's stored failure tells them apart.
    // Without this check the capture loop would take a lost device for a normal end.
    if (!frame && reader_.failure()) return *reader_.failure();
    return frame;
  }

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
    // Read in place of the device, so held to the device's size: another size would read nothing.
    if (auto sized = video_reader::check_capture_size(*opened); !sized) return std::move(sized).error();
    return OpenedCapture{0, std::make_unique<DeviceReader>(std::move(opened).value())};
  };
}

std::optional<Error> run_capture_thread(const CaptureOpener& open, const std::string& capture_device,
                                       Sender<Handshake> handshake, const StopFlag& stop, const CaptureShare& share) {
  auto opened = open(capture_device, stop);
  if (!opened) {
    // Only the stop's own interruption is no failure; a real error that came with a stop is told.
    if (stop.is_set() && video_reader::is_interruption(opened.error()))
      handshake.send(OpeningInterrupted{});
    else
      handshake.send(opened.error().whole_chain());
    // The error has gone out through the handshake; returning it too would report it twice.
    return std::nullopt;
  }
  handshake.send(opened->device_number);
  FrameReader& reader = *opened->reader;

  auto last_copy = std::chrono::steady_clock::now();
  while (!stop.is_set()) {
    auto next = reader.next_frame(stop);
    if (!next) return std::move(next).error();
    auto& frame = *next;
    if (!frame) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    // Frames at 2, 4 and 6 ms after the last copy give one copy, at 6 ms; the next is due at 11
    // ms.
    if (now - last_copy >= kPreviewInterval) {
      last_copy = now;
      // Copied, because the frame itself is moved into the frame slot below. The repaint follows,
      // so that the redraw finds the new picture.
      share.preview->with([&](std::optional<RgbBitmap>& picture) { picture = frame->image; });
      share.repaint->with([](std::optional<RepaintHandle>& handle) {
        if (handle && *handle) (*handle)();
      });
    }
    // Overwrites a frame nobody has taken yet: a slow consumer skips frames and does not fall
    // behind.
    share.frames->with([&](std::optional<VideoFrame>& slot) { slot = std::move(*frame); });
  }
  return std::nullopt;
}

}  // namespace preview
