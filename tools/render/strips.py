"""The three template strips built into the logger, cut from the same drawing code as the screens.

- hp_digits.png: 360x48 gray, twelve 30x48 cells for "0123456789/%", white glyphs on black;
- order_digits.png: 300x114 RGB, pick cards 1..4 then the unpicked order cell;
- type_icons.png: 874x46 RGB, the 18 type icon places then the empty one.
"""

from pathlib import Path

import numpy as np
from PIL import Image

from . import digits, reference, style
from .layout import HP_CELL_H, HP_CELL_W, HP_GLYPHS, ICON, ORDER_H, ORDER_W, TYPE_ICON_NAMES
from .preview import icon_tile, order_tile

STRIP_FILES = ("hp_digits.png", "order_digits.png", "type_icons.png")

# The hit-point cells are cut at this glyph height; the reader rescales every glyph to 30x48, so
# one height serves all the sizes the plates use.
HP_TEMPLATE_HEIGHT = 28


def hp_glyph_cell(ch, height=HP_TEMPLATE_HEIGHT):
    """What the digit reader sees of `ch` standing between two eights, rescaled to 30x48.

    The neighbours fix the text band the way a real number does, so a slash or percent sign is
    cut to the digits' height as it is on screen.
    """
    pad = 8
    text = f"8{ch}8"
    crop = np.zeros((height + 2 * pad, digits.text_width(text, height) + 2 * pad, 3), np.uint8)
    crop[:] = style.PLATE
    digits.paint(crop, text, pad, pad, height)
    mask = reference.white_mask(crop)
    top, bottom = reference.text_band(mask)
    groups = reference.column_groups(mask, top, bottom)
    if len(groups) != 3:
        raise RuntimeError(f"glyph {ch!r} did not stand apart from its neighbours: {groups}")
    first, last = groups[1]
    return reference.lanczos3_resize(mask[top:bottom + 1, first:last + 1], HP_CELL_W, HP_CELL_H)


def hp_digits():
    return Image.fromarray(np.hstack([hp_glyph_cell(ch) for ch in HP_GLYPHS]), "L")


def order_digits():
    strip = Image.new("RGB", (ORDER_W * 5, ORDER_H))
    for k, order in enumerate((1, 2, 3, 4, None)):
        strip.paste(order_tile(order), (k * ORDER_W, 0))
    return strip


def type_icons():
    strip = Image.new("RGB", (ICON * len(TYPE_ICON_NAMES), ICON))
    for k, name in enumerate(TYPE_ICON_NAMES):
        strip.paste(icon_tile(name), (k * ICON, 0))
    return strip


def build():
    return {"hp_digits.png": hp_digits(), "order_digits.png": order_digits(),
            "type_icons.png": type_icons()}


def write(out_dir):
    """Write the three PNG files; the same code gives the same bytes every time."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    paths = []
    for name, image in build().items():
        path = out_dir / name
        image.save(path, format="PNG", optimize=True)
        paths.append(path)
    return paths


def cells(strip, cell_w):
    """Cut a strip image (numpy array) into its cells, left to right."""
    return [strip[:, x:x + cell_w] for x in range(0, strip.shape[1], cell_w)]
