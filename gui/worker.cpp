#include "worker.h"

#include <atomic>
#include <exception>
#include <iostream>
#include <system_error>
#include <utility>

namespace {

// The capture thread of one run. Whatever way the worker leaves (an error, a failed load, an
// exception), the thread is told to stop and joined: a joinable thread must never be dropped.
class CaptureRun {
 public:
  explicit CaptureRun(StopFlag stop) : stop_(std::move(stop)), ended_(std::make_shared<std::atomic<bool>>(false)) {}
  CaptureRun(const CaptureRun&) = delete;
  CaptureRun& operator=(const CaptureRun&) = delete;
  ~CaptureRun() { join(); }

  Result<void> start(preview::CaptureOpener open, std::string capture_device, Sender<preview::Handshake> handshake,
                     preview::CaptureShare share) {
    try {
      thread_ = std::thread([open = std::move(open), capture_device = std::move(capture_device),
                             handshake = std::move(handshake), stop = stop_, share = std::move(share),
                             ended = ended_]() mutable {
        try {
          preview::run_capture_thread(open, capture_device, std::move(handshake), stop, share);
        } catch (const std::exception& e) {
          std::cerr << "캡처 스레드가 오류로 끝났습니다: " << e.what() << "\n";
        } catch (...) {
          std::cerr << "캡처 스레드가 오류로 끝났습니다\n";
        }
        ended->store(true);
      });
    } catch (const std::system_error& e) {
      return Error(std::string("캡처 스레드를 못 만들었습니다: ") + e.what());
    }
    return {};
  }

  // True once the thread has ended, for whatever reason.
  bool ended() const { return ended_->load(); }

  void join() {
    stop_.set();
    if (thread_.joinable()) thread_.join();
  }

 private:
  StopFlag stop_;
  std::shared_ptr<std::atomic<bool>> ended_;
  std::thread thread_;
};

// The device number, or the error that ends loading. A stop while the device was being opened
// interrupts the opening; that error is no failure of the run.
Result<std::optional<std::uint32_t>> await_handshake(Receiver<preview::Handshake>& handshake, const StopFlag& stop) {
  for (;;) {
    auto received = handshake.receive_for(worker::kHandshakeSlice);
    if (received.value) {
      if (const auto* number = std::get_if<std::uint32_t>(&*received.value)) return std::optional(*number);
      if (stop.is_set()) return std::optional<std::uint32_t>();
      return Error(std::get<std::string>(*received.value));
    }
    if (received.closed) return Error("캡처 스레드가 답이 없습니다");
  }
}

// Commits the pending message, writes the open battle and reports the rest; the first failure
// skips the steps after it.
Result<void> close_run(RunTracker& tracker) {
  if (auto committed = tracker.commit_pending_message(); !committed) return committed;
  if (auto finished = tracker.finish_open_battle(); !finished) return finished;
  tracker.flush_saved_battles();
  if (auto flushed = tracker.flush_events(); !flushed) return flushed;
  return tracker.flush_result();
}

}  // namespace

