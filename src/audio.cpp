#include "audio.h"

#include <SDL.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "utf8.h"

namespace {

// Capture cards name their sound device after the card or the link; tried in this order.
constexpr std::array<std::string_view, 6> kKeywords = {"cam link", "elgato", "hdmi", "capture", "usb", "video"};

// What SDL gives for a device-removed event: it sets no error text of its own for it.
constexpr std::string_view kDeviceRemoved = "audio device removed";

Error sdl_error() { return Error(SDL_GetError()); }

std::span<float> samples_of(std::uint8_t* stream, int length_bytes) {
  const auto count = static_cast<std::size_t>(std::max(length_bytes, 0)) / sizeof(float);
  return {reinterpret_cast<float*>(stream), count};
}

// A name SDL reports, copied at once (the pointer goes stale when SDL lists again). A name that is
// not UTF-8 counts as unreadable: it could not be shown or saved in the settings.
std::optional<std::string> input_device_name(int index) {
  const char* name = SDL_GetAudioDeviceName(index, 1);
  if (name == nullptr || !utf8::is_valid(name)) return std::nullopt;
  return std::string(name);
}

Result<std::vector<std::optional<std::string>>> input_device_names() {
  const int count = SDL_GetNumAudioDevices(1);
  if (count < 0) return sdl_error();
  std::vector<std::optional<std::string>> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) names.push_back(input_device_name(i));
  return names;
}

}  // namespace

// ---- Sample queue ----

SampleQueue::SampleQueue(std::size_t cap) : ring_(cap, 0.0f) {}

std::size_t SampleQueue::cap_for(int channels, int sample_rate) {
  if (channels <= 0 || sample_rate <= 0) return 0;
  return static_cast<std::size_t>(static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(sample_rate) / 5);
}

void SampleQueue::drop_front(std::size_t count) {
  const std::size_t dropped = std::min(count, count_);
  head_ = ring_.empty() ? 0 : (head_ + dropped) % ring_.size();
  count_ -= dropped;
}

void SampleQueue::push(std::span<const float> block) {
  std::lock_guard lock(mutex_);
  if (poisoned_.load() || ring_.empty()) return;
  const std::size_t cap = ring_.size();
  // Appending and then dropping from the front keeps the newest `cap` samples; doing the drop
  // first gives the same contents without ever holding more than `cap`.
  if (block.size() >= cap) {
    block = block.last(cap);
    drop_front(count_);
  } else if (count_ + block.size() > cap) {
    drop_front(count_ + block.size() - cap);
  }
  std::size_t tail = (head_ + count_) % cap;
  const std::size_t first = std::min(block.size(), cap - tail);
  std::copy_n(block.begin(), first, ring_.begin() + static_cast<std::ptrdiff_t>(tail));
  std::copy(block.begin() + static_cast<std::ptrdiff_t>(first), block.end(), ring_.begin());
  count_ += block.size();
}

void SampleQueue::pop_scaled(std::span<float> block, float gain) {
  std::lock_guard lock(mutex_);
  std::size_t filled = 0;
  if (!poisoned_.load()) {
    const std::size_t cap = ring_.size();
    filled = std::min(block.size(), count_);
    for (std::size_t i = 0; i < filled; ++i) block[i] = ring_[(head_ + i) % cap] * gain;
    drop_front(filled);
  }
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(filled), block.end(), 0.0f);
}

void SampleQueue::poison() { poisoned_.store(true); }

std::size_t SampleQueue::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

// ---- Callbacks: SDL calls them from C, so nothing may escape ----

void on_input_samples(void* state, std::uint8_t* stream, int length_bytes) {
  auto& input = *static_cast<InputCallbackState*>(state);
  if (!input.queue) return;
  try {
    input.queue->push(samples_of(stream, length_bytes));
  } catch (...) {
    input.queue->poison();
  }
}

