#include "worker.h"

#include <atomic>
#include <exception>
#include <iostream>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

// The capture thread of one run. Whatever way the worker leaves (an error, a failed load, an
// exception), the thread is told to stop and joined: a joinable thread must never be dropped.
class CaptureRun {
 public:
  explicit CaptureRun(StopFlag stop) : stop_(std::move(stop)), ending_(std::make_shared<Ending>()) {}
  CaptureRun(const CaptureRun&) = delete;
  CaptureRun& operator=(const CaptureRun&) = delete;
  ~CaptureRun() { join(); }

  Result<void> start(preview::CaptureOpener open, std::string capture_device, Sender<preview::Handshake> handshake,
                     preview::CaptureShare share) {
    try {
      thread_ = std::thread([open = std::move(open), capture_device = std::move(capture_device),
                             handshake = std::move(handshake), stop = stop_, share = std::move(share),
                             ending = ending_]() mutable {
        std::optional<Error> reason;
        try {
          reason = preview::run_capture_thread(open, capture_device, std::move(handshake), stop, share);
        } catch (const std::exception& e) {
          std::cerr << "캡처 스레드가 오류로 끝났습니다: " << e.what() << "\n";
        } catch (...) {
          std::cerr << "캡처 스레드가 오류로 끝났습니다\n";
        }
        ending->finish(std::move(reason));
      });
    } catch (const std::system_error& e) {
      return Error(std::string("캡처 스레드를 못 만들었습니다: ") + e.what());
    }
    return {};
  }

  // True once the thread has ended, for whatever reason.
  bool ended() const { return ending_->ended.load(); }
  // Why the frames ended, when the source failed (nothing for a stop or an exception).
  std::optional<Error> reason() const {
    std::lock_guard lock(ending_->mutex);
    return ending_->reason;
  }

  void join() {
    stop_.set();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Ending {
    std::atomic<bool> ended{false};
    mutable std::mutex mutex;
    std::optional<Error> reason;
    void finish(std::optional<Error> why) {
      {
        std::lock_guard lock(mutex);
        reason = std::move(why);
      }
      ended.store(true);
    }
  };

  StopFlag stop_;
  std::shared_ptr<Ending> ending_;
  std::thread thread_;
};

// Tells the user once when the device has sent no picture for a while, and again when pictures
// come back, on standard error and in the window.
class PictureWatch {
 public:
  PictureWatch(Sender<WorkerMsg> messages, std::chrono::milliseconds after)
      : messages_(std::move(messages)), after_(after), last_seen_(std::chrono::steady_clock::now()) {}

  void saw_picture() {
    last_seen_ = std::chrono::steady_clock::now();
    if (!told_) return;
    told_ = false;
    std::cerr << "캡처 장치에서 화면이 다시 들어옵니다\n";
    messages_.send(WorkerMsg{WorkerMsg::Notice{std::nullopt}});
  }
  void check() {
    if (told_ || std::chrono::steady_clock::now() - last_seen_ < after_) return;
    told_ = true;
    std::cerr << worker::kNoPictureNotice << "\n";
    messages_.send(WorkerMsg{WorkerMsg::Notice{worker::kNoPictureNotice}});
  }

 private:
  Sender<WorkerMsg> messages_;
  std::chrono::milliseconds after_;
  std::chrono::steady_clock::time_point last_seen_;
  bool told_ = false;
};

// The device number, or the error that ends loading. A stop while the device was being opened
// interrupts the opening; that interruption alone is no failure of the run.
Result<std::optional<std::uint32_t>> await_handshake(Receiver<preview::Handshake>& handshake, PictureWatch& watch) {
  for (;;) {
    auto received = handshake.receive_for(worker::kHandshakeSlice);
    if (received.value) {
      if (const auto* number = std::get_if<std::uint32_t>(&*received.value)) return std::optional(*number);
      if (std::holds_alternative<preview::OpeningInterrupted>(*received.value)) return std::optional<std::uint32_t>();
      return Error(std::get<std::string>(*received.value));
    }
    if (received.closed) return Error("캡처 스레드가 답이 없습니다");
    // Opening waits for the device's first picture; without a signal that wait has no end.
    watch.check();
  }
}

// An exception is an error like any other, so that the stop sequence still closes the battle.
template <typename Action>
Result<void> without_exceptions(const char* what, Action&& action) {
  try {
    return action();
  } catch (const std::exception& e) {
    return Error(std::string(what) + ": " + e.what());
  } catch (...) {
    return Error(what);
  }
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

  PictureWatch watch(start.messages, start.setup.no_picture_after);
  auto answer = await_handshake(handshake, watch);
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
      watch.saw_picture();
      auto stepped = without_exceptions("프레임을 처리하다 예외가 났습니다",
                                        [&] { return (*tracker)->step(frame->pts, frame->image, **recognizer); });
      if (!stepped) {
        loop_error = std::move(stepped).error();
        break;
      }
      continue;
    }
    // A capture thread that ended would otherwise leave the run waiting for frames for good.
    if (capture.ended() && !stop.is_set()) {
      if (auto reason = capture.reason()) {
        std::cerr << reason->whole_chain() << "\n";
        loop_error = std::move(*reason);
      } else {
        loop_error = Error("캡처 스레드가 멈췄습니다");
      }
      break;
    }
    watch.check();
    std::this_thread::sleep_for(worker::kIdleSleep);
  }

  stop.set();
  capture.join();
  auto closed = without_exceptions("배틀을 마무리하다 예외가 났습니다", [&] { return (*tracker)->finish_run(); });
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
