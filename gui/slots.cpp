/*
 * Both helpers work inside the slot's lock; swapping with an empty local leaves the preview slot
 * empty for the next picture.
 */
#include "slots.h"

std::optional<RgbBitmap> take_preview_image(PreviewSlot& slot) {
  std::optional<RgbBitmap> taken;
  slot.with([&](std::optional<RgbBitmap>& picture) { taken.swap(picture); });
  return taken;
}

void set_repaint_context(RepaintSlot& slot, const RepaintHandle& handle) {
  slot.with([&](std::optional<RepaintHandle>& stored) {
    if (!stored) stored = handle;
  });
}
