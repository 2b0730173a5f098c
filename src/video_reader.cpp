#include "video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <thread>

#include "battle_log.h"
#include "embedded.h"
#include "utf8.h"

namespace video_reader {

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr std::int64_t kNoPts = std::numeric_limits<std::int64_t>::min();  // FFmpeg's "no timestamp"
constexpr auto kIdleWait = std::chrono::nanoseconds(5'000'000);
// How long reads may fail in a row before the device counts as gone; a passing glitch recovers.
constexpr auto kDeviceErrorGrace = std::chrono::seconds(1);
// While a device is being opened, FFmpeg asks the interrupt callback again after every empty
// non-blocking read; a short nap there keeps that wait from spinning a core.
constexpr auto kOpeningNap = std::chrono::milliseconds(2);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
const int kInvalidData = AVERROR_INVALIDDATA;
const int kTryAgain = AVERROR(EAGAIN);
const int kEndOfFile = AVERROR_EOF;
#pragma GCC diagnostic pop

std::string ffmpeg_message(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  if (av_strerror(code, text.data(), text.size()) < 0) return "FFmpeg error " + std::to_string(code);
  return text.data();
}

std::string valid_text(const char* text) {
  const std::string_view bytes = text == nullptr ? std::string_view() : std::string_view(text);
  return utf8::is_valid(bytes) ? std::string(bytes) : utf8::encode(utf8::decode(bytes));
}

const AVInputFormat* v4l2_format() {
  avdevice_register_all();
  return av_find_input_format("v4l2");
}

struct DictionaryDeleter {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

struct DeviceListDeleter {
  void operator()(AVDeviceInfoList* list) const { avdevice_free_list_devices(&list); }
};

// A device node whose own capabilities include video capture (a camera's metadata node does not).
bool captures_video(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability capability{};
  const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
  ::close(fd);
  if (!queried) return false;
  const std::uint32_t caps =
      (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

// Whether the device sends MJPEG at 1920x1080 and 30 frames per second. Raw formats come first in
// FFmpeg's choice, and raw 1080p over USB 2 often manages only a few frames per second.
bool offers_mjpeg_1080p30(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_frmivalenum interval{};
  interval.pixel_format = V4L2_PIX_FMT_MJPEG;
  interval.width = kFrameWidth;
  interval.height = kFrameHeight;
  bool found = false;
  while (!found && ::ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0) {
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      found = interval.discrete.numerator * 30 == interval.discrete.denominator;
    } else {
      // A range: 1/30 s must lie inside it (intervals compared as fractions).
      const auto& lo = interval.stepwise.min;
      const auto& hi = interval.stepwise.max;
      found = std::uint64_t{lo.numerator} * 30 <= lo.denominator && std::uint64_t{hi.numerator} * 30 >= hi.denominator;
      break;
    }
    ++interval.index;
  }
  ::close(fd);
  return found;
}

}  // namespace

void InputDeleter::operator()(AVFormatContext* context) const { avformat_close_input(&context); }
void DecoderDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void ScalerDeleter::operator()(SwsContext* context) const { sws_freeContext(context); }
void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }

struct InterruptState {
  StopFlag stop;
  bool nap_while_opening = false;
  std::atomic<bool> opening{true};

