// Live-run measurements of the capture thread and the worker, with FFmpeg inputs in place of a
// capture card:
//
//   live_run_tool run VIDEO OUT_DIR TRUTH.json
//       plays VIDEO paced like a live device (lavfi movie + realtime) through the capture thread
//       and the worker with the built-in models; once the worker has seen the video's last
//       frames (TRUTH's "duration"), stops the run and
//       compares the written battle document with the renderer's truth (parties, picks, result).
//       Exit status 0 when they agree.
//   live_run_tool capture-run VIDEO TRUTH.json
//       the same paced play with a tracker that reads nothing: the cost of capture, decoding and
//       conversion alone, to be taken from a `run`'s to leave the recognition's share.
//   live_run_tool stop-latency RUNS
//       starts RUNS runs on a paced 1080p test source with a tracker that does nothing, and
//       measures the time from setting the stop flag to receiving Stopped.
//   live_run_tool decode-cost FORMAT URL FRAMES
//       reads FRAMES frames of an input as fast as it goes: decoding and conversion to RGB per frame.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "battle_log.h"
#include "json.h"
#include "video_reader.h"
#include "worker.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto to_seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return to_seconds(usage.ru_utime) + to_seconds(usage.ru_stime);
}

// The lavfi filter graph that plays a file like a live device; the path is quoted for the graph.
std::string paced_movie(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    if (c == '\'' || c == '\\' || c == ':' || c == ',' || c == ';' || c == '[' || c == ']' || c == '=') escaped += '\\';
    escaped += c;
  }
  return "movie=" + escaped + ",realtime";
}

