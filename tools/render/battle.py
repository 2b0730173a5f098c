"""The battle screen: scene, name plates with hit points, activation banners and the message box."""

from dataclasses import dataclass, field
from typing import Optional, Sequence

import numpy as np
from PIL import Image

from . import backgrounds, digits, fonts, sprites, style
from .canvas import Canvas, wrap
from .layout import BANNER_REGIONS


@dataclass
class MyPlate:
    """Own Pokémon in play: name, hit points as "current/" and maximum."""
    name: str
    current: int
    max: int
    status: Optional[str] = None
    sprite: Optional[str] = None      # drawn in the scene when given


@dataclass
class OppPlate:
    """Opponent Pokémon in play: name and remaining hit points in percent."""
    name: str
    percent: int
    status: Optional[str] = None
    sprite: Optional[str] = None


@dataclass
class Banner:
    """An activation banner: "{who}의" over `what`, or `what` alone when who is None.
    `progress` below 1 slides the plate in from the screen edge."""
    what: str
    who: Optional[str] = None
    progress: float = 1.0

    def lines(self):
        return [f"{self.who}의", self.what] if self.who else [self.what]


@dataclass
class Message:
    """A battle message; `shown` characters of it are printed (all when None)."""
    text: str
    shown: Optional[int] = None


@dataclass
class BattleScreen:
    format: str = "single"
    my: Sequence[Optional[MyPlate]] = ()       # slot 1 first; None leaves a slot empty
    opp: Sequence[Optional[OppPlate]] = ()
    message: Optional[Message] = None
    banners: dict = field(default_factory=dict)   # "my"/"opp" -> Banner
    face: str = fonts.DEFAULT_FACE
    seed: int = 0


# --- geometry of the plates ----------------------------------------------------------------------

@dataclass(frozen=True)
class PlateBox:
    box: tuple            # plate rectangle
    name_xy: tuple        # left end of the name's baseline
    bar: tuple            # hit-point bar rectangle
    digits_xy: tuple      # opponent: top-left of "NN%"; own: top-right end of "current/"
    status_xy: tuple      # top-left of the status label


OPP_PLATES = {
    "single": (PlateBox((1560, 34, 1880, 176), (1590, 82), (1590, 101, 1860, 110),
                        (1725, 128), (1590, 126)),),
    "double": (PlateBox((1095, 30, 1470, 186), (1118, 86), (1118, 106, 1450, 115),
                        (1252, 133), (1118, 132)),
               PlateBox((1480, 30, 1860, 186), (1503, 86), (1503, 106, 1840, 115),
                        (1632, 133), (1503, 132))),
}
MY_PLATES = {
    "single": (PlateBox((130, 925, 560, 1072), (160, 968), (160, 987, 540, 996),
                        (349, 1016), (424, 1014)),),
    "double": (PlateBox((130, 925, 510, 1075), (152, 980), (152, 1003, 492, 1011),
                        (343, 1018), (432, 1022)),
               PlateBox((520, 925, 900, 1075), (542, 980), (542, 1003, 882, 1011),
                        (743, 1018), (822, 1022))),
}
MAX_GAP = 4   # columns between the "/" and the maximum, so each sits in its own region

MESSAGE_BOX = (250, 760, 1180, 930)
MESSAGE_LEFT, MESSAGE_WIDTH = 300, 830
MESSAGE_BASELINES = (826, 884)

BANNER_W, BANNER_H = 320, 108
BANNER_X = {"my": 150, "opp": 1460}
BANNER_Y = 470
BANNER_BASELINES = {1: (534,), 2: (512, 560)}


# --- scene ---------------------------------------------------------------------------------------

SCENE_SPOTS = {
    ("single", "my"): ((700, 740, 300),),
    ("single", "opp"): ((1250, 470, 210),),
    ("double", "my"): ((660, 740, 250), (940, 740, 250)),
    ("double", "opp"): ((1130, 460, 180), (1330, 460, 180)),
}