void on_output_samples(void* state, std::uint8_t* stream, int length_bytes) {
  auto& output = *static_cast<OutputCallbackState*>(state);
  const std::span<float> block = samples_of(stream, length_bytes);
  if (!output.queue || !output.volume) {
    std::fill(block.begin(), block.end(), 0.0f);
    return;
  }
  try {
    output.queue->pop_scaled(block, output.volume->load());
  } catch (...) {
    output.queue->poison();
    std::fill(block.begin(), block.end(), 0.0f);
  }
}

// ---- Device choice ----

namespace audio {

std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

Result<std::size_t> choose_input_device(std::span<const std::optional<std::string>> names,
                                        std::string_view setting) {
  if (!setting.empty()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] && *names[i] == setting) return i;
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i]) continue;
    const std::string lowered = lower_case(*names[i]);
    const bool has_keyword = std::ranges::any_of(
        kKeywords, [&](std::string_view keyword) { return lowered.find(keyword) != std::string::npos; });
    if (has_keyword) return i;
  }
  return Error(std::string(kNoCaptureDevice));
}

}  // namespace audio

// ---- SDL handles ----

AudioStream::AudioStream(std::uint32_t device, std::unique_ptr<InputCallbackState> input,
                         std::unique_ptr<OutputCallbackState> output)
    : device_(device), input_(std::move(input)), output_(std::move(output)) {}

AudioStream::AudioStream(AudioStream&& other) noexcept
    : device_(std::exchange(other.device_, 0)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)) {}

AudioStream& AudioStream::operator=(AudioStream&& other) noexcept {
  if (this != &other) {
    close();
    device_ = std::exchange(other.device_, 0);
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
  }
  return *this;
}

AudioStream::~AudioStream() { close(); }

void AudioStream::close() {
  // SDL_CloseAudioDevice waits for the callback thread, so the state can go afterwards.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  input_.reset();
  output_.reset();
}

void AudioStream::play() const { SDL_PauseAudioDevice(device_, 0); }

Result<AudioSubsystem> AudioSubsystem::open() {
  // Monitors of outputs (for instance "Monitor of … HDMI") would match a keyword and feed the
  // output back into itself.
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_INCLUDE_MONITORS, "0", SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return sdl_error();
  return AudioSubsystem();
}

