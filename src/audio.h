// Audio pass-through: the capture card's sound played on the default output while a run is active,
// scaled by a gain the window can change at any time. Also lists the sound input devices.
//
// The streams run on SDL's audio threads; they share only a bounded sample queue and the volume.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

// The pass-through gain, written by the window and read by the output callback without a lock.
class SharedVolume {
 public:
  explicit SharedVolume(float gain = 1.0f) : bits_(to_bits(gain)) {}
  void store(float gain) { bits_.store(to_bits(gain), std::memory_order_relaxed); }
  float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }

 private:
  static std::uint32_t to_bits(float gain) { return std::bit_cast<std::uint32_t>(gain); }
  std::atomic<std::uint32_t> bits_;
};

// The newest samples of the input, interleaved as the input delivers them, at most `cap` of them.
// Storage is reserved once, so the callbacks never allocate.
class SampleQueue {
 public:
  explicit SampleQueue(std::size_t cap);

  // 200 ms of sound: channels * rate / 5, in 64 bits.
  static std::size_t cap_for(int channels, int sample_rate);

  // Appends the block; the oldest samples go when more than `cap` are held.
  void push(std::span<const float> block);
  // Fills the block from the front, each sample times `gain`; 0.0 where the queue runs dry.
  // `gain` is read once per block by the caller.
  void pop_scaled(std::span<float> block, float gain);
  // Marks the queue as broken by a failed callback: from then on input is dropped and the output
  // gets silence.
  void poison();

  std::size_t size() const;
  std::size_t cap() const { return ring_.size(); }

 private:
  void drop_front(std::size_t count);

  mutable std::mutex mutex_;
  std::vector<float> ring_;
  std::size_t head_ = 0;  // index of the oldest sample
  std::size_t count_ = 0;
  // Atomic so that a callback can mark it from its failure path without taking the lock again.
  std::atomic<bool> poisoned_{false};
};

// What each SDL callback holds (its `userdata`).
struct InputCallbackState {
  std::shared_ptr<SampleQueue> queue;
};
struct OutputCallbackState {
  std::shared_ptr<SampleQueue> queue;
  std::shared_ptr<SharedVolume> volume;
};

// SDL audio callbacks (SDL_AudioCallback) over blocks of 32-bit float samples.
void on_input_samples(void* state, std::uint8_t* stream, int length_bytes);
void on_output_samples(void* state, std::uint8_t* stream, int length_bytes);

namespace audio {

inline constexpr std::string_view kNoCaptureDevice = "캡처보드 소리 장치를 못 찾았습니다. 설정에서 골라 주세요";
inline constexpr std::string_view kNoOutputDevice = "소리를 낼 장치가 없습니다";
inline constexpr std::string_view kUnreadableDeviceName = "입력 장치";

// Index of the input device to use. `names` is the layer's list in its order, with no value where a
// name cannot be read. An exact (case-sensitive) match of `setting` wins; otherwise the first device
// whose lower-cased name contains a capture-card keyword.
Result<std::size_t> choose_input_device(std::span<const std::optional<std::string>> names,
                                        std::string_view setting);

// The text lowered by full Unicode case rules.
std::string lower_case(std::string_view text);

}  // namespace audio

// An opened SDL audio device and the callback state it uses; closing the device comes first, so
// the callback never sees freed state.
class AudioStream {
 public:
  AudioStream() = default;
  AudioStream(std::uint32_t device, std::unique_ptr<InputCallbackState> input,
              std::unique_ptr<OutputCallbackState> output);
  AudioStream(AudioStream&& other) noexcept;
  AudioStream& operator=(AudioStream&& other) noexcept;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;
  ~AudioStream();

  std::uint32_t device() const { return device_; }
  void play() const;

 private:
  void close();

  std::uint32_t device_ = 0;
  std::unique_ptr<InputCallbackState> input_;
  std::unique_ptr<OutputCallbackState> output_;
};

// Holds SDL's audio subsystem open; SDL counts the holders.
class AudioSubsystem {
 public:
  static Result<AudioSubsystem> open();
  AudioSubsystem(AudioSubsystem&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  AudioSubsystem& operator=(AudioSubsystem&& other) noexcept;
  AudioSubsystem(const AudioSubsystem&) = delete;
  AudioSubsystem& operator=(const AudioSubsystem&) = delete;
  ~AudioSubsystem() { release(); }

 private:
  AudioSubsystem() : held_(true) {}
  void release();
  bool held_;
};

// A running pass-through; dropping it stops and closes both streams.
class AudioPassthrough {
 public:
  AudioPassthrough(AudioSubsystem subsystem, AudioStream input, AudioStream output,
                   std::string device_name, std::weak_ptr<const SampleQueue> queue);
  AudioPassthrough(AudioPassthrough&&) noexcept = default;
  // The streams held so far close before the subsystem reference goes.
  AudioPassthrough& operator=(AudioPassthrough&& other) noexcept;

  const std::string& device_name() const { return device_name_; }
  // The standard-error line for SDL's device-removed event, when it concerns one of these streams.
  std::optional<std::string> removed_device_line(std::uint32_t device, bool is_capture) const;
  // Samples waiting between the streams (for measuring the delay the queue adds).
  std::size_t queued_samples() const;

 private:
  AudioSubsystem subsystem_;  // first in, last out: the streams close before the subsystem
  AudioStream input_;
  AudioStream output_;
  std::string device_name_;
  std::weak_ptr<const SampleQueue> queue_;  // the callbacks own it
};

// Chooses the capture card's sound input (`sound_device` names it exactly, or is empty for the
// keyword choice) and plays it on the default output at the gain in `volume`.
Result<AudioPassthrough> start_audio_passthrough(const std::string& sound_device,
                                                 std::shared_ptr<SharedVolume> volume);

// Names of the sound input devices in SDL's order; unreadable names are left out, and a failed
// listing gives an empty list.
std::vector<std::string> list_sound_input_devices();