  static int callback(void* opaque) {
    auto* state = static_cast<InterruptState*>(opaque);
    if (state->stop.is_set()) return 1;
    if (state->nap_while_opening && state->opening.load()) std::this_thread::sleep_for(kOpeningNap);
    return 0;
  }
};

OpenedDevice::OpenedDevice() = default;
OpenedDevice::OpenedDevice(OpenedDevice&&) noexcept = default;
OpenedDevice& OpenedDevice::operator=(OpenedDevice&&) noexcept = default;
OpenedDevice::~OpenedDevice() = default;

struct Opening {
  // Opens any input non-blocking, with the stop flag as its interrupt, and prepares decoding.
  // `frame_size` checks the decoder's size, for devices that silently fall back to another one.
  static Result<OpenedDevice> open(const AVInputFormat* format, const std::string& url, AVDictionary* options_in,
                                   const StopFlag& stop, bool device, bool check_size, int decoder_threads = 1) {
    std::unique_ptr<AVDictionary, DictionaryDeleter> options(options_in);
    OpenedDevice opened;
    opened.interrupt_ = std::make_unique<InterruptState>();
    opened.interrupt_->stop = stop;
    opened.interrupt_->nap_while_opening = device;

    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return Error(ffmpeg_message(AVERROR(ENOMEM)));
    context->flags |= AVFMT_FLAG_NONBLOCK;
    context->interrupt_callback.callback = &InterruptState::callback;
    context->interrupt_callback.opaque = opened.interrupt_.get();
    AVDictionary* raw_options = options.release();
    // On failure FFmpeg frees the context itself.
    const int open_code = avformat_open_input(&context, url.c_str(), format, &raw_options);
    options.reset(raw_options);  // options FFmpeg did not take are dropped silently
    if (open_code < 0) return Error(ffmpeg_message(open_code));
    opened.input_.reset(context);

    if (const int code = avformat_find_stream_info(context, nullptr); code < 0) return Error(ffmpeg_message(code));
    const int stream_index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_index < 0) return Error("No video stream found");
    const AVStream* stream = context->streams[stream_index];
    opened.stream_index_ = stream_index;
    opened.time_base_ = av_q2d(stream->time_base);

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return Error(ffmpeg_message(AVERROR_DECODER_NOT_FOUND));
    opened.decoder_.reset(avcodec_alloc_context3(codec));
    if (!opened.decoder_) return Error(ffmpeg_message(AVERROR(ENOMEM)));
    if (const int code = avcodec_parameters_to_context(opened.decoder_.get(), stream->codecpar); code < 0)
      return Error(ffmpeg_message(code));
    opened.decoder_->thread_count = decoder_threads;
    if (const int code = avcodec_open2(opened.decoder_.get(), codec, nullptr); code < 0)
      return Error(ffmpeg_message(code));

