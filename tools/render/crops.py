"""Training crops: one text line as the logger's text recogniser cuts it out of a region.

Only the region's rectangle is drawn (the same drawing code as a full frame, so the pixels agree),
then the line is found and cut with the recogniser's own margins.
"""

import numpy as np
from PIL import Image

from . import battle, fonts, preview, reference, style
from .layout import REGIONS

KINDS = ("message", "banner", "name", "top", "bottom_left")

_NAME_REGIONS = {
    ("single", "opp", 1): "싱글상대이름", ("single", "my", 1): "싱글내이름",
    ("double", "opp", 1): "상대1이름", ("double", "opp", 2): "상대2이름",
    ("double", "my", 1): "내1이름", ("double", "my", 2): "내2이름",
}
_PARTY = ("0001.png",) * 6   # the crops of the preview texts never show a sprite


def region_for(kind, format="single", side="opp", slot=1):
    if kind == "message":
        return REGIONS["배틀메시지"]
    if kind == "banner":
        return REGIONS["내발동" if side == "my" else "상대발동"]
    if kind == "name":
        return REGIONS[_NAME_REGIONS[(format, side, slot)]]
    if kind == "top":
        return REGIONS["화면상단"]
    if kind == "bottom_left":
        return REGIONS["화면좌하단"]
    raise ValueError(f"kind must be one of {KINDS}, got {kind!r}")


def _screen(kind, text, face, seed, format, side, slot):
    if kind in ("top", "bottom_left"):
        kw = {"top_text": text} if kind == "top" else {"status_text": text}
        return preview.PreviewScreen(_PARTY, _PARTY, face=face, seed=seed, **kw)
    screen = battle.BattleScreen(format=format, face=face, seed=seed)
    if kind == "message":
        screen.message = battle.Message(text)
    elif kind == "banner":
        screen.banners = {side: battle.Banner(text)}
    else:
        slots = [None] * (1 if format == "single" else 2)
        slots[slot - 1] = battle.MyPlate(text, 100, 100) if side == "my" else battle.OppPlate(text, 100)
        if side == "my":
            screen.my = slots
        else:
            screen.opp = slots
    return screen


def text_region(kind, text, face=fonts.DEFAULT_FACE, seed=0, format="single", side="opp", slot=1,
                vary=True):
    """The whole region crop (RGB uint8 array) showing `text` in the element of `kind`.

    kind: "message" (the message box, one line), "banner" (a one-line activation banner of
    `side`), "name" (the name on the plate of `side` and `slot` in a `format` battle), "top"
    (the team preview's mode and format text) or "bottom_left" (its status text). The seed picks
    the background and, with `vary`, a slightly different text colour, size and position.
    """
    region = region_for(kind, format, side, slot)
    screen = _screen(kind, text, face, seed, format, side, slot)
    module = preview if isinstance(screen, preview.PreviewScreen) else battle
    look = style.Look.from_seed(seed) if vary else None
    return np.asarray(module.render(screen, region.box, look))


def _element_box(kind, region, format, side, slot):
    """The rectangle of the element's own plate inside the region, in region coordinates."""
    if kind == "message":
        box = battle.MESSAGE_BOX
    elif kind == "banner":
        x = battle.BANNER_X[side]
        box = (x, battle.BANNER_Y, x + battle.BANNER_W, battle.BANNER_Y + battle.BANNER_H)
    elif kind == "name":
        plates = battle.MY_PLATES if side == "my" else battle.OPP_PLATES
        box = plates[format][slot - 1].box
    else:
        box = preview.TOP_PLATE if kind == "top" else preview.STATUS_PLATE
    left, top = max(box[0], region.x), max(box[1], region.y)
    right, bottom = min(box[2], region.x + region.w), min(box[3], region.y + region.h)
    return (left - region.x, top - region.y, right - region.x, bottom - region.y)


def text_line(kind, text, face=fonts.DEFAULT_FACE, seed=0, format="single", side="opp", slot=1,
              vary=True):
    """One text line crop (RGB uint8 array) as the recogniser reads it, or None for a text with
    no visible ink. Names are first scaled up three times with Lanczos, as the hit-point reader
    does.

    The line is looked for in the whole region as the recogniser does; a short text that holds
    too few bright pixels for that (such as a two-syllable one-line banner in its 340x400
    region) is looked for within the element's own plate instead.
    """
    crop = text_region(kind, text, face, seed, format, side, slot, vary)
    scale = 3 if kind == "name" else 1
    if scale != 1:
        h, w = crop.shape[:2]
        crop = np.asarray(Image.fromarray(crop).resize((w * scale, h * scale), Image.LANCZOS))
    lines = reference.cut_lines(crop)
    if not lines:
        left, top, right, bottom = (v * scale for v in
                                    _element_box(kind, region_for(kind, format, side, slot),
                                                 format, side, slot))
        lines = reference.cut_lines(crop[top:bottom, left:right])
    return lines[0] if lines else None
