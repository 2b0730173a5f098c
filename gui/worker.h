// The recognition worker: loads the models, starts the capture thread, builds the battle log and
// the session tracker, hands the newest frame to the tracker until the run stops, then closes the
// open battle in a fixed order and reports Stopped. The window keeps a WorkerHandle per run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "channel.h"
#include "error.h"
#include "image.h"
#include "paddle.h"
#include "preview.h"
#include "session_event.h"
#include "settings.h"
#include "slots.h"
#include "stop_flag.h"

// What the frame loop and the stop sequence drive (the session tracker with its log and events).
class RunTracker {
 public:
  virtual ~RunTracker() = default;
  virtual Result<void> step(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer) = 0;
  // The stop sequence: closes the open battle and reports what is left.
  virtual Result<void> finish_run() = 0;
};

using EmitSessionEvent = std::function<void(SessionEvent)>;

// Loads what a run needs: the models before the capture device is opened, the tracker after.
class RunLoader {
 public:
  virtual ~RunLoader() = default;
  // The text recogniser; the loader keeps the sprite matcher and the Pokédex for build_tracker.
  virtual Result<std::unique_ptr<TextRecognizer>> load_models() = 0;
  // The battle log in the settings' folder, labelled with the device number, and the tracker over it.
  virtual Result<std::unique_ptr<RunTracker>> build_tracker(const Settings& settings, std::uint32_t device_number,
                                                            EmitSessionEvent emit) = 0;
};

// The parts a run is built from; the program's come from program_run_setup().
struct RunSetup {
  std::function<std::unique_ptr<RunLoader>()> make_loader;
  preview::CaptureOpener open_capture;
  // How long the device may send no picture, while opening or running, before the user is told.
  std::chrono::milliseconds no_picture_after = std::chrono::seconds(5);
};

// The program's run: built-in models and data, the session tracker, the capture device.
RunSetup program_run_setup();
// The same run over another capture source (a test video in place of the device).
RunSetup program_run_setup(preview::CaptureOpener open_capture);

// What the window keeps of a running worker. Releasing it (or destroying it) sets the stop flag
// and waits for the worker thread, which first writes the open battle.
class WorkerHandle {
 public:
  WorkerHandle(Receiver<WorkerMsg> messages, StopFlag stop, std::thread thread);
  // A handle moved from holds no run any more: releasing it stops nothing.
  WorkerHandle(WorkerHandle&& other) noexcept;
  WorkerHandle& operator=(WorkerHandle&& other) noexcept;
  WorkerHandle(const WorkerHandle&) = delete;
  WorkerHandle& operator=(const WorkerHandle&) = delete;
  ~WorkerHandle();

  // The stop button: sets the flag and nothing else.
  void request_stop() const {
    if (stop_) stop_->set();
  }
  // The oldest waiting message, without blocking.
  std::optional<WorkerMsg> try_receive() { return messages_.try_receive(); }
  // Sets the flag, joins the worker thread, then drops the receiving end.
  void release();

 private:
  Receiver<WorkerMsg> messages_;
  std::optional<StopFlag> stop_;  // empty once moved from
  std::thread thread_;
};

// Starts a run on its own thread and returns at once.
WorkerHandle start_worker(Settings settings, std::shared_ptr<PreviewSlot> preview, std::shared_ptr<RepaintSlot> repaint);
WorkerHandle start_worker(Settings settings, std::shared_ptr<PreviewSlot> preview, std::shared_ptr<RepaintSlot> repaint,
                          RunSetup setup);

// Everything start_worker hands to the worker thread.
struct WorkerStart {
  Settings settings;
  Sender<WorkerMsg> messages;
  StopFlag stop;
  std::shared_ptr<PreviewSlot> preview;
  std::shared_ptr<RepaintSlot> repaint;
  RunSetup setup;
};

// The worker thread's entry: runs the worker, empties the preview, sends Stopped. Never throws.
void run_worker_thread(WorkerStart start);
// Loading, frame loop and stop sequence; the run's stop reason, if any.
Result<void> run_worker(const WorkerStart& start);

namespace worker {

inline constexpr auto kIdleSleep = std::chrono::nanoseconds(5'000'000);
// The handshake is awaited in slices, so that a stop is seen while the device is being opened.
inline constexpr auto kHandshakeSlice = std::chrono::milliseconds(50);
inline constexpr const char* kNoPictureNotice = "캡처 장치에서 화면이 오지 않습니다. 캡처보드에 신호(HDMI)가 들어오는지 보세요";

}  // namespace worker
