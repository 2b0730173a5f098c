// The threads of a run: the channel, the slots, the capture thread and the worker, with fake models,
// tracker and capture sources. This binary also runs under ThreadSanitizer.
#include "worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// ---- Fakes -----------------------------------------------------------------------------------

class SilentRecognizer final : public TextRecognizer {
 public:
  // The text is empty for whatever bitmap comes in. That is enough here because FakeTracker::step
  // ignores the recognizer it is handed.
  Result<std::string> recognize(const RgbBitmap&) const override { return std::string(); }
  std::string name() const override { return "fake"; }
};

// Everything the fakes saw, shared with the test thread.
struct Journal {
  // Guards both vectors: the run appends to them from its own thread while the test thread polls
  // them.
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<double> steps;

  void note(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  // Returns a copy made under the lock, so the test can compare or inspect it at leisure while the
  // run goes on appending.
  std::vector<std::string> calls_copy() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::vector<double> steps_copy() {
    std::lock_guard lock(mutex);
    return steps;
  }
};

// Every field is empty by default and an empty field means that stage succeeds, so passing {}
// gives a healthy run. The loader holds one copy and gives the tracker another, so one object
// scripts loading, building, stepping and finishing.
struct FakeBehaviour {
  // A test can block inside this hook to hold the run in its loading stage for as long as it
  // needs.
  std::function<void()> on_load;  // runs inside load_models
  std::optional<std::string> load_error;
  std::optional<std::string> build_error;
  std::optional<std::string> step_error;
  std::optional<std::string> step_throws;
  std::optional<std::string> finish_error;
  // Gets the tracker's own emit function, so a test can send session events from within a step.
  std::function<void(double, EmitSessionEvent&)> on_step;
};

class FakeTracker final : public RunTracker {
 public:
  FakeTracker(std::shared_ptr<Journal> journal, FakeBehaviour behaviour, EmitSessionEvent emit)
      : journal_(std::move(journal)), behaviour_(std::move(behaviour)), emit_(std::move(emit)) {}

  // The time is recorded before the hook and the failures, so a step that blocks, returns an error
  // or throws still counts in the journal.
  Result<void> step(double pts, const RgbBitmap&, const TextRecognizer&) override {
    {
      // The lock ends with the inner block. Holding it across on_step would stop the test thread
      // from reading the journal while a step is blocked there.
      std::lock_guard lock(journal_->mutex);
      journal_->steps.push_back(pts);
    }
    if (behaviour_.on_step) behaviour_.on_step(pts, emit_);
    // The hook has already run at this point. If both failures are set, the returned error wins
    // over the exception.
    if (behaviour_.step_error) return Error(*behaviour_.step_error);
    if (behaviour_.step_throws) throw std::runtime_error(*behaviour_.step_throws);
    return {};
  }
  Result<void> finish_run() override {
    // Noted before the error is returned, so a failing finish still shows up among the calls.
    journal_->note("finish");
    if (behaviour_.finish_error) return Error(*behaviour_.finish_error);
    return {};
  }

 private:
  std::shared_ptr<Journal> journal_;
  FakeBehaviour behaviour_;
  EmitSessionEvent emit_;
};

class FakeLoader final : public RunLoader {
 public:
  FakeLoader(std::shared_ptr<Journal> journal, FakeBehaviour behaviour)
      : journal_(std::move(journal)), behaviour_(std::move(behaviour)) {}

  Result<std::unique_ptr<TextRecognizer>> load_models() override {
    // Noted before the hook runs. A test that sees a non-empty journal therefore knows that
    // loading has begun, even while on_load is still blocking.
    journal_->note("load");
    if (behaviour_.on_load) behaviour_.on_load();
    if (behaviour_.load_error) return Error(*behaviour_.load_error);
    return std::unique_ptr<TextRecognizer>(std::make_unique<SilentRecognizer>());
  }
  Result<std::unique_ptr<RunTracker>> build_tracker(const Settings&, std::uint32_t device_number,
                                                    EmitSessionEvent emit) override {
    // The device number becomes part of the entry, so "build device:3" proves that the number in
    // OpenedCapture travelled through the worker to the tracker.
    journal_->note("build device:" + std::to_string(device_number));
    if (behaviour_.build_error) return Error(*behaviour_.build_error);
    // The tracker shares the journal with the loader, which keeps loading, building and finishing
    // in one ordered list.
    return std::unique_ptr<RunTracker>(std::make_unique<FakeTracker>(journal_, behaviour_, std::move(emit)));
  }

 private:
  std::shared_ptr<Journal> journal_;
  FakeBehaviour behaviour_;
};

VideoFrame tiny_frame(double pts) {
  VideoFrame frame;
  frame.pts = pts;
  frame.image = RgbBitmap(4, 2);
  // Marks the picture with the low byte of the whole part of pts: 399.0 gives 399 & 0xff = 143,
  // while 0.005 gives 0.
  frame.image.pixels[0] = static_cast<std::uint8_t>(static_cast<int>(pts) & 0xff);
  return frame;
}

// Frames made by a function; none (a pause) once it gives none, until the stop flag is set.
class ScriptedReader final : public preview::FrameReader {
 public:
  using Script = std::function<std::optional<VideoFrame>(std::size_t call)>;
  // The destroyed flag may be null; the destructor then reports nothing.
  ScriptedReader(Script script, std::shared_ptr<std::atomic<bool>> destroyed)
      : script_(std::move(script)), destroyed_(std::move(destroyed)) {}
  // Lets a test see from outside whether the owner of the reader has let go of it.
  ~ScriptedReader() override {
    if (destroyed_) destroyed_->store(true);
  }

