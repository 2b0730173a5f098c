// Measures the delay that the sound pass-through adds, through SDL's disk driver paced like a real
// device: how many samples wait in the queue at steady state, and how far behind its input each
// played sample comes out.
//
//   audio_delay [seconds]     (default 5; 48 kHz stereo)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Each sample carries its own index: (index + 1) / 2^20 is exact in a float below 2^20 samples.
constexpr float kStep = 1.0f / 1048576.0f;

double to_ms(double samples) { return samples * 1000.0 / (kRate * kChannels); }

struct Summary {
  double mean = 0;
  double median = 0;
  double max = 0;
  double min = 0;
};

Summary summarize(std::vector<double> values) {
  Summary summary;
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  double total = 0;
  for (double value : values) total += value;
  summary.mean = total / static_cast<double>(values.size());
  summary.median = values[values.size() / 2];
  summary.min = values.front();
  summary.max = values.back();
  return summary;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const auto count = static_cast<std::size_t>(seconds * kRate * kChannels);
  if (seconds <= 0 || count >= 1048575) {
    std::fprintf(stderr, "audio_delay: seconds must be in (0, 10]\n");
    return 2;
  }
  const fs::path folder = fs::temp_directory_path() / ("vellumark_audio_delay_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path input = folder / "in.raw";
  const fs::path output = folder / "out.raw";
  {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i + 1) * kStep;
    std::ofstream file(input, std::ios::binary);
    file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(count * sizeof(float)));
  }
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
  ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  ::unsetenv("SDL_DISKAUDIODELAY");  // paced: one block per block's length
  ::setenv("SDL_AUDIO_FREQUENCY", std::to_string(kRate).c_str(), 1);
  ::setenv("SDL_AUDIO_CHANNELS", std::to_string(kChannels).c_str(), 1);

  std::vector<double> queued;
  {
    auto passthrough = start_audio_passthrough("", std::make_shared<SharedVolume>(1.0f));
    if (!passthrough) {
      std::fprintf(stderr, "audio_delay: %s\n", passthrough.error().whole_chain().c_str());
      return 1;
    }
    // Skip the first half second (the queue starts empty), then sample the queue every 2 ms; go on
    // for a second after the input ends, so that its tail plays out.
    const auto start = std::chrono::steady_clock::now();
    const auto steady = start + std::chrono::milliseconds(500);
    const auto input_end = start + std::chrono::duration<double>(seconds);
    const auto end = input_end + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= steady && now < input_end) queued.push_back(static_cast<double>(passthrough->queued_samples()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::ifstream file(output, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<float> played(bytes.size() / sizeof(float));
  if (!played.empty()) std::memcpy(played.data(), bytes.data(), played.size() * sizeof(float));
  fs::remove_all(folder);

  std::vector<double> lag;
  std::size_t previous = 0;
  std::size_t out_of_order = 0;
  std::size_t heard = 0;
  for (std::size_t at = 0; at < played.size(); ++at) {
    if (played[at] == 0.0f) continue;
    const auto index = static_cast<std::size_t>(played[at] / kStep) - 1;
    if (heard > 0 && index <= previous) ++out_of_order;
    previous = index;
    ++heard;
    lag.push_back(static_cast<double>(at) - static_cast<double>(index));
  }
  const Summary queue = summarize(queued);
  const Summary delay = summarize(lag);
  std::printf("input: %zu samples (%.1f s, %d Hz x %d)\n", count, seconds, kRate, kChannels);
  std::printf("played: %zu of them, %zu out of order, %zu lost\n", heard, out_of_order,
              count > heard ? count - heard : 0);
  std::printf("queue at steady state (%zu looks): mean %.0f samples = %.1f ms, median %.0f = %.1f ms, max %.0f = %.1f ms\n",
              queued.size(), queue.mean, to_ms(queue.mean), queue.median, to_ms(queue.median), queue.max,
              to_ms(queue.max));
  std::printf("pass-through delay: median %.0f samples = %.1f ms, min %.1f ms, max %.1f ms\n", delay.median,
              to_ms(delay.median), to_ms(delay.min), to_ms(delay.max));
  return 0;
}
