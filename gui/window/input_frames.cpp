/*
 * Keeps a per-frame record of presses and clicks; the caller asks must_wait before hand_over for
 * each event, and offers a refused one again once start has wiped the record.
 */
#include "input_frames.h"

namespace input_frames {

void Frame::start() {
  pressed_.clear();
  press_modifiers_.reset();
  clicked_ = false;
}

bool Frame::must_wait(const Event& event) const {
  const bool typing = event.kind == Event::Kind::KeyDown || event.kind == Event::Kind::Text;
  if (clicked_ && typing) return true;
  // Text is left out because it carries no modifiers to compare.
  const bool key = event.kind == Event::Kind::KeyDown || event.kind == Event::Kind::KeyUp;
  if (key && press_modifiers_ && event.modifiers != *press_modifiers_) return true;
  return event.kind == Event::Kind::KeyUp && pressed_.contains(event.key);
}

void Frame::hand_over(const Event& event) {
  if (event.kind == Event::Kind::KeyDown) {
    pressed_.insert(event.key);
    press_modifiers_ = event.modifiers;
  }
  if (event.kind == Event::Kind::MouseDown) clicked_ = true;
}

}  // namespace input_frames
