// The capture device reader: lists the video capture devices, opens one through FFmpeg's v4l2
// input at 1920x1080 and 30 frames per second, and turns its stream into RGB frames with their
// time in seconds since the first decoded frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "image.h"
#include "stop_flag.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// One decoded capture frame.
struct VideoFrame {
  double pts = 0.0;  // seconds since the first frame the reader decoded
  RgbBitmap image;
};

// One listed capture device.
struct CaptureDeviceInfo {
  std::string device_name;  // what the device is opened by (its path); the capture_device setting
  std::string description;  // what the user is shown
  bool operator==(const CaptureDeviceInfo&) const = default;
};

namespace video_reader {

struct InputDeleter {
  void operator()(AVFormatContext* context) const;
};
struct DecoderDeleter {
  void operator()(AVCodecContext* context) const;
};
struct ScalerDeleter {
  void operator()(SwsContext* context) const;
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const;
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct InterruptState;

// An opened input with its decoder and the scaler to RGB24 at the source size.
class OpenedDevice {
 public:
  OpenedDevice(OpenedDevice&&) noexcept;
  OpenedDevice& operator=(OpenedDevice&&) noexcept;
  ~OpenedDevice();

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  friend class VideoReader;
  friend struct Opening;
  OpenedDevice();

  // Declared first so that it outlives the input, whose interrupt callback points at it.
  std::unique_ptr<InterruptState> interrupt_;
  std::unique_ptr<AVFormatContext, InputDeleter> input_;
  std::unique_ptr<AVCodecContext, DecoderDeleter> decoder_;
  int stream_index_ = -1;
  double time_base_ = 0.0;
  std::unique_ptr<SwsContext, ScalerDeleter> scaler_;
  int width_ = 0;
  int height_ = 0;
  int pixel_format_ = -1;
};

// The devices that can capture video, by node number; empty when anything fails.
std::vector<CaptureDeviceInfo> list_devices();
// Listed devices by node number (/dev/video2 before /dev/video10); a description that more than
// one device shows gets the device's path added.
std::vector<CaptureDeviceInfo> ordered_devices(std::vector<CaptureDeviceInfo> devices);

// Fails with a message for the user unless the opened source sends 1920x1080 frames; every
// screen reader needs that size.
Result<void> check_capture_size(const OpenedDevice& device);

// Opens a capture device by its path; an empty or blank name takes the first listed device.
// The stop flag ends an opening that waits for a device that sends nothing.
Result<OpenedDevice> open_device(const std::string& device_name, const StopFlag& stop);

// Any FFmpeg input in place of a device, opened and read exactly like one (a lavfi test source or
// a video file), for tests and tools.
struct InputSource {
  std::string format_name;  // such as "lavfi" or "mpegts"; empty: found from the file itself
  std::string url;
  // 0 lets FFmpeg choose; more threads hold more frames inside the decoder, which a live source
  // would see as delay.
  int decoder_threads = 1;
};
Result<OpenedDevice> open_input(const InputSource& source, const StopFlag& stop);

// Whether an opening error is the stop flag's own interruption rather than a failure of the device.
bool is_interruption(const Error& error);

// The label number of a capture_device setting: an unsigned 32-bit decimal, else 0.
std::uint32_t device_number(std::string_view setting);

// Reads frames of an opened device, one after another.
class VideoReader {
 public:
  explicit VideoReader(OpenedDevice device);
  VideoReader(VideoReader&&) noexcept = default;
  VideoReader& operator=(VideoReader&&) noexcept = default;
  ~VideoReader() = default;

  // The next frame; none once the stop flag is set while it waits, or once the device has failed
  // (see failure). A frame of another size or pixel format than the device opened with is skipped.
  // At the end of a file the decoder gives up the frames it still holds; after them the reader
  // waits like at a pause of a device.
  std::optional<VideoFrame> next_frame(const StopFlag& stop);
  // The next frame of an input that ends (a video file); none once its last frame was given.
  std::optional<VideoFrame> next_frame_until_end();
  // For callers that look at only some frames of an input that ends: the time of the next frame
  // (none once the last was given), its picture converted only when `picture` asks for it before
  // the next call (none when asked twice or when it cannot be converted).
  std::optional<double> next_time_until_end();
  std::optional<RgbBitmap> picture();
  // Why a read gave none without a stop: reads failed for longer than a short grace (a card that
  // was unplugged answers every read with an error, and its node never comes back).
  const std::optional<Error>& failure() const { return failure_; }

 private:
  enum class Progress { Frame, Again, Retry, Pause, End, Failed };
  // One move: a frame into `frame`, work done that asks for another move (Again), a damaged read
  // to retry at once (Retry), nothing to read now (Pause) or ever again (End), or a device whose
  // reads kept failing (Failed, see failure).
  // Without `convert` the frame comes with its time alone.
  Progress advance(bool convert, std::optional<VideoFrame>& frame);
  Progress read_failed(int code);
  // Moves until a frame comes. With a stop flag the end of a file is waited out like a pause and
  // only the flag ends the wait; without one the end of the input ends it.
  std::optional<VideoFrame> read_frame(const StopFlag* stop, bool convert);
  std::optional<VideoFrame> take_decoded(bool convert);
  std::optional<RgbBitmap> scale_decoded();
  // The RGB frame the scaler writes into, made on first use; every frame has the opened size.
  bool scaled_buffer();

  OpenedDevice device_;
  FramePtr decoded_;
  FramePtr scaled_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::optional<double> first_pts_;
  std::optional<std::chrono::steady_clock::time_point> failing_since_;
  std::optional<Error> failure_;
  bool holding_packet_ = false;  // a read packet the decoder had no room for yet
  bool draining_ = false;
};

// The packed copy of a scaled RGB24 frame, row padding dropped.
RgbBitmap frame_to_image(const AVFrame& frame);

}  // namespace video_reader

// Opens the device of the capture_device setting: (label number, device), or the error with a
// context message for the user.
Result<std::pair<std::uint32_t, video_reader::OpenedDevice>> open_selected_device(const std::string& setting,
                                                                                   const StopFlag& stop);