AudioSubsystem& AudioSubsystem::operator=(AudioSubsystem&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void AudioSubsystem::release() {
  if (held_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  held_ = false;
}

// ---- Pass-through ----

AudioPassthrough::AudioPassthrough(AudioSubsystem subsystem, AudioStream input, AudioStream output,
                                   std::string device_name, std::weak_ptr<const SampleQueue> queue)
    : subsystem_(std::move(subsystem)),
      input_(std::move(input)),
      output_(std::move(output)),
      device_name_(std::move(device_name)),
      queue_(std::move(queue)) {}

AudioPassthrough& AudioPassthrough::operator=(AudioPassthrough&& other) noexcept {
  if (this != &other) {
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
    device_name_ = std::move(other.device_name_);
    queue_ = std::move(other.queue_);
    subsystem_ = std::move(other.subsystem_);
  }
  return *this;
}

std::optional<std::string> AudioPassthrough::removed_device_line(std::uint32_t device, bool is_capture) const {
  if (is_capture && device == input_.device()) return "소리 입력: " + std::string(kDeviceRemoved);
  if (!is_capture && device == output_.device()) return "소리 출력: " + std::string(kDeviceRemoved);
  return std::nullopt;
}

std::size_t AudioPassthrough::queued_samples() const {
  const auto queue = queue_.lock();
  return queue ? queue->size() : 0;
}

namespace {

SDL_AudioSpec float_spec(int sample_rate, std::uint8_t channels) {
  SDL_AudioSpec spec{};
  spec.freq = sample_rate;
  spec.channels = channels;
  spec.format = AUDIO_F32SYS;
  spec.samples = 0;  // SDL's default buffer size for the rate
  return spec;
}

// The input on the chosen device. Some drivers report no default rate or channel count (zeros);
// then SDL may choose them, and the caller builds the queue and the output from what was granted.
Result<AudioStream> open_input(const std::string& name, const SDL_AudioSpec& default_spec,
                               std::unique_ptr<InputCallbackState> state, SDL_AudioSpec& obtained) {
  SDL_AudioSpec wanted = float_spec(default_spec.freq, default_spec.channels);
  wanted.callback = on_input_samples;
  wanted.userdata = state.get();
  const int changes = default_spec.freq <= 0 || default_spec.channels == 0
                          ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE
                          : 0;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name.c_str(), 1, &wanted, &obtained, changes);
  if (device == 0) return sdl_error();
  return AudioStream(device, std::move(state), nullptr);
}

// The output on the default device with exactly the input's rate and channels; SDL converts if the
// device wants something else, so samples still go one for one.
Result<AudioStream> open_output(const SDL_AudioSpec& input_spec, std::shared_ptr<SampleQueue> queue,
                                std::shared_ptr<SharedVolume> volume) {
  auto state = std::make_unique<OutputCallbackState>(OutputCallbackState{std::move(queue), std::move(volume)});
  SDL_AudioSpec wanted = float_spec(input_spec.freq, input_spec.channels);
  wanted.callback = on_output_samples;
  wanted.userdata = state.get();
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (device == 0) {
    Error error = sdl_error();
    // SDL cannot name the default output; an open that fails with no output listed means none.
    if (SDL_GetNumAudioDevices(0) <= 0) return std::move(error).context(std::string(audio::kNoOutputDevice));
    return error;
  }
  return AudioStream(device, nullptr, std::move(state));
}

}  // namespace

Result<AudioPassthrough> start_audio_passthrough(const std::string& sound_device,
                                                 std::shared_ptr<SharedVolume> volume) {
  auto subsystem = AudioSubsystem::open();
  if (!subsystem) return std::move(subsystem).error();
  auto names = input_device_names();
  if (!names) return std::move(names).error();
  const auto chosen = audio::choose_input_device(*names, sound_device);
  if (!chosen) return chosen.error();
  const int index = static_cast<int>(*chosen);

  std::string display_name = input_device_name(index).value_or(std::string(audio::kUnreadableDeviceName));
  SDL_AudioSpec default_spec{};
  if (SDL_GetAudioDeviceSpec(index, 1, &default_spec) != 0) return sdl_error();

  // The queue's cap depends on what the input was granted, so the input's callback state gets the
  // queue after the open; the device starts paused, and the lock orders the hand-over.
  auto input_state = std::make_unique<InputCallbackState>();
  InputCallbackState& input_slot = *input_state;
  SDL_AudioSpec obtained{};
  auto input = open_input(*(*names)[*chosen], default_spec, std::move(input_state), obtained);
  if (!input) return std::move(input).error();
  auto queue = std::make_shared<SampleQueue>(SampleQueue::cap_for(obtained.channels, obtained.freq));
  if (!volume) volume = std::make_shared<SharedVolume>();
  auto output = open_output(obtained, queue, std::move(volume));
  if (!output) return std::move(output).error();
  SDL_LockAudioDevice(input->device());
  input_slot.queue = queue;
  SDL_UnlockAudioDevice(input->device());

  input->play();
  output->play();
  return AudioPassthrough(std::move(*subsystem), std::move(*input), std::move(*output), std::move(display_name),
                          std::move(queue));
}

std::vector<std::string> list_sound_input_devices() {
  auto subsystem = AudioSubsystem::open();
  if (!subsystem) return {};
  auto names = input_device_names();
  if (!names) return {};
  std::vector<std::string> readable;
  for (auto& name : *names) {
    if (name) readable.push_back(std::move(*name));
  }
  return readable;
}