    const AVCodecContext& decoder = *opened.decoder_;
    opened.width_ = decoder.width;
    opened.height_ = decoder.height;
    if (check_size)
      if (auto sized = check_capture_size(opened); !sized) return std::move(sized).error();
    opened.scaler_.reset(sws_getContext(decoder.width, decoder.height, decoder.pix_fmt, decoder.width, decoder.height,
                                        AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!opened.scaler_) return Error(ffmpeg_message(AVERROR(EINVAL)));
    opened.width_ = decoder.width;
    opened.height_ = decoder.height;
    opened.pixel_format_ = decoder.pix_fmt;
    opened.interrupt_->opening = false;
    return opened;
  }
};

std::vector<CaptureDeviceInfo> list_devices() {
  const AVInputFormat* format = v4l2_format();
  if (format == nullptr) return {};
  AVDeviceInfoList* raw_list = nullptr;
  const int code = avdevice_list_input_sources(format, nullptr, nullptr, &raw_list);
  std::unique_ptr<AVDeviceInfoList, DeviceListDeleter> list(raw_list);
  if (code < 0 || !list) return {};
  std::vector<CaptureDeviceInfo> devices;
  for (int i = 0; i < list->nb_devices; ++i) {
    const AVDeviceInfo* entry = list->devices[i];
    if (entry == nullptr || entry->device_name == nullptr) continue;
    if (!captures_video(entry->device_name)) continue;
    CaptureDeviceInfo info;
    info.device_name = valid_text(entry->device_name);
    info.description = entry->device_description != nullptr ? valid_text(entry->device_description) : info.device_name;
    devices.push_back(std::move(info));
  }
  return ordered_devices(std::move(devices));
}

namespace {

// "/dev/video10" as ("/dev/video", 10); a name without a trailing number sorts by its text.
std::pair<std::string, std::uint64_t> node_key(const std::string& path) {
  std::size_t digits = path.size();
  while (digits > 0 && path[digits - 1] >= '0' && path[digits - 1] <= '9') --digits;
  const std::string_view number = std::string_view(path).substr(digits);
  std::uint64_t value = 0;
  for (const char digit : number.substr(0, 18)) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  return {path.substr(0, digits), value};
}

}  // namespace

std::vector<CaptureDeviceInfo> ordered_devices(std::vector<CaptureDeviceInfo> devices) {
  std::stable_sort(devices.begin(), devices.end(), [](const CaptureDeviceInfo& a, const CaptureDeviceInfo& b) {
    return node_key(a.device_name) < node_key(b.device_name);
  });
  std::map<std::string, int> shown;
  for (const auto& device : devices) ++shown[device.description];
  for (auto& device : devices)
    if (shown[device.description] > 1) device.description += " (" + device.device_name + ")";
  return devices;
}

Result<void> check_capture_size(const OpenedDevice& device) {
  if (device.width() == kFrameWidth && device.height() == kFrameHeight) return {};
  return Error("캡처 장치가 1920x1080이 아닌 " + std::to_string(device.width()) + "x" + std::to_string(device.height()) +
               " 화면을 보냅니다");
}

Result<OpenedDevice> open_device(const std::string& device_name, const StopFlag& stop) {
  avdevice_register_all();
  av_log_set_level(AV_LOG_FATAL);
  const AVInputFormat* format = v4l2_format();
  if (format == nullptr) return Error("v4l2 입력을 못 찾았습니다");

  // A NUL would cut the name short and open another device.
  if (device_name.find('\0') != std::string::npos) return Error("장치 이름에 열 수 없는 NUL 문자가 있습니다");
  std::string name(utf8::trim(device_name));
  if (name.empty()) {
    const auto devices = list_devices();
    if (devices.empty()) return Error("캡처 장치가 하나도 안 보입니다. 캡처보드가 꽂혀 있는지 보세요");
    print_lines(LineKind::Progress, "캡처 장치를 골랐습니다: " + devices.front().description + "\n");
    name = devices.front().device_name;
  }

  AVDictionary* options = nullptr;
  av_dict_set(&options, "framerate", "30", 0);
  av_dict_set(&options, "video_size", "1920x1080", 0);
  if (offers_mjpeg_1080p30(name)) av_dict_set(&options, "input_format", "mjpeg", 0);
  return Opening::open(format, name, options, stop, /*device=*/true, /*check_size=*/true);
}

Result<OpenedDevice> open_input(const InputSource& source, const StopFlag& stop) {
  avdevice_register_all();
  av_log_set_level(AV_LOG_FATAL);
  const AVInputFormat* format = nullptr;
  if (!source.format_name.empty()) {
    format = av_find_input_format(source.format_name.c_str());
    if (format == nullptr) return Error(source.format_name + " 입력을 못 찾았습니다");
  }
  auto opened = Opening::open(format, source.url, nullptr, stop, /*device=*/false, /*check_size=*/false,
                              source.decoder_threads);
  if (!opened && source.format_name.empty()) return std::move(opened).error().context(source.url);
  return opened;
}

bool is_interruption(const Error& error) { return error.messages().back() == ffmpeg_message(AVERROR_EXIT); }

std::uint32_t device_number(std::string_view setting) { return parse_u32(utf8::trim(setting)).value_or(0); }

VideoReader::VideoReader(OpenedDevice device)
    : device_(std::move(device)), decoded_(av_frame_alloc()), packet_(av_packet_alloc()) {}

std::optional<VideoFrame> VideoReader::next_frame(const StopFlag& stop) { return read_frame(&stop, true); }

std::optional<VideoFrame> VideoReader::next_frame_until_end() { return read_frame(nullptr, true); }

std::optional<double> VideoReader::next_time_until_end() {
  auto frame = read_frame(nullptr, false);
  if (!frame) return std::nullopt;
  return frame->pts;
}

std::optional<RgbBitmap> VideoReader::picture() {
  // A decoded frame holds buffers until it is scaled or the next one is received.
  if (!decoded_ || decoded_->buf[0] == nullptr) return std::nullopt;
  return scale_decoded();
}

std::optional<VideoFrame> VideoReader::read_frame(const StopFlag* stop, bool convert) {
  for (;;) {
    std::optional<VideoFrame> frame;
    const Progress progress = advance(convert, frame);
    if (progress == Progress::Frame) return frame;
    if (progress == Progress::Again) continue;
    if (progress == Progress::Failed) return std::nullopt;
    if (progress == Progress::End && stop == nullptr) return std::nullopt;
    if (stop != nullptr && stop->is_set()) return std::nullopt;
    if (progress != Progress::Retry) std::this_thread::sleep_for(kIdleWait);
  }
}

VideoReader::Progress VideoReader::advance(bool convert, std::optional<VideoFrame>& frame) {
  if (!decoded_ || !packet_) return Progress::End;
  AVCodecContext* decoder = device_.decoder_.get();
  const int received = avcodec_receive_frame(decoder, decoded_.get());
  if (received == 0) {
    frame = take_decoded(convert);
    return frame ? Progress::Frame : Progress::Again;
  }
  if (received == kEndOfFile) return Progress::End;
  // While draining the decoder has no use for input; a decoding error there skips one frame.
  if (draining_) return received == kTryAgain ? Progress::End : Progress::Again;

  if (!holding_packet_) {
    const int code = av_read_frame(device_.input_.get(), packet_.get());
    if (code == kInvalidData) return Progress::Retry;
    if (code == kEndOfFile) {
      // The end of a file: the decoder gives up the frames it still holds (a live device never ends).
      draining_ = true;
      avcodec_send_packet(decoder, nullptr);
      return Progress::Again;
    }
    if (code < 0) return read_failed(code);
    failing_since_.reset();
    if (packet_->stream_index != device_.stream_index_) {
      av_packet_unref(packet_.get());
      return Progress::Again;
    }
  }
  const int sent = avcodec_send_packet(decoder, packet_.get());
  // A decoder that has no room keeps the packet for the move after the next frame was taken.
  holding_packet_ = sent == kTryAgain;
  // Any other refusal is damaged data: the packet is dropped like the frame it would have given.
  if (!holding_packet_) av_packet_unref(packet_.get());
  return Progress::Again;
}

// Nothing to read yet (an empty non-blocking read) is a pause; any other error is a device in
// trouble, which ends the reading once it lasts.
VideoReader::Progress VideoReader::read_failed(int code) {
  if (code == kTryAgain) {
    failing_since_.reset();
    return Progress::Pause;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!failing_since_) failing_since_ = now;
  if (now - *failing_since_ <= kDeviceErrorGrace) return Progress::Pause;
  failure_ = Error(ffmpeg_message(code)).context("캡처 장치에서 화면을 못 읽습니다");
  return Progress::Failed;
}

std::optional<VideoFrame> VideoReader::take_decoded(bool convert) {
  const std::int64_t stamp = decoded_->pts == kNoPts ? 0 : decoded_->pts;
  const double t = static_cast<double>(stamp) * device_.time_base_;
  if (!first_pts_) first_pts_ = t;
  // The scaler trusts the size it was made for; a frame of another size or format would be read
  // past its end, so it is skipped here.
  if (decoded_->width != device_.width_ || decoded_->height != device_.height_ ||
      decoded_->format != device_.pixel_format_) {
    av_frame_unref(decoded_.get());
    return std::nullopt;
  }
  // Unconverted, the picture stays in the decoder's frame until `picture` or the next move.
  if (!convert) return VideoFrame{t - *first_pts_, {}};
  auto image = scale_decoded();
  if (!image) return std::nullopt;
  return VideoFrame{t - *first_pts_, std::move(*image)};
}

std::optional<RgbBitmap> VideoReader::scale_decoded() {
  const bool scaled = scaled_buffer() && sws_scale(device_.scaler_.get(), decoded_->data, decoded_->linesize, 0,
                                                   device_.height_, scaled_->data, scaled_->linesize) > 0;
  av_frame_unref(decoded_.get());
  if (!scaled) return std::nullopt;
  return frame_to_image(*scaled_);
}

bool VideoReader::scaled_buffer() {
  if (scaled_) return true;
  FramePtr rgb(av_frame_alloc());
  if (!rgb) return false;
  rgb->format = AV_PIX_FMT_RGB24;
  rgb->width = device_.width_;
  rgb->height = device_.height_;
  if (av_frame_get_buffer(rgb.get(), 0) != 0) return false;
  scaled_ = std::move(rgb);
  return true;
}

RgbBitmap frame_to_image(const AVFrame& frame) {
  const auto width = static_cast<std::uint32_t>(frame.width);
  const auto height = static_cast<std::uint32_t>(frame.height);
  RgbBitmap image(width, height);
  const std::size_t row_bytes = std::size_t{width} * 3;
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(&image.pixels[y * row_bytes], frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0],
                row_bytes);
  return image;
}

}  // namespace video_reader

Result<std::pair<std::uint32_t, video_reader::OpenedDevice>> open_selected_device(const std::string& setting,
                                                                                   const StopFlag& stop) {
  const bool automatic = utf8::trim(setting).empty() && setting.find('\0') == std::string::npos;
  const std::uint32_t number = automatic ? 0 : video_reader::device_number(setting);
  auto opened = video_reader::open_device(setting, stop);
  if (!opened) {
    // Read joined with the cause: what failed first, then why.
    if (automatic) return std::move(opened).error().context("캡처보드를 못 열었습니다");
    return std::move(opened).error().context("고른 화면 장치를 못 열었습니다: " + setting);
  }
  return std::pair<std::uint32_t, video_reader::OpenedDevice>(number, std::move(opened).value());
}
