"""A PIL image that stands for a rectangle of the 1920x1080 frame.

Every element draws in frame coordinates, so the same code paints a whole frame or only the patch
of one region (for fast training crops) and both agree pixel for pixel.
"""

from functools import lru_cache

import numpy as np
from PIL import Image, ImageDraw

from . import fonts, style


class Canvas:
    def __init__(self, image, origin=(0, 0), look=None):
        self.image = image
        self.ox, self.oy = origin
        self.look = look or style.Look()
        self.draw = ImageDraw.Draw(image)

    def at(self, x, y):
        return (x - self.ox, y - self.oy)

    def paste(self, tile, x, y, mask=None):
        """Paste an RGB(A) tile with its top-left corner at frame point (x, y)."""
        if tile.mode == "RGBA" and mask is None:
            mask = tile
        self.image.paste(tile, self.at(x, y), mask)

    def fill(self, box, colour, radius=0, alpha=1.0):
        """A flat (rounded) rectangle, optionally see-through."""
        left, top, right, bottom = box
        mask = rounded_mask(right - left, bottom - top, radius, round(alpha * 255))
        self.image.paste(colour, self.at(left, top) + self.at(right, bottom), mask)

    def text(self, xy, text, face, size, fill, anchor="ls", **kw):
        if fill == style.TEXT:   # the main texts follow the canvas's look
            look = self.look
            xy, size, fill = (xy[0] + look.dx, xy[1] + look.dy), size + look.size_delta, look.text
        self.draw.text(self.at(*xy), text, font=fonts.font(face, size), fill=fill,
                       anchor=anchor, **kw)


@lru_cache(maxsize=256)
def rounded_mask(w, h, radius, value=255):
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, w - 1, h - 1), radius=radius, fill=value)
    return mask


@lru_cache(maxsize=64)
def vertical_gradient(w, h, top, bottom):
    t = np.linspace(0.0, 1.0, h, dtype=np.float32)[:, None, None]
    rows = np.asarray(top, np.float32) * (1 - t) + np.asarray(bottom, np.float32) * t
    return Image.fromarray(np.broadcast_to(np.floor(rows + 0.5), (h, w, 3)).astype(np.uint8))


def wrap(text, face, size, width):
    """Greedy word wrap at spaces so that every line fits `width` pixels."""
    font = fonts.font(face, size)
    lines, line = [], ""
    for word in text.split(" "):
        candidate = f"{line} {word}" if line else word
        if line and font.getlength(candidate) > width:
            lines.append(line)
            line = word
        else:
            line = candidate
    lines.append(line)
    return lines
