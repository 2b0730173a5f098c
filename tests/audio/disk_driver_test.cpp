// Real runs through SDL's disk audio driver: the capture input reads a raw file of 32-bit floats and
// the output writes one.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio.h"

namespace {

namespace fs = std::filesystem;

void write_samples(const fs::path& path, const std::vector<float>& samples) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

std::vector<float> read_samples(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<float> samples(bytes.size() / sizeof(float));
  if (samples.empty()) return samples;
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::vector<float> without_silence(const std::vector<float>& samples) {
  std::vector<float> sound;
  for (float sample : samples) {
    if (sample != 0.0f) sound.push_back(sample);
  }
  return sound;
}

// A tone with no zero in it, so that silence the output adds can be told apart; shorter than the
// queue's 200 ms, so nothing has to be dropped.
std::vector<float> tone(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = 0.8f * std::sin(static_cast<float>(i) * 0.05f) + (i % 2 == 0 ? 0.1f : -0.1f);
  }
  return samples;
}

class DiskDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("vellumark_audio_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILEIN", input().c_str(), 1);
    ::setenv("SDL_DISKAUDIOFILE", output().c_str(), 1);
    // The driver's own pacing (one block per block's length). Unpaced, the output thread writes
    // silence as fast as the disk takes it: gigabytes in seconds.
    ::unsetenv("SDL_DISKAUDIODELAY");
    // The disk driver reports no default rate or channel count; SDL then takes these.
    ::setenv("SDL_AUDIO_FREQUENCY", "48000", 1);
    ::setenv("SDL_AUDIO_CHANNELS", "2", 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write_output_to(const fs::path& path) { ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1); }

  fs::path input() const { return folder_ / "in.raw"; }
  fs::path output() const { return folder_ / "out.raw"; }

  fs::path folder_;
};

TEST_F(DiskDriver, PlaysTheInputTimesTheGainInOrder) {
  const std::vector<float> sound = tone(9600);
  write_samples(input(), sound);
  auto volume = std::make_shared<SharedVolume>(0.5f);
  std::size_t heard = 0;
  {
    auto passthrough = start_audio_passthrough("", volume);
    ASSERT_TRUE(passthrough.ok()) << passthrough.error().whole_chain();
    EXPECT_EQ(passthrough->device_name(), "System audio capture device");
    // Bounded wait for the whole tone to come out.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (heard < sound.size() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      heard = without_silence(read_samples(output())).size();
    }
  }
  std::vector<float> expected;
  for (float sample : sound) expected.push_back(sample * 0.5f);
  const std::vector<float> played = read_samples(output());
  EXPECT_EQ(without_silence(played), expected);
}

// SDL numbers opened devices from 1 up, reusing free numbers; these cover any a test opens.
std::vector<SDL_AudioDeviceID> playing_devices() {
  std::vector<SDL_AudioDeviceID> playing;
  for (SDL_AudioDeviceID id = 1; id <= 16; ++id) {
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) playing.push_back(id);
  }
  return playing;
}

TEST_F(DiskDriver, FailedStartLeavesNothingOpen) {
  write_samples(input(), tone(100));
  // Held here so that SDL stays up after the start returns and would still show a leaked device.
  auto held = AudioSubsystem::open();
  ASSERT_TRUE(held.ok()) << held.error().whole_chain();
  auto volume = std::make_shared<SharedVolume>();

  const fs::path unwritable = folder_ / "missing" / "out.raw";
  write_output_to(unwritable);
  {
    const auto failed = start_audio_passthrough("", volume);
    ASSERT_FALSE(failed.ok());
    // SDL's own text passes through unchanged.
    EXPECT_NE(failed.error().whole_chain().find(unwritable.string()), std::string::npos)
        << failed.error().whole_chain();
  }
  EXPECT_EQ(playing_devices(), std::vector<SDL_AudioDeviceID>{});
  EXPECT_EQ(volume.use_count(), 1);

  // The same check sees the devices of a start that works.
  write_output_to(output());
  const auto started = start_audio_passthrough("", volume);
  ASSERT_TRUE(started.ok()) << started.error().whole_chain();
  EXPECT_EQ(playing_devices().size(), 2u);
  EXPECT_EQ(volume.use_count(), 2);
}

TEST_F(DiskDriver, ReplacingAPassthroughClosesTheOldStreams) {
  write_samples(input(), tone(100));
  auto volume = std::make_shared<SharedVolume>();
  auto kept = start_audio_passthrough("", volume);
  ASSERT_TRUE(kept.ok()) << kept.error().whole_chain();
  auto next = start_audio_passthrough("", volume);
  ASSERT_TRUE(next.ok()) << next.error().whole_chain();
  ASSERT_EQ(playing_devices().size(), 4u);

  *kept = std::move(*next);
  EXPECT_EQ(playing_devices().size(), 2u);
  EXPECT_EQ(volume.use_count(), 2);
  EXPECT_TRUE(kept->removed_device_line(playing_devices().front(), true).has_value());
}

TEST_F(DiskDriver, RemovalLinesNameOnlyTheOwnStreams) {
  write_samples(input(), tone(100));
  const auto started = start_audio_passthrough("", std::make_shared<SharedVolume>());
  ASSERT_TRUE(started.ok()) << started.error().whole_chain();
  std::vector<std::string> lines;
  for (SDL_AudioDeviceID id = 1; id <= 16; ++id) {
    for (bool capture : {true, false}) {
      if (auto line = started->removed_device_line(id, capture)) {
        lines.push_back(*line);
        EXPECT_EQ(SDL_GetAudioDeviceStatus(id), SDL_AUDIO_PLAYING) << *line;
      }
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"소리 입력: audio device removed", "소리 출력: audio device removed"}));
}

TEST_F(DiskDriver, ListsTheInputDevices) {
  EXPECT_EQ(list_sound_input_devices(), std::vector<std::string>{"System audio capture device"});
}

}  // namespace