std::optional<Json> read_json(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  try {
    return Json::parse(file);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> sprites_of(const Json& list) {
  std::vector<std::string> out;
  if (list.is_array())
    for (const auto& entry : list) out.push_back(json::string_member(entry, "sprite").value_or("?"));
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

// A run that loads nothing and whose tracker reads nothing: only the threads are measured. Each
// step reports its frame's time, as the session tracker does, so that a run can follow the video.
class IdleTracker final : public RunTracker {
 public:
  explicit IdleTracker(EmitSessionEvent emit) : emit_(std::move(emit)) {}
  Result<void> step(double pts, const RgbBitmap&, const TextRecognizer&) override {
    emit_(SessionEvent{SessionEvent::Progress{pts}});
    return {};
  }
  Result<void> finish_run() override { return {}; }

 private:
  EmitSessionEvent emit_;
};

class NoText final : public TextRecognizer {
 public:
  Result<std::string> recognize(const RgbBitmap&) const override { return std::string(); }
  std::string name() const override { return "none"; }
};

class IdleLoader final : public RunLoader {
 public:
  Result<std::unique_ptr<TextRecognizer>> load_models() override {
    return std::unique_ptr<TextRecognizer>(std::make_unique<NoText>());
  }
  Result<std::unique_ptr<RunTracker>> build_tracker(const Settings&, std::uint32_t, EmitSessionEvent emit) override {
    return std::unique_ptr<RunTracker>(std::make_unique<IdleTracker>(std::move(emit)));
  }
};

RunSetup idle_run_setup(preview::CaptureOpener open_capture) {
  return RunSetup{[] { return std::unique_ptr<RunLoader>(std::make_unique<IdleLoader>()); }, std::move(open_capture)};
}

int compare_with_truth(const Json& document, const Json& truth) {
  int differences = 0;
  const auto check = [&](const char* what, const std::string& got, const std::string& want) {
    const bool same = got == want;
    std::printf("%-14s %s\n  written: %s\n  truth:   %s\n", what, same ? "same" : "DIFFERENT", got.c_str(), want.c_str());
    if (!same) ++differences;
  };
  check("my_party", joined(sprites_of(document.value("my_party", Json::array()))),
        joined(truth.value("my_party", Json::array()).get<std::vector<std::string>>()));
  check("opp_party", joined(sprites_of(document.value("opp_party", Json::array()))),
        joined(truth.value("opp_party", Json::array()).get<std::vector<std::string>>()));
  std::vector<std::string> picks_written;
  for (const auto& pick : document.value("my_selection", Json::array()))
    picks_written.push_back(std::to_string(pick.value("order", 0)) + ":" + std::to_string(pick.value("slot", 0)) + ":" +
                            pick.value("sprite", std::string("?")));
  std::vector<std::string> picks_true;
  for (const auto& pick : truth.value("my_selection", Json::array()))
    picks_true.push_back(std::to_string(pick.value("order", 0)) + ":" + std::to_string(pick.value("slot", 0)) + ":" +
                         pick.value("name", std::string("?")));
  check("my_selection", joined(picks_written), joined(picks_true));
  check("opp_selection", joined(document.value("opp_selection", Json::array()).get<std::vector<std::string>>()),
        joined(truth.value("opp_selection", Json::array()).get<std::vector<std::string>>()));
  const auto text_or_null = [](const Json& value) { return value.is_string() ? value.get<std::string>() : std::string("null"); };
  check("result", text_or_null(document.value("result", Json())), text_or_null(truth.value("result", Json())));
  return differences;
}

// What one paced play of a video cost: the whole run and the battle alone (from the truth's
// battle start to the last frames), in process CPU time over wall-clock time.
struct PlayedRun {
  std::size_t steps = 0;
  double last_pts = 0.0;
  double wall = 0.0;
  double cpu = 0.0;
  double battle_wall = 0.0;
  double battle_cpu = 0.0;
  std::optional<std::string> stop_reason;
};

PlayedRun play_paced(const Json& truth, const fs::path& out_dir, RunSetup setup) {
  const double duration = truth.value("duration", 0.0);
  const double battle_start = truth.value("battle_start_pts", 0.0);
  Settings settings = Settings::defaults();
  settings.out_dir = out_dir.string();
  auto preview = std::make_shared<PreviewSlot>();
  auto repaint = std::make_shared<RepaintSlot>();

  PlayedRun run;
  const double cpu_start = cpu_seconds();
  const auto wall_start = Clock::now();
  std::optional<std::pair<double, Clock::time_point>> battle_from;  // CPU seconds and time at the battle's start
  WorkerHandle handle = start_worker(settings, preview, repaint, std::move(setup));
  std::optional<Clock::time_point> ready_at;
  bool stopped = false;
  bool stop_requested = false;
  while (!stopped) {
    while (auto message = handle.try_receive()) {
      if (std::holds_alternative<WorkerMsg::Ready>(message->value)) ready_at = Clock::now();
      if (const auto* session = std::get_if<WorkerMsg::Session>(&message->value))
        if (const auto* progress = std::get_if<SessionEvent::Progress>(&session->event.value)) {
          ++run.steps;
          run.last_pts = progress->pts;
          if (!battle_from && progress->pts >= battle_start) battle_from = {cpu_seconds(), Clock::now()};
        }
      if (const auto* end = std::get_if<WorkerMsg::Stopped>(&message->value)) {
        stopped = true;
        run.stop_reason = end->error;
      }
    }
    // The source pauses at the end of the file: stop once the worker has seen its last frames
    // (or, should the machine be far too slow for that, after a generous time).
    const bool played = run.steps > 0 && run.last_pts >= duration - 0.5;
    if (!stop_requested && ready_at && (played || seconds_since(*ready_at) > 3.0 * duration + 60.0)) {
      if (battle_from) {
        run.battle_cpu = cpu_seconds() - battle_from->first;
        run.battle_wall = seconds_since(battle_from->second);
      }
      handle.request_stop();
      stop_requested = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.wall = seconds_since(wall_start);
  run.cpu = cpu_seconds() - cpu_start;
  handle.release();
  std::printf("steps %zu, last pts %.2f s, wall %.1f s, cpu %.1f s (%.2f cores)\n", run.steps, run.last_pts, run.wall,
              run.cpu, run.cpu / run.wall);
  if (run.battle_wall > 0.0)
    std::printf("battle from %.1f s of video: wall %.1f s, cpu %.1f s (%.3f cores)\n", battle_start, run.battle_wall,
                run.battle_cpu, run.battle_cpu / run.battle_wall);
  return run;
}

std::optional<Json> truth_for_run(const fs::path& truth_path, const fs::path& out_dir) {
  auto truth = read_json(truth_path);
  if (!truth) {
    std::fprintf(stderr, "truth unreadable: %s\n", truth_path.string().c_str());
    return std::nullopt;
  }
  std::error_code ec;
  if (fs::exists(out_dir, ec) && !fs::is_empty(out_dir, ec)) {
    std::fprintf(stderr, "the log folder must be new or empty: %s\n", out_dir.string().c_str());
    return std::nullopt;
  }
  return truth;
}

int run_video(const std::string& video, const fs::path& out_dir, const fs::path& truth_path) {
  const auto truth = truth_for_run(truth_path, out_dir);
  if (!truth) return 2;
  const PlayedRun run =
      play_paced(*truth, out_dir, program_run_setup(preview::input_opener({"lavfi", paced_movie(video)})));
  if (run.stop_reason) {
    std::printf("run stopped with: %s\n", run.stop_reason->c_str());
    return 1;
  }
  const auto document = read_json(battle_log::json_path(out_dir, 1));
  if (!document) {
    std::printf("no battle document written\n");
    return 1;
  }
  return compare_with_truth(*document, *truth) == 0 ? 0 : 1;
}

// The same play with nothing read: writes nothing, so it needs no log folder of its own.
int capture_run(const std::string& video, const fs::path& truth_path) {
  const auto truth = truth_for_run(truth_path, fs::path());
  if (!truth) return 2;
  const PlayedRun run = play_paced(*truth, fs::temp_directory_path() / "vellumark-capture-run",
                                   idle_run_setup(preview::input_opener({"lavfi", paced_movie(video)})));
  if (run.stop_reason) {
    std::printf("run stopped with: %s\n", run.stop_reason->c_str());
    return 1;
  }
  return run.battle_wall > 0.0 ? 0 : 1;
}

int stop_latency(int runs) {
  std::vector<double> latencies;
  for (int i = 0; i < runs; ++i) {
    auto preview = std::make_shared<PreviewSlot>();
    auto repaint = std::make_shared<RepaintSlot>();
    RunSetup setup = idle_run_setup(preview::input_opener({"lavfi", "testsrc2=size=1920x1080:rate=30,realtime"}));
    WorkerHandle handle = start_worker(Settings::defaults(), preview, repaint, std::move(setup));
    // Let frames flow for a while, at a different phase each run.
    bool ready = false;
    while (!ready) {
      if (auto message = handle.try_receive()) {
        if (std::holds_alternative<WorkerMsg::Stopped>(message->value)) {
          std::fprintf(stderr, "run %d stopped before Ready\n", i);
          return 1;
        }
        ready = std::holds_alternative<WorkerMsg::Ready>(message->value);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + (i * 7) % 33));
    const auto stop_at = Clock::now();
    handle.request_stop();
    for (bool stopped = false; !stopped;) {
      if (auto message = handle.try_receive())
        stopped = std::holds_alternative<WorkerMsg::Stopped>(message->value);
      else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    latencies.push_back(seconds_since(stop_at) * 1000.0);
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("stop latency over %d runs: median %.2f ms, worst %.2f ms, best %.2f ms\n", runs,
              latencies[latencies.size() / 2], latencies.back(), latencies.front());
  return 0;
}

int decode_cost(const std::string& format, const std::string& url, int frames) {
  const StopFlag stop;
  auto opened = video_reader::open_input({format, url}, stop);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().whole_chain().c_str());
    return 1;
  }
  const int width = opened->width();
  const int height = opened->height();
  video_reader::VideoReader reader(std::move(opened).value());
  if (!reader.next_frame(stop)) return 1;  // the first frame pays for warm-up
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  int read = 0;
  for (; read < frames; ++read)
    if (!reader.next_frame(stop)) break;
  const double wall = seconds_since(start);
  const double cpu = cpu_seconds() - cpu_start;
  std::printf("%s %dx%d: %d frames, %.2f ms wall and %.2f ms cpu per frame; at 30 fps %.1f %% of 2 cores\n",
              url.c_str(), width, height, read, wall * 1000.0 / read, cpu * 1000.0 / read,
              cpu / read * 30.0 / 2.0 * 100.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "run") return run_video(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "capture-run") return capture_run(args[1], args[2]);
  if (args.size() == 2 && args[0] == "stop-latency") return stop_latency(std::stoi(args[1]));
  if (args.size() == 4 && args[0] == "decode-cost") return decode_cost(args[1], args[2], std::stoi(args[3]));
  std::fprintf(stderr,
               "usage: live_run_tool run VIDEO OUT_DIR TRUTH.json\n"
               "       live_run_tool capture-run VIDEO TRUTH.json\n"
               "       live_run_tool stop-latency RUNS\n"
               "       live_run_tool decode-cost FORMAT URL FRAMES\n");
  return 2;
}
