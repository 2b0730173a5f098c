"""Seeded backgrounds of both screens, computable for any rectangle of the frame.

Each pixel is a closed formula of its frame position, so a region patch drawn for a training crop
equals the same rectangle of a full frame.
"""

from functools import lru_cache

import numpy as np
from PIL import Image

from . import style
from .layout import FRAME_H, FRAME_W

FULL = (0, 0, FRAME_W, FRAME_H)


def _grid(box):
    left, top, right, bottom = box
    yy = np.arange(top, bottom, dtype=np.float32)[:, None]
    xx = np.arange(left, right, dtype=np.float32)[None, :]
    return xx, yy


def _gradient(top_colour, bottom_colour, yy):
    t = (yy / np.float32(FRAME_H - 1))[..., None]
    return np.asarray(top_colour, np.float32) * (1 - t) + np.asarray(bottom_colour, np.float32) * t


def _to_image(pixels, box):
    left, top, right, bottom = box
    pixels = np.broadcast_to(pixels, (bottom - top, right - left, 3))
    # Truncating after the clip rounds halves up, as every value is non-negative by then.
    return Image.fromarray(np.clip(pixels + np.float32(0.5), 0, 255).astype(np.uint8))


def _shifted(colour, rng, spread):
    return tuple(np.clip(np.asarray(colour) + rng.integers(-spread, spread + 1, 3), 0, 255).tolist())


# --- team preview --------------------------------------------------------------------------------

@lru_cache(maxsize=4096)
def _preview_params(seed):
    rng = np.random.default_rng(seed)
    tint = rng.integers(-8, 9, 3)
    top = np.clip(np.asarray(style.PREVIEW_BG_TOP) + tint, 0, 255)
    bottom = np.clip(np.asarray(style.PREVIEW_BG_BOTTOM) + tint, 0, 255)
    period = float(rng.uniform(90, 160))
    return tuple(top.tolist()), tuple(bottom.tolist()), period, float(rng.uniform(0, period))


def preview_patch(seed, box):
    top, bottom, period, phase = _preview_params(seed)
    xx, yy = _grid(box)
    stripes = (((xx + yy + phase) % period) < period / 2) * np.float32(6.0)
    return _to_image(_gradient(top, bottom, yy) + stripes[..., None], box)


@lru_cache(maxsize=8)
def preview(seed):
    return preview_patch(seed, FULL)


# --- battle arena --------------------------------------------------------------------------------

@lru_cache(maxsize=4096)
def _arena_params(seed):
    rng = np.random.default_rng(seed + 7919)
    sky = (_shifted((64, 96, 132), rng, 14), _shifted((128, 146, 160), rng, 12))
    ground = (_shifted((104, 118, 96), rng, 12), _shifted((70, 84, 66), rng, 10))
    horizon = float(rng.integers(470, 560))
    blobs = tuple((float(rng.uniform(0, FRAME_W)), float(rng.uniform(0, FRAME_H)),
                   float(rng.uniform(60, 240)), float(rng.uniform(-14, 14)))
                  for _ in range(int(rng.integers(6, 12))))
    return sky, ground, horizon, blobs


def arena_patch(seed, box):
    """A soft, low-contrast arena: sky, horizon and ground with blurred light and shade."""
    sky, ground, horizon, blobs = _arena_params(seed)
    xx, yy = _grid(box)
    blend = np.clip((yy - horizon) / 40.0, 0.0, 1.0)[..., None]
    pixels = _gradient(*sky, yy) * (1 - blend) + _gradient(*ground, yy) * blend
    shade = np.zeros((yy.shape[0], xx.shape[1]), np.float32)
    for cx, cy, r, amp in blobs:
        k = np.float32(-1.0 / (2 * r * r))
        shade += np.outer(np.float32(amp) * np.exp(k * (yy[:, 0] - np.float32(cy)) ** 2),
                          np.exp(k * (xx[0] - np.float32(cx)) ** 2))
    return _to_image(pixels + shade[..., None], box)


@lru_cache(maxsize=8)
def arena(seed):
    return arena_patch(seed, FULL)