  // The script is asked first and the stop flag is read only when it gives nothing. A script that
  // never runs dry therefore never ends the stream here, and stopping is then up to the caller. An
  // exception from the script passes straight through.
  Result<std::optional<VideoFrame>> next_frame(const StopFlag& stop) override {
    for (;;) {
      if (auto frame = script_(calls_)) {
        // Advances only for a delivered frame, so after a pause the script is asked again with the
        // same number and no frame number is skipped.
        ++calls_;
        return frame;
      }
      if (stop.is_set()) return std::optional<VideoFrame>();
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  Script script_;
  std::shared_ptr<std::atomic<bool>> destroyed_;
  // Counts frames delivered, not times the script was asked.
  std::size_t calls_ = 0;
};

preview::CaptureOpener scripted_opener(ScriptedReader::Script script, std::uint32_t number = 3,
                                       std::shared_ptr<std::atomic<bool>> destroyed = nullptr) {
  // Captures by value, so the opener can outlive this call. Each opening builds a new reader with
  // its own copy of the script, counting from 0 again. The default number 3 is where the "build
  // device:3" in the expected calls comes from.
  return [=](const std::string&, const StopFlag&) -> Result<preview::OpenedCapture> {
    return preview::OpenedCapture{number, std::make_unique<ScriptedReader>(script, destroyed)};
  };
}

// A source that delivers frames at 1 ms steps of video time, without end.
preview::CaptureOpener endless_opener() {
  return scripted_opener([](std::size_t call) -> std::optional<VideoFrame> {
    // Paces the source at roughly one frame per millisecond of real time, so it does not spin.
    // Frame 5 carries pts 0.005.
    std::this_thread::sleep_for(1ms);
    return tiny_frame(static_cast<double>(call) * 0.001);
  });
}

// The test keeps its own shares of the journal and the slots, so it can still read them after the
// run has ended.
struct TestRun {
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<PreviewSlot> preview = std::make_shared<PreviewSlot>();
  std::shared_ptr<RepaintSlot> repaint = std::make_shared<RepaintSlot>();

  // The default wait of 5 s is far longer than the 1 ms pace of the endless source, which keeps
  // notices out of the exact message lists. The test about missing pictures passes 100 ms instead.
  WorkerHandle start(FakeBehaviour behaviour, preview::CaptureOpener opener, std::string capture_device = "",
                     std::chrono::milliseconds no_picture_after = 5s) {
    Settings settings = Settings::defaults();
    settings.capture_device = std::move(capture_device);
    // A local copy lets the lambda below own a share of the journal; naming the member there would
    // capture this and tie the factory to the TestRun's lifetime.
    auto journal_copy = journal;
    RunSetup setup{[journal_copy, behaviour] { return std::unique_ptr<RunLoader>(std::make_unique<FakeLoader>(journal_copy, behaviour)); },
                   std::move(opener), no_picture_after};
    return start_worker(settings, preview, repaint, std::move(setup));
  }
};

// Messages up to and including Stopped. The limit only keeps a broken build from hanging the suite.
std::vector<WorkerMsg> messages_until_stopped(WorkerHandle& handle) {
  std::vector<WorkerMsg> messages;
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto message = handle.try_receive()) {
      // Taken before the message is moved into the list, so nothing is read from a moved-from
      // message.
      const bool stopped = std::holds_alternative<WorkerMsg::Stopped>(message->value);
      messages.push_back(std::move(*message));
      if (stopped) return messages;
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  // This failure does not end the test: the messages gathered so far are still returned, and the
  // caller's comparison then shows how far the run got.
  ADD_FAILURE() << "no Stopped message";
  return messages;
}

// Waits until the condition holds; false when it never does (the limit only guards a hang).
bool eventually(const std::function<bool()>& condition) {
  // The condition runs on the calling thread, first at once and then about every millisecond. Some
  // callers rely on that and do work inside it, such as draining messages or taking preview
  // pictures.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Flattens messages to strings so that a whole run can be compared in one line. A Stopped with
// error "x" becomes "Stopped: x", one without becomes "Stopped", and a Notice without text becomes
// "Notice over". A message yields at most one entry, since its variant holds one alternative.
std::vector<std::string> kinds(const std::vector<WorkerMsg>& messages) {
  std::vector<std::string> out;
  for (const auto& message : messages) {
    if (std::holds_alternative<WorkerMsg::Ready>(message.value)) out.push_back("Ready");
    if (std::holds_alternative<WorkerMsg::Session>(message.value)) out.push_back("Session");
    if (const auto* stopped = std::get_if<WorkerMsg::Stopped>(&message.value))
      out.push_back(stopped->error ? "Stopped: " + *stopped->error : "Stopped");
    if (const auto* notice = std::get_if<WorkerMsg::Notice>(&message.value))
      out.push_back(notice->text ? "Notice: " + *notice->text : "Notice over");
  }
  return out;
}

// What the fake tracker notes when a run that got as far as building is closed properly: one
// finish and nothing after it.
const std::vector<std::string> kWholeStopSequence = {"finish"};

// The tracker's calls after the first two, loading and building.
std::vector<std::string> calls_after_building(const TestRun& run) {
  auto calls = run.journal->calls_copy();
  // Not fatal, so the erase below must cope with a shorter list; the min keeps it from running
  // past the end. Normally {"load", "build device:3", "finish"} becomes {"finish"}.
  EXPECT_GE(calls.size(), 2u) << "the run neither loaded nor built";
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(calls.size(), 2)));
  return calls;
}

// ---- Channel and slots -------------------------------------------------------------------------

TEST(Channel, KeepsOrderAndFailsOnlyWithoutAReceiver) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_TRUE(sender.send(1));
  EXPECT_TRUE(sender.send(2));
  EXPECT_EQ(receiver.try_receive(), 1);
  EXPECT_EQ(receiver.try_receive(), 2);
  // An empty channel answers nullopt at once while its sender is still alive.
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
  receiver.close();
  // Sending reports the lost receiver through its return value, not by throwing.
  EXPECT_FALSE(sender.send(3));
}

TEST(Channel, ReceiverLearnsWhenEverySenderIsGone) {
  auto [sender, receiver] = make_channel<int>();
  {
    const Sender<int> copy = sender;
    // Moving takes over the original's share. If the moved-from sender still counted, the channel
    // would stay open after this block, because that variable lives on to the end of the test.
    const Sender<int> gone = std::move(sender);
    copy.send(7);
  }
  // The value was queued before the last sender went, so it must be delivered first; closed is
  // reported only once the queue is empty.
  const auto first = receiver.receive_for(1s);
  EXPECT_EQ(first.value, 7);
  EXPECT_FALSE(first.closed);
  const auto second = receiver.receive_for(1s);
  EXPECT_EQ(second.value, std::nullopt);
  EXPECT_TRUE(second.closed);
}

TEST(Slots, AThrowWhileHoldingTheLockMarksTheSlotForGood) {
  PreviewSlot preview;
  preview.with([](std::optional<RgbBitmap>& picture) { picture = RgbBitmap(2, 2); });
  // The exception reaches the caller unchanged, and the slot is marked on the way out.
  EXPECT_THROW(preview.with([](std::optional<RgbBitmap>&) { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_TRUE(preview.poisoned());
  bool touched = false;
  // On a marked slot, with returns false and does not run the callback at all. The counterpart
  // that reads pictures gives nothing either, although a 2x2 picture was stored earlier.
  EXPECT_FALSE(preview.with([&](std::optional<RgbBitmap>&) { touched = true; }));
  EXPECT_FALSE(touched);
  EXPECT_EQ(take_preview_image(preview), std::nullopt);
}

TEST(Slots, PreviewIsMovedOutOnce) {
  PreviewSlot preview;
  EXPECT_EQ(take_preview_image(preview), std::nullopt);
  preview.with([](std::optional<RgbBitmap>& picture) { picture = RgbBitmap(3, 1); });
  const auto taken = take_preview_image(preview);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->width, 3u);
  // Taking empties the slot, so a second take without a new picture finds nothing.
  EXPECT_EQ(take_preview_image(preview), std::nullopt);
}

TEST(Slots, RepaintHandleIsStoredOnceAndNeverReplaced) {
  int first = 0;
  int second = 0;
  RepaintSlot slot;
  set_repaint_context(slot, [&] { ++first; });
  // The slot is already filled, so this handle is dropped: the single call below raises first to 1
  // and leaves second at 0.
  set_repaint_context(slot, [&] { ++second; });
  slot.with([](std::optional<RepaintHandle>& handle) { (*handle)(); });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);

  RepaintSlot marked;
  // Throws an int to show that the marking does not depend on the exception deriving from
  // std::exception.
  EXPECT_THROW(marked.with([](std::optional<RepaintHandle>&) { throw 1; }), int);
  // Setting a handle on a marked slot is quietly ignored and does not make the slot usable again.
  set_repaint_context(marked, [&] { ++second; });
  EXPECT_FALSE(marked.with([](std::optional<RepaintHandle>&) {}));
}

// ---- Capture thread ------------------------------------------------------------------------------

TEST(CaptureThread, OpeningErrorIsAnsweredAsItsWholeChain) {
  auto [sender, receiver] = make_channel<preview::Handshake>();
  const StopFlag stop;
  preview::CaptureShare share{std::make_shared<PreviewSlot>(), std::make_shared<RepaintSlot>(),
                              std::make_shared<FrameSlot>()};
  const preview::CaptureOpener failing = [](const std::string& setting, const StopFlag&) -> Result<preview::OpenedCapture> {
    // Context goes in front of its cause with ": " between them, so the chain reads setting first
    // and "busy" last.
    return Error("busy").context("고른 화면 장치를 못 열었습니다: " + setting);
  };
  // Called directly on the test thread. With a failing opener it answers the handshake and
  // returns, so no thread or stop is needed.
  preview::run_capture_thread(failing, "/dev/video4", std::move(sender), stop, share);
  const auto answer = receiver.receive_for(1s);
  ASSERT_TRUE(answer.value.has_value());
  // The handshake carries a string when opening failed. Had it held another alternative, std::get
  // would throw and fail the test.
  EXPECT_EQ(std::get<std::string>(*answer.value), "고른 화면 장치를 못 열었습니다: /dev/video4: busy");
}

struct CaptureOutcome {
  std::size_t frames_delivered = 0;
  // Counts pictures taken out of the slot, not pictures written: two writes between two takes
  // count once.
  std::size_t preview_copies = 0;
  std::size_t repaints = 0;
  std::chrono::steady_clock::duration elapsed{};
  std::optional<VideoFrame> last_in_slot;
};

// Runs the capture thread over `count` frames delivered as fast as they come, then stops it.
CaptureOutcome run_capture(std::size_t count, bool poison_preview, bool poison_repaint) {
  CaptureOutcome outcome;
  auto share = preview::CaptureShare{std::make_shared<PreviewSlot>(), std::make_shared<RepaintSlot>(),
                                     std::make_shared<FrameSlot>()};
  auto repaints = std::make_shared<std::atomic<std::size_t>>(0);
  // Set before the slots are marked, so in the marked case a real handle sits in the slot and a
  // stray call to it would be counted.
  set_repaint_context(*share.repaint, [repaints] { ++*repaints; });
  if (poison_preview) {
    EXPECT_ANY_THROW(share.preview->with([](auto&) { throw 1; }));
  }
  if (poison_repaint) {
    EXPECT_ANY_THROW(share.repaint->with([](auto&) { throw 1; }));
  }

  std::atomic<std::size_t> delivered{0};
  // The script refers to locals of this function. That holds because the thread using it is joined
  // before they go out of scope.
  const preview::CaptureOpener opener = scripted_opener([&](std::size_t call) -> std::optional<VideoFrame> {
    if (call >= count) return std::nullopt;
    // Stored before the frame is returned, so reaching count means the last frame was handed out,
    // not that it has arrived in the slot. The join below settles that.
    delivered = call + 1;
    return tiny_frame(static_cast<double>(call));
  });
  // The preview slot is read on this thread too, as the window would, counting the copies taken.
  auto [sender, receiver] = make_channel<preview::Handshake>();
  const StopFlag stop;
  const auto started = std::chrono::steady_clock::now();
  // Mutable, so that the lambda can move its own sender on into the capture thread's function.
  std::thread capture([&, sender = std::move(sender)]() mutable {
    preview::run_capture_thread(opener, "", std::move(sender), stop, share);
  });
  // A timeout here must not leave the function early: the thread still has to be stopped and
  // joined, since destroying a joinable std::thread ends the program.
  EXPECT_TRUE(eventually([&] {
    if (take_preview_image(*share.preview)) ++outcome.preview_copies;
    return delivered.load() == count;
  }));
  outcome.elapsed = std::chrono::steady_clock::now() - started;
  stop.set();
  capture.join();
  // Picks up a picture written after the last poll, so the count also covers the end of the run.
  if (take_preview_image(*share.preview)) ++outcome.preview_copies;
  outcome.frames_delivered = delivered;
  outcome.repaints = *repaints;
  // Read after the join, when nothing writes to the slot any more.
  share.frames->with([&](std::optional<VideoFrame>& slot) { outcome.last_in_slot = slot; });
  return outcome;
}

TEST(CaptureThread, PreviewIsCopiedAtMostOncePer5msWhileEveryFrameReachesTheSlot) {
  const auto outcome = run_capture(3000, false, false);
  // The division rounds down, and the 1 stands for the copy made right at the start. With the 5 ms
  // from the test's name, a run of 52 ms allows 10 + 1 = 11 copies.
  const auto most = static_cast<std::size_t>(outcome.elapsed / preview::kPreviewInterval) + 1;
  EXPECT_LE(outcome.preview_copies, most);
  EXPECT_LE(outcome.repaints, most);
  // Guards against a copy for each frame, which the bound above would let through if the frames
  // came slowly.
  EXPECT_LT(outcome.preview_copies, outcome.frames_delivered);
  ASSERT_TRUE(outcome.last_in_slot.has_value());
  // Frames are numbered from 0, so the last of 3000 has pts 2999. Finding it shows that the
  // throttled preview does not hold back the frame slot.
  EXPECT_EQ(outcome.last_in_slot->pts, 2999.0);
}

TEST(CaptureThread, MarkedSlotsAreLeftAloneAndFramesStillFlow) {
  const struct {
    const char* name;
    bool poison_preview;
    bool poison_repaint;
  } cases[] = {{"preview marked", true, false}, {"repaint marked", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One slot is marked per case, so each is shown to be skipped by itself while the last of the
    // 400 frames, pts 399, still arrives.
    const auto outcome = run_capture(400, c.poison_preview, c.poison_repaint);
    if (c.poison_preview) {
      EXPECT_EQ(outcome.preview_copies, 0u);
    }
    if (c.poison_repaint) {
      EXPECT_EQ(outcome.repaints, 0u);
    }
    ASSERT_TRUE(outcome.last_in_slot.has_value());
    EXPECT_EQ(outcome.last_in_slot->pts, 399.0);
  }
}

// ---- Worker ----------------------------------------------------------------------------------------

TEST(Worker, StopDuringLoadingStillGivesReadyThenStoppedWithoutText) {
  TestRun run;
  std::mutex gate;
  std::condition_variable opened;
  bool release_load = false;
  FakeBehaviour behaviour;
  // Holds loading at a known point until the test opens the gate, so that the stop request is
  // certain to fall within it.
  behaviour.on_load = [&] {
    std::unique_lock lock(gate);
    opened.wait(lock, [&] { return release_load; });
  };
  WorkerHandle handle = run.start(behaviour, endless_opener());
  // The journal fills just before the hook is entered, so the stop below comes after loading began
  // and before it can finish.
  ASSERT_TRUE(eventually([&] { return !run.journal->calls_copy().empty(); }));
  handle.request_stop();
  {
    // The flag changes under the mutex that the waiting predicate reads it with, so the wake-up
    // cannot slip between its check and its sleep.
    std::lock_guard lock(gate);
    release_load = true;
  }
  opened.notify_all();
  const auto messages = messages_until_stopped(handle);
  EXPECT_EQ(kinds(messages), (std::vector<std::string>{"Ready", "Stopped"}));
  // Stopping during loading does not cut the stages short: the tracker is still built and
  // finished, but gets no step.
  std::vector<std::string> expected = {"load", "build device:3"};
  expected.insert(expected.end(), kWholeStopSequence.begin(), kWholeStopSequence.end());
  EXPECT_EQ(run.journal->calls_copy(), expected);
  EXPECT_TRUE(run.journal->steps_copy().empty());
}

TEST(Worker, LoadingFailuresEndTheRunWithTheirWholeChain) {
  const preview::CaptureOpener failing_open = [](const std::string& setting, const StopFlag&) -> Result<preview::OpenedCapture> {
    return Error("Device or resource busy").context("고른 화면 장치를 못 열었습니다: " + setting);
  };
  const preview::CaptureOpener throwing_open = [](const std::string&, const StopFlag&) -> Result<preview::OpenedCapture> {
    // The exception text does not reach the user. The worker gets no handshake and says in its own
    // words that the capture thread did not answer.
    throw std::runtime_error("boom");
  };
  FakeBehaviour load_fails;
  load_fails.load_error = "모델을 못 읽었습니다";
  FakeBehaviour build_fails;
  build_fails.build_error = "배틀로그 폴더를 못 만들었습니다";
  // Each case lists the calls made before the failure. A device failure leaves just "load",
  // because the tracker is built only once the device is open.
  const struct {
    const char* name;
    FakeBehaviour behaviour;
    preview::CaptureOpener opener;
    std::string stopped;
    std::vector<std::string> calls;
  } cases[] = {
      {"models", load_fails, endless_opener(), "Stopped: 모델을 못 읽었습니다", {"load"}},
      {"device", {}, failing_open, "Stopped: 고른 화면 장치를 못 열었습니다: /dev/video7: Device or resource busy", {"load"}},
      {"opener throws", {}, throwing_open, "Stopped: 캡처 스레드가 답이 없습니다", {"load"}},
      {"battle log", build_fails, endless_opener(), "Stopped: 배틀로그 폴더를 못 만들었습니다", {"load", "build device:3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    // The path given here must come back inside the message of the "device" case, which proves
    // that the setting reaches the opener.
    WorkerHandle handle = run.start(c.behaviour, c.opener, "/dev/video7");
    const auto messages = messages_until_stopped(handle);
    // The Stopped message is the whole list: a run that fails while loading never announces Ready.
    EXPECT_EQ(kinds(messages), std::vector<std::string>{c.stopped});
    EXPECT_EQ(run.journal->calls_copy(), c.calls);
  }
}

TEST(Worker, DeviceThatCannotBeOpenedGivesTheReaderErrorInStopped) {
  TestRun run;
  WorkerHandle handle = run.start({}, preview::device_opener(), "/dev/video99");
  const auto messages = messages_until_stopped(handle);
  const StopFlag unused;
  // Opens the same path directly to get the expected text, so the test does not hard-code an error
  // that depends on the system.
  auto direct = open_selected_device("/dev/video99", unused);
  // Fatal, because the comparison below reads the error of this result.
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(kinds(messages), std::vector<std::string>{"Stopped: " + direct.error().whole_chain()});
}

// A video read in place of the device is held to the device's size: a smaller one would run
// without ever finding a battle, and say nothing.
TEST(Worker, TestInputOfAnotherSizeEndsTheRunWithTheSizeInWords) {
  TestRun run;
  // lavfi is FFmpeg's generated input, so the gray 320x240 picture needs neither a file nor a
  // device.
  WorkerHandle handle = run.start({}, preview::input_opener({"lavfi", "color=c=gray:size=320x240:rate=30"}));
  EXPECT_EQ(kinds(messages_until_stopped(handle)),
            std::vector<std::string>{"Stopped: 캡처 장치가 1920x1080이 아닌 320x240 화면을 보냅니다"});
}

TEST(Worker, FailedLoadAfterTheCaptureStartedJoinsTheCaptureThread) {
  TestRun run;
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  FakeBehaviour behaviour;
  behaviour.build_error = "x";
  // This script never gives a frame, so the reader idles inside next_frame until the stop flag is
  // set. The destroyed flag can only turn true if the failing run stops the capture thread and the
  // reader is released.
  WorkerHandle handle = run.start(behaviour, scripted_opener([](std::size_t) { return std::optional<VideoFrame>(); }, 3, destroyed));
  messages_until_stopped(handle);
  EXPECT_TRUE(destroyed->load()) << "the capture thread still held its reader when Stopped came";
}

TEST(Worker, StepErrorIsReportedEvenWhenTheStopSequenceFails) {
  TestRun run;
  FakeBehaviour behaviour;
  behaviour.step_error = "매칭 실패";
  behaviour.finish_error = "배틀로그 저장 실패";
  // Capturing starts before the worker does, so that what it writes from its own thread is caught
  // as well.
  testing::internal::CaptureStderr();
  WorkerHandle handle = run.start(behaviour, endless_opener());
  const auto messages = messages_until_stopped(handle);
  const std::string err = testing::internal::GetCapturedStderr();
  // The step error came first and keeps its place as the reason; the later finish error goes to
  // standard error instead of replacing it.
  EXPECT_EQ(kinds(messages), (std::vector<std::string>{"Ready", "Stopped: 매칭 실패"}));
  EXPECT_EQ(run.journal->calls_copy(), (std::vector<std::string>{"load", "build device:3", "finish"}));
  EXPECT_NE(err.find("배틀로그 저장 실패"), std::string::npos) << err;
}

// An exception out of a step is the run's error like any other: the open battle is still closed.
TEST(Worker, ExceptionOutOfAStepStillRunsTheStopSequence) {
  TestRun run;
  FakeBehaviour behaviour;
  behaviour.step_throws = "bad_alloc in the matcher";
  WorkerHandle handle = run.start(behaviour, endless_opener());
  const auto messages = messages_until_stopped(handle);
  const std::string last = kinds(messages).back();
  // Only the start and the exception's own text are checked, which leaves the wording between them
  // free.
  EXPECT_TRUE(last.starts_with("Stopped: ")) << last;
  EXPECT_NE(last.find("bad_alloc in the matcher"), std::string::npos) << last;
  EXPECT_EQ(calls_after_building(run), kWholeStopSequence);
}

// Stop pressed while loading drops only the error that the stop itself caused; a device that
// really failed to open is still reported.
TEST(Worker, RealOpeningErrorIsKeptWhenStopWasPressedDuringLoading) {
  TestRun run;
  std::mutex gate;
  std::condition_variable released;
  bool release_load = false;
  FakeBehaviour behaviour;
  behaviour.on_load = [&] {
    std::unique_lock lock(gate);
    released.wait(lock, [&] { return release_load; });
  };
  // Fails at once without looking at the stop flag, so its error cannot be a result of the stop.
  const preview::CaptureOpener busy = [](const std::string&, const StopFlag&) -> Result<preview::OpenedCapture> {
    return Error("Device or resource busy").context("고른 화면 장치를 못 열었습니다: /dev/video0");
  };
  WorkerHandle handle = run.start(behaviour, busy);
  ASSERT_TRUE(eventually([&] { return !run.journal->calls_copy().empty(); }));
  // The stop is requested while loading is still held, so it is already set when the worker gets
  // to judge the opening error.
  handle.request_stop();
  {
    std::lock_guard lock(gate);
    release_load = true;
  }
  released.notify_all();
  // The error text survives the stop. Compare the last test, where an opener that fails only
  // because of the stop ends in a plain "Stopped".
  EXPECT_EQ(kinds(messages_until_stopped(handle)),
            std::vector<std::string>{"Stopped: 고른 화면 장치를 못 열었습니다: /dev/video0: Device or resource busy"});
}

TEST(Worker, StopSequenceErrorBecomesTheReason) {
  FakeBehaviour finish_fails;
  finish_fails.finish_error = "finish failed";
  // The two cases differ only in finish_error, so the text after "Stopped" can come from nowhere
  // else.
  const struct {
    const char* name;
    FakeBehaviour behaviour;
    std::string stopped;
  } cases[] = {
      {"finish", finish_fails, "Stopped: finish failed"},
      {"none", {}, "Stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    WorkerHandle handle = run.start(c.behaviour, endless_opener());
    // Waiting for three steps makes sure the stop hits a running session, not the loading stage.
    ASSERT_TRUE(eventually([&] { return run.journal->steps_copy().size() >= 3; }));
    handle.request_stop();
    const auto messages = messages_until_stopped(handle);
    EXPECT_EQ(kinds(messages).back(), c.stopped);
    EXPECT_EQ(calls_after_building(run), kWholeStopSequence);
  }
}

TEST(Worker, CaptureThreadThatDiesMidRunEndsTheRunWithAnError) {
  TestRun run;
  const auto opener = scripted_opener([](std::size_t call) -> std::optional<VideoFrame> {
    // Frames 0 to 4 are delivered first, so the exception comes out of a reader that had been
    // working.
    if (call == 5) throw std::runtime_error("decoder exploded");
    return tiny_frame(static_cast<double>(call));
  });
  testing::internal::CaptureStderr();
  WorkerHandle handle = run.start({}, opener);
  const auto messages = messages_until_stopped(handle);
  const std::string err = testing::internal::GetCapturedStderr();
  // The user gets a fixed sentence, while the exception's own text goes to standard error.
  EXPECT_EQ(kinds(messages).back(), "Stopped: 캡처 스레드가 멈췄습니다");
  EXPECT_NE(err.find("decoder exploded"), std::string::npos) << err;
  EXPECT_EQ(calls_after_building(run), kWholeStopSequence);
}

// A card unplugged mid-run: its reads fail for good. The run ends with that reason, said once on
// standard error, and the open battle is closed by the whole stop sequence.
TEST(Worker, SourceThatFailsForGoodEndsTheRunWithItsReason) {
  // Unlike ScriptedReader it returns an Error, which the run reports in full, where a thrown
  // exception gives a fixed sentence.
  class Unplugged final : public preview::FrameReader {
   public:
    Result<std::optional<VideoFrame>> next_frame(const StopFlag&) override {
      // Gives frames 0 to 4. After that the counter stays at 5, so every later read fails too.
      if (calls_ < 5) return std::optional(tiny_frame(static_cast<double>(calls_++)));
      return Error("No such device").context("캡처 장치에서 화면을 못 읽습니다");
    }

   private:
    int calls_ = 0;
  };
  const preview::CaptureOpener opener = [](const std::string&, const StopFlag&) -> Result<preview::OpenedCapture> {
    return preview::OpenedCapture{3, std::make_unique<Unplugged>()};
  };
  TestRun run;
  testing::internal::CaptureStderr();
  WorkerHandle handle = run.start({}, opener);
  const auto messages = messages_until_stopped(handle);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kinds(messages).back(), "Stopped: 캡처 장치에서 화면을 못 읽습니다: No such device");
  // Compares the complete output, so a second report of the same reason would fail the test.
  EXPECT_EQ(err, "캡처 장치에서 화면을 못 읽습니다: No such device\n");
  EXPECT_EQ(calls_after_building(run), kWholeStopSequence);
}

// No picture from the device: while it is being opened, and when the signal goes mid-run, the
// user is told once; when pictures come back the notice is taken back and the run goes on.
TEST(Worker, NoPictureIsToldOnceAndTakenBackWhenPicturesReturn) {
  TestRun run;
  auto release_open = std::make_shared<std::atomic<bool>>(false);
  auto signal = std::make_shared<std::atomic<bool>>(true);
  // While the signal is off the reader keeps asking for the same frame number, so pts carries on
  // without a gap when pictures return.
  const auto script = [signal](std::size_t call) -> std::optional<VideoFrame> {
    if (!signal->load()) return std::nullopt;
    std::this_thread::sleep_for(1ms);
    return tiny_frame(static_cast<double>(call) * 0.001);
  };
  const preview::CaptureOpener waits_for_signal = [release_open, script](const std::string&, const StopFlag& stop)
      -> Result<preview::OpenedCapture> {
    while (!release_open->load() && !stop.is_set()) std::this_thread::sleep_for(1ms);
    return preview::OpenedCapture{3, std::make_unique<ScriptedReader>(script, nullptr)};
  };
  testing::internal::CaptureStderr();
  // A limit of 100 ms makes the notices come quickly, yet is far above the 1 ms between frames.
  WorkerHandle handle = run.start({}, waits_for_signal, "", 100ms);
  std::vector<WorkerMsg> seen;
  // Moves waiting messages into seen and compares just the newest one. The same notice is awaited
  // twice, which works because "Notice over" has to come in between.
  const auto wait_for = [&](const std::string& kind) {
    return eventually([&] {
      while (auto message = handle.try_receive()) seen.push_back(std::move(*message));
      const auto so_far = kinds(seen);
      return !so_far.empty() && so_far.back() == kind;
    });
  };
  const std::string notice = std::string("Notice: ") + worker::kNoPictureNotice;
  EXPECT_TRUE(wait_for(notice)) << "while opening";
  release_open->store(true);
  EXPECT_TRUE(wait_for("Notice over"));
  signal->store(false);
  EXPECT_TRUE(wait_for(notice)) << "mid-run";
  signal->store(true);
  EXPECT_TRUE(wait_for("Notice over"));
  handle.request_stop();
  // Adds what was still queued, so that seen holds the whole run in order for the comparison
  // below.
  for (auto& message : messages_until_stopped(handle)) seen.push_back(std::move(message));
  const std::string err = testing::internal::GetCapturedStderr();
  // One notice per outage, however long it lasts. Ready comes before the first "Notice over": an
  // open device alone does not take the notice back, a picture does.
  EXPECT_EQ(kinds(seen), (std::vector<std::string>{notice, "Ready", "Notice over", notice, "Notice over", "Stopped"}));
  EXPECT_NE(err.find(worker::kNoPictureNotice), std::string::npos) << err;
}

// The source sends frame 0, waits until its step has begun, then sends the rest while that step
// is blocked. The next step must get the newest frame, never one in between.
TEST(Worker, OnlyTheNewestFrameIsProcessed) {
  TestRun run;
  constexpr std::size_t kFrames = 50;
  // Shared flags, because the step hook and the script are copied into objects used on different
  // threads and must still see the same values.
  auto first_step_began = std::make_shared<std::atomic<bool>>(false);
  auto all_delivered = std::make_shared<std::atomic<bool>>(false);
  FakeBehaviour behaviour;
  behaviour.on_step = [=](double pts, EmitSessionEvent&) {
    // Only the step for frame 0 blocks; the later one passes straight through.
    if (pts != 0.0) return;
    first_step_began->store(true);
    while (!all_delivered->load()) std::this_thread::sleep_for(1ms);
  };
  const auto opener = scripted_opener([=](std::size_t call) -> std::optional<VideoFrame> {
    // Without this pause frame 1 could replace frame 0 in the slot before the worker took it, and
    // the first step would not be the blocked one.
    if (call == 1 && !first_step_began->load()) return std::nullopt;  // hold back until frame 0 is taken
    if (call < kFrames) return tiny_frame(static_cast<double>(call));
    all_delivered->store(true);  // asked for one more: the last frame is in the slot
    return std::nullopt;
  });
  WorkerHandle handle = run.start(behaviour, opener);
  ASSERT_TRUE(eventually([&] { return run.journal->steps_copy().size() >= 2; }));
  std::this_thread::sleep_for(20ms);  // room for a wrong third step to show
  handle.request_stop();
  messages_until_stopped(handle);
  const auto steps = run.journal->steps_copy();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0], 0.0);
  // Frames 0 to 49 were sent, so the second step must have pts 49; 1 to 48 were overwritten in the
  // slot while the first step was blocked.
  EXPECT_EQ(steps[1], static_cast<double>(kFrames - 1));
}

TEST(Worker, SessionEventsArriveInOrderBeforeStoppedAndThePreviewIsCleared) {
  TestRun run;
  FakeBehaviour behaviour;
  // One event per step carrying its pts, so the order of the messages can be checked against the
  // order of the steps.
  behaviour.on_step = [](double pts, EmitSessionEvent& emit) { emit(SessionEvent{SessionEvent::Progress{pts}}); };
  WorkerHandle handle = run.start(behaviour, endless_opener());
  ASSERT_TRUE(eventually([&] { return run.journal->steps_copy().size() >= 5; }));
  handle.request_stop();
  const auto messages = messages_until_stopped(handle);
  // Ready, at least five Session messages for the five steps seen, and Stopped: 1 + 5 + 1 = 7.
  ASSERT_GE(messages.size(), 7u);
  EXPECT_TRUE(std::holds_alternative<WorkerMsg::Ready>(messages.front().value));
  // Below the first pts of 0.0, so the strict comparison also holds for the first event.
  double last = -1.0;
  // Skips Ready at the front and Stopped at the back: with 7 messages i runs from 1 to 5. Anything
  // other than a Session in between fails.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    const auto* session = std::get_if<WorkerMsg::Session>(&messages[i].value);
    ASSERT_NE(session, nullptr);
    const double pts = std::get<SessionEvent::Progress>(session->event.value).pts;
    EXPECT_GT(pts, last);
    last = pts;
  }
  EXPECT_EQ(take_preview_image(*run.preview), std::nullopt) << "the last preview must not outlive the run";
}

TEST(Worker, ReleasingTheHandleMidRunClosesTheOpenBattleFirst) {
  TestRun run;
  {
    WorkerHandle handle = run.start({}, endless_opener());
    ASSERT_TRUE(eventually([&] { return run.journal->steps_copy().size() >= 3; }));
  }  // the window closes: the handle goes
  // Read straight after the scope ends, without waiting, so the handle's destructor itself must
  // have seen the run through to finish.
  EXPECT_EQ(calls_after_building(run), kWholeStopSequence);
}

// A handle that was moved (into a member, a container) leaves behind an empty one; dropping that
// must not stop the run it handed on.
TEST(Worker, DroppingAMovedFromHandleLeavesTheRunGoing) {
  TestRun run;
  std::optional<WorkerHandle> kept;
  {
    WorkerHandle moved_from = run.start({}, endless_opener());
    // The moved-from handle is destroyed at the end of this block while kept holds the run.
    kept.emplace(std::move(moved_from));
  }
  ASSERT_TRUE(eventually([&] { return run.journal->steps_copy().size() >= 3; }));
  ASSERT_TRUE(kept->try_receive().has_value());  // Ready, and nothing has stopped the run
  const auto before = run.journal->steps_copy().size();
  // Steps must keep growing after the drop: with 3 seen before, at least 6 are needed. A single
  // step already under way could not pass for a living run.
  ASSERT_TRUE(eventually([&] { return run.journal->steps_copy().size() > before + 2; }));
  kept->request_stop();
  EXPECT_EQ(kinds(messages_until_stopped(*kept)).back(), "Stopped");
}

// A device that sends nothing keeps its opening waiting; the stop must still end the run, which
// then reports no error (the user stopped it).
TEST(Worker, StopWhileTheDeviceOpeningWaitsEndsTheRun) {
  TestRun run;
  // Tells the test that the opener has been entered, so the stop is certain to come during the
  // wait.
  auto opening = std::make_shared<std::atomic<bool>>(false);
  const preview::CaptureOpener waits_until_stop = [opening](const std::string&, const StopFlag& stop) -> Result<preview::OpenedCapture> {
    opening->store(true);
    while (!stop.is_set()) std::this_thread::sleep_for(1ms);
    // This error exists only because of the stop, so the worker drops it and Stopped carries no
    // text.
    return Error("Immediate exit requested").context("고른 화면 장치를 못 열었습니다: /dev/video0");
  };
  WorkerHandle handle = run.start({}, waits_until_stop);
  ASSERT_TRUE(eventually([&] { return opening->load(); }));
  handle.request_stop();
  const auto messages = messages_until_stopped(handle);
  EXPECT_EQ(kinds(messages), std::vector<std::string>{"Stopped"});
  // The run ended before a tracker was built, so there is neither a build nor a finish.
  EXPECT_EQ(run.journal->calls_copy(), std::vector<std::string>{"load"});
}

}  // namespace
