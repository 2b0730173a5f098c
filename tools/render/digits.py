"""White italic hit-point digits.

Every glyph is drawn to the width the logger's digit reader expects for its height (0.9 of the
height for digits, 0.53 for "1", 0.33 for "/", 0.667 for "%"), and glyphs stand at least two
blank columns apart, so each one reaches the reader as a column group of its own.
"""

import math
from functools import lru_cache

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from . import fonts, style
from .reference import expected_width

_RENDER_SIZE = 200
_EMBOLDEN = 13


@lru_cache(maxsize=None)
def _master(ch):
    """The glyph at a large size, slanted, cropped to its ink; 8-bit alpha."""
    f = fonts.font(fonts.DIGIT_FACE, _RENDER_SIZE)
    left, top, right, bottom = f.getbbox(ch)
    w, h = right - left + 40, bottom - top + 40
    im = Image.new("L", (w, h), 0)
    ImageDraw.Draw(im).text((20 - left, 20 - top), ch, font=f, fill=255)
    # Heavier strokes than the face's bold: the game's numbers are chunky, and thin rows would
    # fall out of the reader's text band.
    im = im.filter(ImageFilter.MaxFilter(_EMBOLDEN))
    slant = style.ITALIC_SLANT
    sw = w + int(math.ceil(slant * h))
    im = im.transform((sw, h), Image.AFFINE, (1, slant, -slant * h, 0, 1, 0), Image.BICUBIC)
    return im.crop(im.point(lambda v: 255 if v > 96 else 0).getbbox())


@lru_cache(maxsize=None)
def glyph_alpha(ch, height):
    """Coverage in 0..1 of one glyph scaled to the reader's expected width and `height` rows."""
    width = expected_width(ch, height)
    im = _master(ch).resize((width, height), Image.BOX)
    return np.asarray(im, np.float32) / 255.0


def gap(height):
    return 2 if height < 20 else 3


@lru_cache(maxsize=4096)
def text_alpha(text, height):
    """Coverage of a whole number text such as "123/" or "87%"; read-only array."""
    glyphs = [glyph_alpha(ch, height) for ch in text]
    g = gap(height)
    width = sum(a.shape[1] for a in glyphs) + g * max(0, len(glyphs) - 1)
    out = np.zeros((height, max(width, 0)), np.float32)
    x = 0
    for a in glyphs:
        out[:, x:x + a.shape[1]] = a
        x += a.shape[1] + g
    out.setflags(write=False)
    return out


def text_width(text, height):
    return text_alpha(text, height).shape[1]


def paint(canvas, text, x, y, height, colour=style.WHITE):
    """Blend the digits into an RGB uint8 array with their top-left ink corner at (x, y)."""
    a = text_alpha(text, height)
    h, w = a.shape
    region = canvas[y:y + h, x:x + w].astype(np.float32)
    a3 = a[:h, :region.shape[1], None]
    blended = region * (1.0 - a3) + np.asarray(colour, np.float32) * a3
    canvas[y:y + h, x:x + w] = np.floor(blended + 0.5).astype(np.uint8)