def _draw_scene_sprites(canvas, screen):
    for side, plates in (("opp", screen.opp), ("my", screen.my)):
        for plate, (cx, bottom, height) in zip(plates, SCENE_SPOTS[(screen.format, side)]):
            if plate is None or plate.sprite is None:
                continue
            im = sprites.scene_sprite(plate.sprite, height)
            if side == "my":
                im = im.transpose(Image.FLIP_LEFT_RIGHT)
            canvas.paste(im, cx - im.width // 2, bottom - im.height)


# --- plates --------------------------------------------------------------------------------------

def _bar(canvas, box, fraction):
    left, top, right, bottom = box
    canvas.fill(box, style.HP_BAR_BACK, radius=4)
    fraction = min(max(fraction, 0.0), 1.0)
    colour = style.HP_GREEN if fraction > 0.5 else style.HP_YELLOW if fraction > 0.2 else style.HP_RED
    width = round((right - left) * fraction)
    if width > 0:
        canvas.fill((left, top, left + width, bottom), colour, radius=4)


def _status(canvas, xy, status, face):
    if not status:
        return
    x, y = xy
    canvas.fill((x, y, x + 64, y + 28), style.STATUS_COLOURS.get(status, (110, 110, 110)), radius=8)
    canvas.text((x + 32, y + 14), status, face, style.STATUS_SIZE, style.WHITE, anchor="mm")


def _name_size(fmt):
    return style.NAME_SIZE_SINGLE if fmt == "single" else style.NAME_SIZE_DOUBLE


def _draw_opp_plate(canvas, fmt, geo, plate, face):
    canvas.fill(geo.box, style.PLATE, radius=16, alpha=style.PLATE_ALPHA)
    canvas.text(geo.name_xy, plate.name, face, _name_size(fmt), style.TEXT)
    _bar(canvas, geo.bar, plate.percent / 100.0)
    _status(canvas, geo.status_xy, plate.status, face)
    _paint_digits(canvas, f"{plate.percent}%", *geo.digits_xy, style.HP_DIGITS[(fmt, "opp")])


def _draw_my_plate(canvas, fmt, geo, plate, face):
    canvas.fill(geo.box, style.PLATE, radius=16, alpha=style.PLATE_ALPHA)
    canvas.text(geo.name_xy, plate.name, face, _name_size(fmt), style.TEXT)
    _bar(canvas, geo.bar, plate.current / plate.max if plate.max else 0.0)
    _status(canvas, geo.status_xy, plate.status, face)
    right, top = geo.digits_xy
    big, small = style.HP_DIGITS[(fmt, "current")], style.HP_DIGITS[(fmt, "max")]
    current = f"{plate.current}/"
    _paint_digits(canvas, current, right - digits.text_width(current, big), top, big)
    _paint_digits(canvas, str(plate.max), right + 1 + MAX_GAP, top + big - small, small)


def _paint_digits(canvas, text, x, y, height):
    """Digits go through numpy; only the small patch under them is touched."""
    w = digits.text_width(text, height)
    lx, ly = canvas.at(x, y)
    patch = np.array(canvas.image.crop((lx, ly, lx + w, ly + height)))
    digits.paint(patch, text, 0, 0, height)
    canvas.image.paste(Image.fromarray(patch), (lx, ly))


# --- banners and messages ------------------------------------------------------------------------

def _draw_banner(canvas, side, banner, face):
    slide = (1.0 - min(max(banner.progress, 0.0), 1.0)) * (BANNER_W + 150)
    x = BANNER_X[side] + round(-slide if side == "my" else slide)
    box = (x, BANNER_Y, x + BANNER_W, BANNER_Y + BANNER_H)
    canvas.fill(box, style.BANNER_MY if side == "my" else style.BANNER_OPP, radius=18,
                alpha=style.BANNER_ALPHA)
    lines = banner.lines()
    for text, baseline in zip(lines, BANNER_BASELINES[len(lines)]):
        canvas.text((x + BANNER_W // 2, baseline), text, face, style.BANNER_SIZE, style.TEXT,
                    anchor="ms")


def message_lines(text, face=fonts.DEFAULT_FACE):
    """The message laid out as the box shows it: at most two lines, wrapped at spaces."""
    lines = wrap(text, face, style.MESSAGE_SIZE, MESSAGE_WIDTH)
    if len(lines) > len(MESSAGE_BASELINES):
        raise ValueError(f"message does not fit two lines of the box: {text!r}")
    return lines


def _draw_message(canvas, message, face):
    canvas.fill(MESSAGE_BOX, style.MESSAGE_BOX, radius=20, alpha=style.MESSAGE_BOX_ALPHA)
    left, top, right, bottom = MESSAGE_BOX
    canvas.draw.rounded_rectangle([*canvas.at(left, top), *canvas.at(right - 1, bottom - 1)],
                                  radius=20, outline=style.MESSAGE_BOX_EDGE, width=2)
    remaining = len(message.text) if message.shown is None else max(0, message.shown)
    for line, baseline in zip(message_lines(message.text, face), MESSAGE_BASELINES):
        # Wrapping follows the whole text, so lines do not reflow while characters appear.
        visible = line[:remaining]
        remaining -= len(line) + 1
        if visible:
            canvas.text((MESSAGE_LEFT, baseline), visible, face, style.MESSAGE_SIZE, style.TEXT)
        if remaining <= 0:
            break


# --- the frame -----------------------------------------------------------------------------------

def validate(screen):
    slots = 1 if screen.format == "single" else 2
    if screen.format not in ("single", "double"):
        raise ValueError(f"format must be single or double, got {screen.format!r}")
    if len(screen.my) > slots or len(screen.opp) > slots:
        raise ValueError(f"a {screen.format} battle shows at most {slots} plate(s) per side")
    for plate in screen.my:
        if plate is not None and not 0 <= plate.current <= plate.max:
            raise ValueError(f"own hit points {plate.current}/{plate.max} out of range")
    for plate in screen.opp:
        if plate is not None and not 0 <= plate.percent <= 100:
            raise ValueError(f"opponent percent {plate.percent} out of range")
    for side in screen.banners:
        if side not in BANNER_REGIONS:
            raise ValueError(f"banner side must be my or opp, got {side!r}")


def draw(canvas, screen):
    validate(screen)
    _draw_scene_sprites(canvas, screen)
    for geo, plate in zip(OPP_PLATES[screen.format], screen.opp):
        if plate is not None:
            _draw_opp_plate(canvas, screen.format, geo, plate, screen.face)
    for geo, plate in zip(MY_PLATES[screen.format], screen.my):
        if plate is not None:
            _draw_my_plate(canvas, screen.format, geo, plate, screen.face)
    for side in ("my", "opp"):
        if side in screen.banners and screen.banners[side] is not None:
            _draw_banner(canvas, side, screen.banners[side], screen.face)
    if screen.message is not None:
        _draw_message(canvas, screen.message, screen.face)


def render(screen, box=None, look=None):
    """The battle frame as a PIL RGB image: the whole 1920x1080 frame, or only the rectangle
    `box` (left, top, right, bottom) of it."""
    canvas = Canvas(backgrounds.arena(screen.seed).copy(), look=look) if box is None else \
        Canvas(backgrounds.arena_patch(screen.seed, box), box[:2], look)
    draw(canvas, screen)
    return canvas.image
