// The capture thread of a recognition run: opens the capture device, answers the worker once,
// then decodes frame after frame into the preview and frame slots until the run stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "channel.h"
#include "error.h"
#include "slots.h"
#include "stop_flag.h"
#include "video_reader.h"

namespace preview {

// Where frames come from once the device is open.
class FrameReader {
 public:
  virtual ~FrameReader() = default;
  // The next frame; none once the stop flag was set while it waited; an error once the source
  // has failed for good (a card that was unplugged).
  virtual Result<std::optional<VideoFrame>> next_frame(const StopFlag& stop) = 0;
};

struct OpenedCapture {
  std::uint32_t device_number = 0;
  std::unique_ptr<FrameReader> reader;
};

// Opens the capture source of a capture_device setting.
using CaptureOpener = std::function<Result<OpenedCapture>(const std::string& capture_device, const StopFlag& stop)>;

// The capture device of the setting (the program's opener).
CaptureOpener device_opener();
// Any FFmpeg input in place of the device, labelled device number 0 (tests and tools).
CaptureOpener input_opener(video_reader::InputSource source);

// The opening was cut short by the stop flag; nothing failed.
struct OpeningInterrupted {};
// The capture thread's one answer to the worker: the device number, the opening error's text, or
// the interrupted opening.
using Handshake = std::variant<std::uint32_t, std::string, OpeningInterrupted>;

// What the capture thread is handed.
struct CaptureShare {
  std::shared_ptr<PreviewSlot> preview;
  std::shared_ptr<RepaintSlot> repaint;
  std::shared_ptr<FrameSlot> frames;
};

// Shortest time between two preview copies.
inline constexpr auto kPreviewInterval = std::chrono::nanoseconds(5'000'000);

// The thread's body. Returns when the stop flag is set, at once after answering with an error, or
// with the reader's error when the source failed for good. Exceptions of the opener or the reader
// pass on to the caller (the thread's entry catches them).
std::optional<Error> run_capture_thread(const CaptureOpener& open, const std::string& capture_device, Sender<Handshake> handshake,
                        const StopFlag& stop, const CaptureShare& share);

}  // namespace preview
