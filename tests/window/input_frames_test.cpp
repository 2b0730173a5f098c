// Input events spread over frames: a quick click, Ctrl+A and a typed letter, arriving from the
// display in every possible grouping, are each seen by ImGui's once-a-frame reading as they were made.
#include "input_frames.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace {

using input_frames::Event;
using Kind = Event::Kind;
constexpr int kCtrlKey = 224;
constexpr int kA = 4;
constexpr int kX = 27;

// What ImGui reads at the end of one frame's events.
struct Seen {
  std::set<int> down;
  std::uint8_t modifiers = 0;
  bool clicked = false;
  bool text = false;
};

// Hands the batches over as the window's loop does: each batch arrives once the events before it
// are handed over, and a frame ends at the first event that must wait.
std::vector<Seen> frames_for(const std::vector<std::vector<Event>>& batches) {
  std::vector<Seen> frames;
  std::vector<Event> queue;
  std::set<int> down;
  std::uint8_t modifiers = 0;
  input_frames::Frame frame;
  for (const auto& batch : batches) {
    queue.insert(queue.end(), batch.begin(), batch.end());
    while (!queue.empty()) {
      frame.start();
      Seen seen;
      std::size_t taken = 0;
      for (; taken < queue.size() && (taken == 0 || !frame.must_wait(queue[taken])); ++taken) {
        const Event& event = queue[taken];
        frame.hand_over(event);
        if (event.kind == Kind::KeyDown) down.insert(event.key);
        if (event.kind == Kind::KeyUp) down.erase(event.key);
        if (event.kind == Kind::KeyDown || event.kind == Kind::KeyUp) modifiers = event.modifiers;
        seen.clicked = seen.clicked || event.kind == Kind::MouseDown;
        seen.text = seen.text || event.kind == Kind::Text;
      }
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
      seen.down = down;
      seen.modifiers = modifiers;
      frames.push_back(seen);
    }
  }
  return frames;
}

TEST(InputFramesTest, QuickClickCtrlAAndTypingAreSeenInEveryGrouping) {
  // As a quick hand sends them: the click on a field, Ctrl+A (Ctrl released first), then "x".
  const std::vector<Event> events = {
      {Kind::MouseDown, 0, 0},
      {Kind::Other, 0, 0},  // the button's release
      {Kind::KeyDown, kCtrlKey, input_frames::kCtrl},
      {Kind::KeyDown, kA, input_frames::kCtrl},
      {Kind::KeyUp, kCtrlKey, 0},
      {Kind::KeyUp, kA, 0},
      {Kind::KeyDown, kX, 0},
      {Kind::Text, 0, 0},
      {Kind::KeyUp, kX, 0},
  };
  // Every way of cutting the events into batches that reach the window one after another.
  for (unsigned cuts = 0; cuts < (1u << (events.size() - 1)); ++cuts) {
    std::vector<std::vector<Event>> batches(1);
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (i > 0 && (cuts & (1u << (i - 1))) != 0) batches.emplace_back();
      batches.back().push_back(events[i]);
    }
    const std::vector<Seen> frames = frames_for(batches);
    std::size_t click = 0;
    std::size_t ctrl_a = frames.size();
    std::size_t text = frames.size();
    for (std::size_t f = 0; f < frames.size(); ++f) {
      if (frames[f].clicked) click = f;
      if (ctrl_a == frames.size() && frames[f].down.contains(kA) && frames[f].modifiers == input_frames::kCtrl) ctrl_a = f;
      if (frames[f].text) text = f;
    }
    SCOPED_TRACE("batch cuts " + std::to_string(cuts));
    ASSERT_LT(ctrl_a, frames.size()) << "A is never seen down with Ctrl";
    ASSERT_LT(text, frames.size()) << "x is never typed";
    EXPECT_GT(ctrl_a, click) << "Ctrl+A reaches the field in the frame that makes it active";
    EXPECT_GT(text, ctrl_a) << "x is typed before the whole text is selected";
    EXPECT_EQ(frames[text].modifiers & input_frames::kCtrl, 0) << "x is typed with Ctrl held";
  }
}

}  // namespace
