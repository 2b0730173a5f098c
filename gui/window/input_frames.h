// Spreads input events that arrive together over frames so that ImGui sees each one. ImGui 1.86
// reads the keyboard as a state once per frame (the keys down, the modifiers held), so:
// - the release of a key that went down in this frame waits for the next frame;
// - once a key went down in this frame, a change of the modifiers waits too, so that the press is
//   seen with the modifiers it was made with (a quick Ctrl+A releases Ctrl before A);
// - a key or text that follows a click waits: a text field the click makes active ignores keys in
//   the frame it becomes active.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

namespace input_frames {

enum Modifier : std::uint8_t { kShift = 1, kCtrl = 2, kAlt = 4, kSuper = 8 };

struct Event {
  enum class Kind { KeyDown, KeyUp, Text, MouseDown, Other };
  Kind kind = Kind::Other;
  int key = 0;                  // scancode of a key event
  std::uint8_t modifiers = 0;   // Modifier bits held with a key event
};

class Frame {
 public:
  // A new frame: nothing handed over yet.
  void start();
  // True when the event must wait for the next frame.
  bool must_wait(const Event& event) const;
  // The event was handed to ImGui in this frame.
  void hand_over(const Event& event);

 private:
  std::set<int> pressed_;                    // keys that went down in this frame
  std::optional<std::uint8_t> press_modifiers_;  // the modifiers those keys went down with
  bool clicked_ = false;                     // a mouse button went down in this frame
};

}  // namespace input_frames
