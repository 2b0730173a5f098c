// The small shared slots of a recognition run: the window's preview picture, its repaint handle
// and the newest capture frame. Each is a lock over an optional value, held only for a move, a
// copy or one call, never two at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "image.h"
#include "video_reader.h"

// A lock over an optional value, with a mark that is set when a thread fails (an exception leaves
// it) while holding the lock. A marked slot is never touched again.
template <typename T>
class GuardedSlot {
 public:
  // Runs `use` on the content under the lock; false, without running it, once the slot is marked.
  template <typename Use>
  bool with(Use&& use) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      std::forward<Use>(use)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
  bool poisoned_ = false;
};

// Asks the window for a repaint; safe to call from any thread.
using RepaintHandle = std::function<void()>;

using PreviewSlot = GuardedSlot<RgbBitmap>;
using FrameSlot = GuardedSlot<VideoFrame>;
using RepaintSlot = GuardedSlot<RepaintHandle>;

// The newest preview picture, moved out; nothing when the slot is empty or marked.
std::optional<RgbBitmap> take_preview_image(PreviewSlot& slot);
// Stores the window's repaint handle once; a stored handle is never replaced.
void set_repaint_context(RepaintSlot& slot, const RepaintHandle& handle);
