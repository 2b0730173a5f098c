"""Training crops made on the fly: one sprite place with its surroundings (the panel row, the rows
between panels, the pick card on the left, the icon wells on the right) in a random look, passed
through a random capture path and cut at the sprite place, moved by the picture's jitter.

A batch is a pure function of its number, so training that resumes at a step sees the same crops.
Also yields panels without a sprite (the class EMPTY) and, more often than others, the sprites
whose few pixels let a panel alone pass for them.
"""

import numpy as np
from PIL import Image

from tools.embedder import common, looks
from tools.render import preview, style
from tools.render.canvas import rounded_mask
from tools.render.layout import ORDER_W, SPRITE_H, SPRITE_W, TYPE_ICON_NAMES

TRAIN_STREAM = 11      # the measurement sets use streams 2 and 20-23, the checks during training 12
CHECK_STREAM = 12
PATCH_W, PATCH_H = 246, 150   # divisible by 3 (the 720p path) and even (yuv420p)
EMPTY_SHARE = 0.04
HARD_SHARE = 0.12
OWN_LOOK_SHARE = 0.25
# Sprites that plain panels of other colours pass for (the answers the first model gave most often
# for crops of other sprites, and for panels without a sprite).
HARD_SPRITES = ("0059_01.png", "0465.png", "0214.png", "0479_03.png", "0479_04.png", "0479_05.png",
                "0995.png", "0080.png", "0003.png", "0094.png", "0354.png")


def empty_class():
    return len(common.names())


def _label(rng):
    names = common.names()
    r = rng.random()
    if r < EMPTY_SHARE:
        return empty_class()
    hard = [n for n in HARD_SPRITES if n in names]
    if r < EMPTY_SHARE + HARD_SHARE and hard:
        return names.index(hard[int(rng.integers(0, len(hard)))])
    return int(rng.integers(0, len(names)))


def _look(rng):
    """(panel, sprite look, capture) of one crop."""
    if rng.random() < OWN_LOOK_SHARE:
        panel = looks.renderer_panel(str(rng.choice(["sel", "unsel", "opp"])))
        realism = common.random_realism(rng)
        cap = looks.Capture(jitter=tuple(int(v) for v in rng.integers(-realism.jitter, realism.jitter + 1, 2)),
                            blur=realism.blur, offset=float(rng.uniform(-realism.brightness, realism.brightness)))
        if realism.jpeg_quality:
            cap.codec, cap.quality = "jpeg", realism.jpeg_quality
        return panel, looks.SpriteLook(), cap
    kind = str(rng.choice(["random", "gradient", "bright"], p=[0.5, 0.3, 0.2]))
    luma_range = (160, 256) if kind == "bright" else (0, 256)
    panel = looks.random_panel(rng, luma_range, 1.0 if kind == "gradient" else 0.15)
    if rng.random() < 0.35:
        panel = looks.random_highlight(rng, panel, luma_range)
    sprite = looks.random_sprite_look(rng, fit_share=0.25)
    if sprite.filter != "fit":   # a coarse grid of scales
        sprite = looks.SpriteLook(sprite.filter, round(sprite.scale * 40) / 40, sprite.premultiplied, sprite.dx, sprite.dy)
    cap = looks.random_capture(rng, jpeg_range=(30, 96), h264_share=0.25, upscale_share=0.25)
    return panel, sprite, cap


def _patch(rng, label, panel, sprite):
    """uint8 (PATCH_H, PATCH_W, 3) and the sprite place's top-left corner in it."""
    ox, oy = int(rng.integers(60, 67)), int(rng.integers(14, 22))
    if rng.random() < 0.5:
        top = tuple(int(v) for v in np.clip(np.asarray(style.PREVIEW_BG_TOP) + rng.integers(-10, 11, 3), 0, 255))
        column = (top, tuple(int(v) for v in np.asarray(top) // 2))
    else:
        column = (looks.random_colour(rng), looks.random_colour(rng))
    t = np.linspace(0, 1, PATCH_H, dtype=np.float32)[:, None, None]
    pixels = np.asarray(column[0], np.float32) * (1 - t) + np.asarray(column[1], np.float32) * t
    pixels = np.broadcast_to(pixels, (PATCH_H, PATCH_W, 3)).copy()
    # The panel runs far to the left (own side) or starts 10 px left of the sprite (opponent side).
    left = 0 if rng.random() < 0.5 else ox - 10
    width = PATCH_W - left
    tile = looks.panel_pixels(panel, width)
    mask = np.asarray(rounded_mask(width + 40, SPRITE_H, panel.radius), np.float32)[:, :width, None] / 255
    for row in (oy - 128, oy, oy + 128):   # the row and its neighbours above and below
        top, bottom = max(row, 0), min(row + SPRITE_H, PATCH_H)
        if top >= bottom:
            continue
        area = pixels[top:bottom, left:]
        part = slice(top - row, bottom - row)
        pixels[top:bottom, left:] = tile[part] * mask[part] + area * (1 - mask[part])
    image = Image.fromarray(looks._to_uint8(pixels))
    if left == 0 and rng.random() < 0.3:   # a pick card left of an own sprite
        x = ox - ORDER_W
        cell = np.asarray(image)[oy:oy + SPRITE_H, x:x + ORDER_W]
        image.paste(Image.fromarray(looks._order_card(int(rng.integers(1, 5)), cell)), (x, oy))
    icon_x = ox + (133 if left == 0 else 135)
    for k in range(2):
        icon = preview.icon_tile(TYPE_ICON_NAMES[int(rng.integers(0, len(TYPE_ICON_NAMES)))])
        image.paste(icon, (icon_x + 51 * k, oy + 10))
    if label != empty_class():
        looks.paste_sprite(image, common.names()[label], sprite, ox, oy)
    return np.asarray(image), (ox, oy)


def batch(number, size, stream=TRAIN_STREAM):
    """Crops (size, 114, 128, 3) uint8 and labels (size,) int64 of batch `number`."""
    rng = np.random.default_rng([stream, number])
    crops = np.empty((size, SPRITE_H, SPRITE_W, 3), np.uint8)
    labels = np.empty(size, np.int64)
    pending = []   # (index, pixels before compression, corner, capture) waiting for one H.264 run
    crf = int(rng.integers(20, 35))
    for i in range(size):
        label = _label(rng)
        panel, sprite, cap = _look(rng)
        patch, corner = _patch(rng, label, panel, sprite)
        labels[i] = label
        jitter, cap.jitter = cap.jitter, (0, 0)
        corner = (corner[0] - jitter[0], corner[1] - jitter[1])
        if cap.codec == "h264":
            pending.append((i, looks.capture(patch, cap, compress=False), corner))
        else:
            crops[i] = _cut(looks.capture(patch, cap), corner)
    if pending:
        coded = looks.h264_frames([p for _, p, _ in pending], crf)
        for (i, _, corner), pixels in zip(pending, coded):
            crops[i] = _cut(pixels, corner)
    return crops, labels


def _cut(pixels, corner):
    x, y = corner
    return pixels[y:y + SPRITE_H, x:x + SPRITE_W]
