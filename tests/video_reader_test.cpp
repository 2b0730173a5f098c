/*
 * Checks how a device setting is turned into an opened input and how frames are then read from it.
 * The first tests cover the parsing of numbers, the ordering of devices and the error texts. The
 * later ones open FFmpeg's synthetic lavfi sources or short files made with the ffmpeg command,
 * move the opened input into a VideoReader and compare times, sizes and pixels. Reads that may
 * wait for more input run on a second thread, and a StopFlag shared with that thread ends them.
 */
#include "video_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 0 is the answer for everything that is not accepted. 4294967295 is the largest 32-bit value and
// passes; 4294967296 no longer fits and must give 0 instead of wrapping round. Blanks around the
// number, a plus sign and leading zeros are accepted.
TEST(DeviceNumber, OnlyAPlainUnsigned32BitNumberCounts) {
  const struct {
    const char* setting;
    std::uint32_t expected;
  } cases[] = {
      {"7", 7},           {" 7 ", 7},          {"+7", 7},         {"007", 7},
      {"4294967295", 4294967295u},             {"4294967296", 0}, {"-1", 0},
      {"abc", 0},         {"7a", 0},           {"+", 0},          {"", 0},
      {"/dev/video0", 0}, {"1 2", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(video_reader::device_number(c.setting), c.expected) << "'" << c.setting << "'";
}

// Nodes in the order of their numbers, so the automatic choice is the lowest node; devices that
// show the same description are told apart by their path.
TEST(DeviceList, SortedByNodeNumberAndEqualDescriptionsGetTheirPath) {
  // The list is out of order on purpose of the check: sorted as text, /dev/video10 would come
  // before /dev/video2. "Webcam" occurs once and keeps its bare description, while both holders of
  // a shared one get their path added.
  const std::vector<CaptureDeviceInfo> listed = {
      {"/dev/video10", "USB Capture"}, {"/dev/video2", "USB Capture"}, {"/dev/video0", "Webcam"},
      {"/dev/video1", "Camera"}, {"/dev/video3", "Camera"}};
  EXPECT_EQ(video_reader::ordered_devices(listed), (std::vector<CaptureDeviceInfo>{
                                                       {"/dev/video0", "Webcam"},
                                                       {"/dev/video1", "Camera (/dev/video1)"},
                                                       {"/dev/video2", "USB Capture (/dev/video2)"},
                                                       {"/dev/video3", "Camera (/dev/video3)"},
                                                       {"/dev/video10", "USB Capture (/dev/video10)"},
                                                   }));
}

TEST(OpenSelectedDevice, ErrorsCarryTheSettingAsStoredAndTheCause) {
  const StopFlag stop;
  const struct {
    const char* name;
    // A std::string, since one case holds a NUL. Its length is given as 11 (9 characters of path,
    // the NUL and the x), because building it from the literal alone would end at the NUL.
    std::string setting;
    std::string expected_start;
    // Empty means that the case makes no such check.
    const char* cause_absent;  // a text the cause must not hold
  } cases[] = {
      {"missing path", "/dev/video99", "고른 화면 장치를 못 열었습니다: /dev/video99: No such file or directory", ""},
      // The trimmed name is opened (a file that is no capture device), the message keeps the spaces.
      {"spaces around", " /dev/null ", "고른 화면 장치를 못 열었습니다:  /dev/null : ", "No such file"},
      {"NUL inside", std::string("/dev/null\0x", 11),
       "고른 화면 장치를 못 열었습니다: " + std::string("/dev/null\0x", 11) + ": 장치 이름에 열 수 없는 NUL 문자가 있습니다",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_selected_device(c.setting, stop);
    ASSERT_FALSE(opened.ok());
    const std::string chain = opened.error().whole_chain();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(chain.rfind(c.expected_start, 0), 0u) << chain;
    // The 2 stands for the ": " after the setting. A chain that is longer than heading, setting
    // and separator together must carry a cause as well.
    EXPECT_GT(chain.size(), std::string("고른 화면 장치를 못 열었습니다: ").size() + c.setting.size() + 2) << chain;
    if (*c.cause_absent != '\0') {
      EXPECT_EQ(chain.find(c.cause_absent), std::string::npos) << chain;
    }
  }
}

TEST(OpenSelectedDevice, EmptySettingWithNoDeviceListed) {
  // With a device present, the automatic choice would have something to open and the expected
  // error would not come.
  if (!video_reader::list_devices().empty()) GTEST_SKIP() << "this machine has a capture device";
  const StopFlag stop;
  // A setting of blanks only must behave like an empty one.
  for (const char* setting : {"", "  \t "}) {
    auto opened = open_selected_device(setting, stop);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().whole_chain(),
              "캡처보드를 못 열었습니다: 캡처 장치가 하나도 안 보입니다. 캡처보드가 꽂혀 있는지 보세요")
        << "the outer message says what failed, the cause follows";
  }
}

TEST(OpenInput, UnknownFormatAndBrokenSourceFail) {
  const StopFlag stop;
  auto unknown = video_reader::open_input({"no_such_format", "x"}, stop);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().whole_chain(), "no_such_format 입력을 못 찾았습니다");
  auto broken = video_reader::open_input({"lavfi", "no_such_filter=1"}, stop);
  ASSERT_FALSE(broken.ok());
  // Only the presence of a message is required here, not its wording.
  EXPECT_FALSE(broken.error().whole_chain().empty());
}

// Returns fewer frames than asked for when the reader gives none, so callers check the count. The
// default flag lives until the call is over and nobody can set it; a source that runs dry would
// then keep the call waiting.
std::vector<VideoFrame> read_frames(video_reader::VideoReader& reader, std::size_t count,
                                    const StopFlag& stop = StopFlag()) {
  std::vector<VideoFrame> frames;
  while (frames.size() < count) {
    auto frame = reader.next_frame(stop);
    if (!frame) break;
    frames.push_back(std::move(*frame));
  }
  return frames;
}

TEST(VideoReader, ColourSourceGivesRgbFramesWithTimesFromZero) {
  const struct {
    const char* colour;
    int r, g, b;
  } cases[] = {{"red", 255, 0, 0}, {"lime", 0, 255, 0}, {"blue", 0, 0, 255}, {"0x336699", 0x33, 0x66, 0x99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    const StopFlag stop;
    // A row of 66 pixels is 198 bytes. Padding copied along with the rows would make the pixel
    // buffer larger than the 66 * 40 * 3 = 7920 bytes checked below.
    auto opened = video_reader::open_input({"lavfi", std::string("color=c=") + c.colour + ":size=66x40:rate=30"}, stop);
    ASSERT_TRUE(opened.ok()) << opened.error().whole_chain();
    video_reader::VideoReader reader(std::move(opened).value());
    const auto frames = read_frames(reader, 6);
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Frame 0 is at zero and each further one 1/30 s later, so frame 3 is at 0.1 s.
      EXPECT_NEAR(frames[i].pts, static_cast<double>(i) / 30.0, 1e-9);
      const RgbBitmap& image = frames[i].image;
      ASSERT_EQ(image.width, 66u);
      ASSERT_EQ(image.height, 40u);
      ASSERT_EQ(image.pixels.size(), 66u * 40u * 3u);
      // Corners, edge middles and the centre are sampled. The tolerance of 4 leaves room for
      // rounding in colour conversion, yet swapped channels would still show, as 0x336699 has
      // three different values.
      for (std::uint32_t y : {0u, 20u, 39u})
        for (std::uint32_t x : {0u, 33u, 65u}) {
          EXPECT_NEAR(image.at(x, y)[0], c.r, 4);
          EXPECT_NEAR(image.at(x, y)[1], c.g, 4);
          EXPECT_NEAR(image.at(x, y)[2], c.b, 4);
        }
    }
  }
}

TEST(VideoReader, StopEndsTheWaitOfASourceThatSendsNothing) {
  const StopFlag stop;
  // 0.1 s at 30 frames a second makes exactly the three frames read below.
  auto opened = video_reader::open_input({"lavfi", "color=c=gray:size=32x32:rate=30:duration=0.1"}, stop);
  ASSERT_TRUE(opened.ok()) << opened.error().whole_chain();
  video_reader::VideoReader reader(std::move(opened).value());
  // Three frames, then the end of the source, which the reader waits out like a pause.
  const auto frames = read_frames(reader, 3);
  ASSERT_EQ(frames.size(), 3u);
  // The launch policy forces a thread of its own. A deferred call would not start before get(),
  // and wait_for would report deferred instead of timeout.
  auto waiting = std::async(std::launch::async, [&] { return reader.next_frame(stop); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "a paused source must not end the reading";
  stop.set();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the stop flag did not end the wait";
  EXPECT_FALSE(waiting.get().has_value());
}

// A short file whose encoder reorders frames: the decoder holds its last frames until it is told
// that the file has ended. Read as a device (waiting after the end) and as a file (ending).
TEST(VideoReader, ShortFileGivesItsLastFrames) {
  // The process id in the name keeps test runs at the same time from writing to one file.
  const fs::path file = fs::temp_directory_path() / ("vellumark_short_" + std::to_string(::getpid()) + ".ts");
  // -bf 2 allows two B-frames between reference frames, which is what puts the stored order out of
  // step with the shown order. The test picture changes from frame to frame, so the pixel
  // comparison further down can tell a wrong frame from the right one.
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=30 -frames:v 10 "
                              "-c:v mpeg2video -bf 2 -f mpegts " + file.string();
  ASSERT_EQ(std::system(command.c_str()), 0);

  const StopFlag stop;
  auto as_device = video_reader::open_input({"mpegts", file.string()}, stop);
  ASSERT_TRUE(as_device.ok()) << as_device.error().whole_chain();
  video_reader::VideoReader device_reader(std::move(as_device).value());
  auto reading = std::async(std::launch::async, [&] { return read_frames(device_reader, 10, stop); });
  // Setting the flag lets next_frame return empty, so get() below comes back and the count check
  // fails instead of the test hanging.
  if (reading.wait_for(10s) == std::future_status::timeout) stop.set();  // the last frames never came
  const auto frames = reading.get();
  ASSERT_EQ(frames.size(), 10u);
  // The tenth frame is nine intervals after the first: 9 / 30 = 0.3 s.
  EXPECT_NEAR(frames.back().pts, 9.0 / 30.0, 1e-6);

  auto as_file = video_reader::open_input({"", file.string()}, StopFlag());
  ASSERT_TRUE(as_file.ok()) << as_file.error().whole_chain();
  video_reader::VideoReader file_reader(std::move(as_file).value());
  std::vector<double> times;
  while (auto frame = file_reader.next_frame_until_end()) times.push_back(frame->pts);
  ASSERT_EQ(times.size(), 10u);
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], static_cast<double>(i) / 30.0, 1e-6);

  // Times alone, with the picture converted only for the frames asked for: the same times, and the
  // pictures asked for are those of a full read.
  auto lazily = video_reader::open_input({"", file.string()}, StopFlag());
  ASSERT_TRUE(lazily.ok()) << lazily.error().whole_chain();
  video_reader::VideoReader lazy_reader(std::move(lazily).value());
  std::vector<double> lazy_times;
  while (auto time = lazy_reader.next_time_until_end()) {
    lazy_times.push_back(*time);
    // Frames 1, 4, 7 and 10 pass this line. The two skipped before each later one show that an
    // unconverted picture does not shift what follows, and frame 10 covers the last one held by
    // the decoder.
    if (lazy_times.size() % 3 != 1) continue;
    const auto picture = lazy_reader.picture();
    ASSERT_TRUE(picture.has_value()) << "frame " << lazy_times.size();
    // The count includes the current frame, so its index in the earlier full read is one less.
    EXPECT_EQ(picture->pixels, frames[lazy_times.size() - 1].image.pixels) << "frame " << lazy_times.size();
    EXPECT_FALSE(lazy_reader.picture().has_value()) << "a picture is given once";
  }
  EXPECT_EQ(lazy_times, times);
  fs::remove(file);
}

// Two MPEG-TS parts of different sizes, one after the other: the decoder starts giving smaller
// frames, which the reader must skip instead of handing them to the scaler made for the first size.
TEST(VideoReader, FramesOfAnotherSizeAreSkipped) {
  const fs::path dir = fs::temp_directory_path() / ("vellumark_resize_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // True only if the command ran and ended with status 0. Half a second at 30 frames a second
  // gives 15 frames per part.
  const auto make_part = [&](const char* size, const char* name) {
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::string(size) +
                                ":rate=30:duration=0.5 -c:v mpeg2video -f mpegts " + (dir / name).string();
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(make_part("320x240", "a.ts"));
  ASSERT_TRUE(make_part("160x120", "b.ts"));
  {
    // The enclosing block closes the stream, which writes out its buffer before the reader opens
    // the file.
    std::ofstream joined(dir / "joined.ts", std::ios::binary);
    for (const char* part : {"a.ts", "b.ts"}) joined << std::ifstream(dir / part, std::ios::binary).rdbuf();
  }
  const StopFlag stop;
  auto opened = video_reader::open_input({"mpegts", (dir / "joined.ts").string()}, stop);
  ASSERT_TRUE(opened.ok()) << opened.error().whole_chain();
  ASSERT_EQ(opened->width(), 320);
  video_reader::VideoReader reader(std::move(opened).value());

  // Filled by the reading thread, so it must not be looked at before the future below is ready.
  std::vector<VideoFrame> frames;
  auto reading = std::async(std::launch::async, [&] {
    while (auto frame = reader.next_frame(stop)) frames.push_back(std::move(*frame));
  });
  // The first part has 15 frames; give the reader time to reach the second part, then stop.
  std::this_thread::sleep_for(500ms);
  stop.set();
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
  // 15 is all of the first part; more would mean that frames of the second part came through. The
  // lower bound accepts that some frames around the change are missing.
  EXPECT_GE(frames.size(), 10u);
  EXPECT_LE(frames.size(), 15u);
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.image.width, 320u);
    EXPECT_EQ(frame.image.height, 240u);
    EXPECT_EQ(frame.image.pixels.size(), 320u * 240u * 3u);
  }
  fs::remove_all(dir);
}

}  // namespace