Result<void> run_worker(const WorkerStart& start) {
  const StopFlag& stop = start.stop;
  std::unique_ptr<RunLoader> loader = start.setup.make_loader();
  auto recognizer = loader->load_models();
  if (!recognizer) return std::move(recognizer).error();

  auto frames = std::make_shared<FrameSlot>();
  auto [handshake_sender, handshake] = make_channel<preview::Handshake>();
  CaptureRun capture(stop);
  if (auto started = capture.start(start.setup.open_capture, start.settings.capture_device,
                                   std::move(handshake_sender), {start.preview, start.repaint, frames});
      !started)
    return started;

  auto answer = await_handshake(handshake, stop);
  if (!answer) return std::move(answer).error();
  if (!*answer) return {};
  const std::uint32_t device_number = **answer;

  const Sender<WorkerMsg> messages = start.messages;
  EmitSessionEvent emit = [messages](SessionEvent event) { messages.send(WorkerMsg{WorkerMsg::Session{std::move(event)}}); };
  auto tracker = loader->build_tracker(start.settings, device_number, std::move(emit));
  if (!tracker) return std::move(tracker).error();
  messages.send(WorkerMsg{WorkerMsg::Ready{}});

  std::optional<Error> loop_error;
  while (!stop.is_set()) {
    std::optional<VideoFrame> frame;
    frames->with([&](std::optional<VideoFrame>& slot) { frame.swap(slot); });
    if (frame) {
      if (auto stepped = (*tracker)->step(frame->pts, frame->image, **recognizer); !stepped) {
        loop_error = std::move(stepped).error();
        break;
      }
      continue;
    }
    // A capture thread that died would otherwise leave the run waiting for frames for good.
    if (capture.ended() && !stop.is_set()) {
      loop_error = Error("캡처 스레드가 멈췄습니다");
      break;
    }
    std::this_thread::sleep_for(worker::kIdleSleep);
  }

  stop.set();
  capture.join();
  auto closed = close_run(**tracker);
  if (loop_error) {
    if (!closed) std::cerr << "배틀을 마무리하지 못했습니다: " << closed.error().whole_chain() << "\n";
    return std::move(*loop_error);
  }
  return closed;
}

void run_worker_thread(WorkerStart start) {
  std::optional<std::string> reason;
  try {
    if (auto outcome = run_worker(start); !outcome) reason = outcome.error().whole_chain();
  } catch (const std::exception& e) {
    reason = std::string("작업 스레드가 오류로 끝났습니다: ") + e.what();
  } catch (...) {
    reason = "작업 스레드가 오류로 끝났습니다";
  }
  try {
    start.preview->with([](std::optional<RgbBitmap>& picture) { picture.reset(); });
  } catch (...) {
    // Resetting an optional does not throw; nothing may leave this thread either way.
  }
  start.messages.send(WorkerMsg{WorkerMsg::Stopped{std::move(reason)}});
}

WorkerHandle::WorkerHandle(Receiver<WorkerMsg> messages, StopFlag stop, std::thread thread)
    : messages_(std::move(messages)), stop_(std::move(stop)), thread_(std::move(thread)) {}

WorkerHandle::WorkerHandle(WorkerHandle&& other) noexcept
    : messages_(std::move(other.messages_)), stop_(std::exchange(other.stop_, std::nullopt)),
      thread_(std::move(other.thread_)) {}

WorkerHandle& WorkerHandle::operator=(WorkerHandle&& other) noexcept {
  if (this != &other) {
    release();
    messages_ = std::move(other.messages_);
    stop_ = std::exchange(other.stop_, std::nullopt);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

WorkerHandle::~WorkerHandle() { release(); }

void WorkerHandle::release() {
  if (stop_) stop_->set();
  if (thread_.joinable()) thread_.join();
  messages_.close();
}

WorkerHandle start_worker(Settings settings, std::shared_ptr<PreviewSlot> preview, std::shared_ptr<RepaintSlot> repaint) {
  return start_worker(std::move(settings), std::move(preview), std::move(repaint), program_run_setup());
}

WorkerHandle start_worker(Settings settings, std::shared_ptr<PreviewSlot> preview, std::shared_ptr<RepaintSlot> repaint,
                          RunSetup setup) {
  auto [sender, receiver] = make_channel<WorkerMsg>();
  StopFlag stop;
  const Sender<WorkerMsg> fallback = sender;
  std::thread thread;
  try {
    thread = std::thread(run_worker_thread, WorkerStart{std::move(settings), std::move(sender), stop, std::move(preview),
                                                        std::move(repaint), std::move(setup)});
  } catch (const std::system_error& e) {
    fallback.send(WorkerMsg{WorkerMsg::Stopped{std::string("작업 스레드를 못 만들었습니다: ") + e.what()}});
  }
  return WorkerHandle(std::move(receiver), std::move(stop), std::move(thread));
}
