"""Team-preview looks beyond the renderer's own, for training crops and measurement frames.

The game's real slot panels, selected-slot highlight, sprite scaling and capture path are unknown to
us, so these vary all of them: panel colour and brightness over the whole range (flat, gradients,
bands; per frame and per slot), highlights of several forms, sprites scaled 1.5 to 2.0 times with
nearest or bilinear filtering (or fitted as the renderer does), small offsets, blur, JPEG, H.264 and
a 720p picture shown upscaled. Every choice comes from a numpy generator, so a seed gives the same
pixels. Sprites, type icons, pick cards and the rest of the frame come from tools/render.
"""

import subprocess
from dataclasses import dataclass, field, replace
from functools import lru_cache

import numpy as np
from PIL import Image, ImageFilter

from tools import render
from tools.render import preview, sprites, style
from tools.render.canvas import rounded_mask
from tools.render.layout import (MY_SPRITE_X, OPP_SPRITE_X, ORDER_H, ORDER_W, SLOT_YS, SPRITE_H,
                                 SPRITE_W, icon_points, order_corner)

MY_PANEL_X = preview.MY_PANEL_X
OPP_PANEL_X = preview.OPP_PANEL_X
GRADIENTS = ("vertical", "horizontal", "diagonal", "band")
HIGHLIGHTS = ("lighter", "recolour", "outline", "glow", "shine")


@dataclass(frozen=True)
class Panel:
    """One slot panel: a colour, or a gradient from `colour` to `end`, and highlight forms on top."""
    colour: tuple
    end: tuple = None                 # None: flat
    gradient: str = "vertical"        # how colour runs into end (see GRADIENTS)
    highlights: tuple = ()            # forms of HIGHLIGHTS applied in order
    accent: tuple = (255, 230, 90)    # colour of an outline, glow or shine
    width: int = 4                    # outline / glow width, shine band width / 10
    radius: int = style.SLOT_RADIUS


@dataclass(frozen=True)
class SpriteLook:
    """How the box sprite is scaled and placed in its 128x114 place."""
    filter: str = "fit"               # "fit" (as the renderer: Lanczos to fit), "nearest", "bilinear"
    scale: float = 0.0                # factor over the 68x56 box sprite (not for "fit")
    premultiplied: bool = True        # bilinear over premultiplied alpha, else dark fringes
    dx: int = 0
    dy: int = 0


@dataclass
class Capture:
    """The capture path of a frame, applied in this order."""
    jitter: tuple = (0, 0)            # the whole picture shifted by (dx, dy)
    upscaled_720p: str = ""           # "", or the filter ("bilinear", "bicubic") upscaling 720p to 1080p
    blur: float = 0.0
    gain: float = 1.0                 # levels: v * gain + offset
    offset: float = 0.0
    codec: str = ""                   # "", "jpeg", "h264"
    quality: int = 0                  # JPEG quality or H.264 CRF


@dataclass
class Look:
    """Everything a team-preview frame varies: the panels of each state, per-slot overrides, the
    sprite placement, the background of the panel columns and the capture path."""
    sel: Panel
    unsel: Panel
    opp: Panel
    slot_panels: dict = field(default_factory=dict)   # (side, slot) -> Panel overriding the state's
    sprite: SpriteLook = SpriteLook()
    column: tuple = None              # (top, bottom) colours behind the panels; None keeps the renderer's
    capture: Capture = field(default_factory=Capture)


RENDERER_PANELS = {"sel": style.MY_SLOT_SEL, "unsel": style.MY_SLOT_UNSEL, "opp": style.OPP_SLOT}


def renderer_panel(state):
    colour = RENDERER_PANELS[state]
    return Panel(colour, tuple(round(c * (1 - style.SLOT_SHADE)) for c in colour))


def renderer_look(capture=None):
    return Look(renderer_panel("sel"), renderer_panel("unsel"), renderer_panel("opp"),
                capture=capture or Capture())


# --- drawing -------------------------------------------------------------------------------------

def luma(colour):
    r, g, b = colour
    return 0.299 * r + 0.587 * g + 0.114 * b


def _blend(a, b, t):
    return np.asarray(a, np.float32) * (1 - t) + np.asarray(b, np.float32) * t


def panel_pixels(panel, width, height=SPRITE_H):
    """float32 (height, width, 3) pixels of a panel (without its rounded corners)."""
    yy = np.linspace(0, 1, height, dtype=np.float32)[:, None, None]
    xx = np.linspace(0, 1, width, dtype=np.float32)[None, :, None]
    if panel.end is None:
        pixels = np.broadcast_to(np.asarray(panel.colour, np.float32), (height, width, 3)).copy()
    else:
        t = {"vertical": yy + 0 * xx, "horizontal": xx + 0 * yy, "diagonal": (xx + yy) / 2,
             "band": ((yy > 0.35) & (yy < 0.7)) + 0 * xx}[panel.gradient]
        pixels = _blend(panel.colour, panel.end, t)
    for form in panel.highlights:
        pixels = _highlight(pixels, form, panel)
    return pixels


def _highlight(pixels, form, panel):
    h, w = pixels.shape[:2]
    accent = np.asarray(panel.accent, np.float32)
    if form == "lighter":
        return _blend(pixels, (255, 255, 255), 0.45)
    if form == "recolour":
        return _blend(pixels, accent, 0.8)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    edge = np.minimum(np.minimum(xx, w - 1 - xx), np.minimum(yy, h - 1 - yy))[..., None]
    if form == "outline":
        return np.where(edge < panel.width, accent, pixels)
    if form == "glow":
        t = np.clip(1 - edge / (3 * panel.width), 0, 1) ** 1.5
        return _blend(pixels, accent, t)
    if form == "shine":
        centre = w * 0.4
        t = np.clip(1 - np.abs(xx + 0.6 * yy - centre) / (panel.width * 5), 0, 1)[..., None] * 0.45
        return _blend(pixels, (255, 255, 255), t)
    raise ValueError(f"unknown highlight {form!r}")


def _to_uint8(pixels):
    return np.clip(np.asarray(pixels, np.float32) + 0.5, 0, 255).astype(np.uint8)


@lru_cache(maxsize=None)
def _box_sprite(file):
    return Image.open(sprites.DATA / "sprites" / file).convert("RGBA")


def sprite_image(file, look):
    """The sprite as RGBA at its shown size (a SpriteLook without offsets)."""
    if look.filter == "fit":
        return sprites.sprite_rgba(file)
    im = _box_sprite(file)
    size = (round(im.width * look.scale), round(im.height * look.scale))
    if look.filter == "nearest":
        return im.resize(size, Image.NEAREST)
    if look.premultiplied:
        return im.convert("RGBa").resize(size, Image.BILINEAR).convert("RGBA")
    return im.resize(size, Image.BILINEAR)


def paste_sprite(canvas, file, look, x, y):
    """Paste the sprite centred on the 128x114 place whose top-left corner is (x, y) of `canvas`
    (a PIL RGB image), moved by the look's offsets."""
    im = sprite_image(file, replace(look, dx=0, dy=0))
    left = x + (SPRITE_W - im.width) // 2 + look.dx
    top = y + (SPRITE_H - im.height) // 2 + look.dy
    canvas.paste(im, (left, top), im)


def _column_pixels(colours, box):
    left, top, right, bottom = box
    t = np.linspace(0, 1, bottom - top, dtype=np.float32)[:, None, None]
    return _blend(colours[0], colours[1], t) + np.zeros((1, right - left, 1), np.float32)


def panel_of(look, side, slot, selected):
    override = look.slot_panels.get((side, slot))
    if override is not None:
        return override
    return look.opp if side == "opp" else (look.sel if selected else look.unsel)


def _order_card(order, background):
    """A pick card drawn over a panel slice (uint8 114x60x3)."""
    card = np.asarray(preview.order_tile(order), np.float32)
    mask = np.zeros((ORDER_H, ORDER_W), np.float32)
    cw, ch = ORDER_W - 8, ORDER_H - 14
    mask[7:7 + ch, 4:4 + cw] = np.asarray(rounded_mask(cw, ch, 8), np.float32) / 255
    return _to_uint8(card * mask[..., None] + background.astype(np.float32) * (1 - mask[..., None]))


def render_frame(screen, look):
    """A whole 1920x1080 team-preview frame (PIL RGB) in the given look, before the capture path."""
    frame = preview.render(screen)
    orders = {slot: k for k, slot in enumerate(screen.picks, 1)}
    pixels = np.asarray(frame).copy()
    if look.column is not None:
        for left, right in (MY_PANEL_X, OPP_PANEL_X):
            box = (left - 12, SLOT_YS[0] - 14, right + 12, SLOT_YS[-1] + SPRITE_H + 14)
            pixels[box[1]:box[3], box[0]:box[2]] = _to_uint8(_column_pixels(look.column, box))
    for side in ("my", "opp"):
        left, right = MY_PANEL_X if side == "my" else OPP_PANEL_X
        for slot in range(1, 7):
            y = SLOT_YS[slot - 1]
            panel = panel_of(look, side, slot, slot in orders)
            tile = _to_uint8(panel_pixels(panel, right - left))
            mask = np.asarray(rounded_mask(right - left, SPRITE_H, panel.radius), np.float32)[..., None] / 255
            area = pixels[y:y + SPRITE_H, left:right].astype(np.float32)
            pixels[y:y + SPRITE_H, left:right] = _to_uint8(tile * mask + area * (1 - mask))
            if side == "my" and slot in orders:
                x0, y0 = order_corner(slot)
                pixels[y0:y0 + ORDER_H, x0:x0 + ORDER_W] = _order_card(
                    orders[slot], pixels[y0:y0 + ORDER_H, x0:x0 + ORDER_W])
    frame = Image.fromarray(pixels)
    for side, party, types in (("my", screen.my_party, screen.my_types), ("opp", screen.opp_party, screen.opp_types)):
        x = MY_SPRITE_X if side == "my" else OPP_SPRITE_X
        for slot in range(1, 7):
            file = party[slot - 1]
            paste_sprite(frame, file, look.sprite, x, SLOT_YS[slot - 1])
            shown = preview.slot_types(file, types[slot - 1] if types else None)
            for (ix, iy), type_name in zip(icon_points(side, slot), shown):
                frame.paste(preview.icon_tile(type_name), (ix, iy))
    return frame


def slot_tile(file, panel, sprite_look=SpriteLook(), width=SPRITE_W):
    """The 128x114 sprite place of one slot, artefact-free (for the database and checks)."""
    tile = Image.fromarray(_to_uint8(panel_pixels(panel, width)))
    if file is not None:
        paste_sprite(tile, file, sprite_look, 0, 0)
    return np.asarray(tile)


# --- the capture path ----------------------------------------------------------------------------

def shift(pixels, dx, dy):
    """Move the picture by (dx, dy), repeating the edge rows and columns."""
    if not dx and not dy:
        return pixels
    h, w = pixels.shape[:2]
    pad = max(abs(dx), abs(dy))
    padded = np.pad(pixels, ((pad, pad), (pad, pad), (0, 0)), mode="edge")
    return padded[pad - dy:pad - dy + h, pad - dx:pad - dx + w]


def h264_frames(frames, crf):
    """Pass equal-sized uint8 RGB frames through H.264 (yuv420p) and back, as one short video."""
    frames = np.ascontiguousarray(np.stack(frames))
    n, h, w, _ = frames.shape
    encode = ["ffmpeg", "-v", "error", "-threads", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
              "-s", f"{w}x{h}", "-r", "30", "-i", "-", "-c:v", "libx264", "-preset", "veryfast",
              "-crf", str(crf), "-pix_fmt", "yuv420p", "-x264-params", "threads=1", "-f", "h264", "-"]
    stream = subprocess.run(encode, input=frames.tobytes(), capture_output=True, check=True).stdout
    decode = ["ffmpeg", "-v", "error", "-threads", "1", "-f", "h264", "-i", "-", "-f", "rawvideo",
              "-pix_fmt", "rgb24", "-"]
    raw = subprocess.run(decode, input=stream, capture_output=True, check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(n, h, w, 3)


def jpeg(pixels, quality):
    import io
    buf = io.BytesIO()
    Image.fromarray(pixels).save(buf, format="JPEG", quality=int(quality))
    return np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("RGB"))


def through_720p(pixels, upscale_filter):
    """A picture made at 1280x720 (here: brought down to it) and shown upscaled 1.5 times."""
    h, w = pixels.shape[:2]
    small = Image.fromarray(pixels).resize((w * 2 // 3, h * 2 // 3), Image.BOX)
    method = Image.BICUBIC if upscale_filter == "bicubic" else Image.BILINEAR
    return np.asarray(small.resize((w, h), method))


def capture(pixels, cap, compress=True):
    """The capture path before compression (and with it unless compress is False; H.264 is left to
    the caller when compress is False, so several pictures can share one encoder run)."""
    pixels = shift(np.asarray(pixels), *cap.jitter)
    if cap.upscaled_720p:
        pixels = through_720p(pixels, cap.upscaled_720p)
    if cap.blur:
        pixels = np.asarray(Image.fromarray(pixels).filter(ImageFilter.GaussianBlur(cap.blur)))
    if cap.gain != 1.0 or cap.offset:
        pixels = _to_uint8(pixels.astype(np.float32) * cap.gain + cap.offset)
    if compress and cap.codec == "jpeg":
        pixels = jpeg(pixels, cap.quality)
    if compress and cap.codec == "h264":
        pixels = h264_frames([pixels], cap.quality)[0]
    return np.ascontiguousarray(pixels)


# --- random looks --------------------------------------------------------------------------------

def random_colour(rng, luma_range=(0, 256)):
    """A colour uniform over the RGB cube, kept to a luma range by rejection."""
    while True:
        colour = tuple(int(v) for v in rng.integers(0, 256, 3))
        if luma_range[0] <= luma(colour) < luma_range[1]:
            return colour


def near(rng, colour, spread):
    return tuple(int(v) for v in np.clip(np.asarray(colour) + rng.integers(-spread, spread + 1, 3), 0, 255))


def random_panel(rng, luma_range=(0, 256), gradient_share=0.4, gradient=None):
    colour = random_colour(rng, luma_range)
    if gradient is None and rng.random() >= gradient_share:
        return Panel(colour, radius=int(rng.integers(0, 20)))
    kind = gradient or str(rng.choice(GRADIENTS))
    if rng.random() < 0.5:   # a shade of the same colour
        end = tuple(int(v) for v in np.clip(np.asarray(colour) * rng.uniform(0.5, 1.3), 0, 255))
    else:
        end = random_colour(rng, luma_range)
    if rng.random() < 0.5:
        colour, end = end, colour
    return Panel(colour, end, kind, radius=int(rng.integers(0, 20)))


def random_highlight(rng, panel, luma_range=(0, 256)):
    """The selected state of a panel: one or two highlight forms, or simply another colour."""
    if rng.random() < 0.2:
        return random_panel(rng, luma_range)
    count = 1 + int(rng.random() < 0.35)
    forms = tuple(str(f) for f in rng.choice(HIGHLIGHTS, count, replace=False))
    accent = random_colour(rng, (max(luma_range[0], 90), 256)) if rng.random() < 0.7 else random_colour(rng)
    return replace(panel, highlights=forms, accent=accent, width=int(rng.integers(2, 8)))


def random_sprite_look(rng, fit_share=0.2):
    dx, dy = (int(v) for v in rng.integers(-2, 3, 2))
    if rng.random() < fit_share:
        return SpriteLook("fit", dx=dx, dy=dy)
    return SpriteLook(str(rng.choice(["nearest", "bilinear"])), round(float(rng.uniform(1.5, 2.0)), 3),
                      bool(rng.random() < 0.7), dx, dy)


def random_capture(rng, jpeg_range=(60, 96), h264_share=0.3, upscale_share=0.0):
    jitter = tuple(int(v) for v in rng.integers(-2, 3, 2)) if rng.random() < 0.8 else (0, 0)
    cap = Capture(jitter=jitter)
    if rng.random() < upscale_share:
        cap.upscaled_720p = str(rng.choice(["bilinear", "bicubic"]))
    if rng.random() < 0.5:
        cap.blur = float(rng.uniform(0.3, 1.3))
    if rng.random() < 0.5:
        cap.gain = float(rng.uniform(0.9, 1.1))
        cap.offset = float(rng.uniform(-12, 12))
    if rng.random() < h264_share:
        cap.codec, cap.quality = "h264", int(rng.integers(20, 33))
    else:
        cap.codec, cap.quality = "jpeg", int(rng.integers(*jpeg_range))
    return cap


def random_look(rng, kind="random"):
    """A frame look of a measurement set (or of training): "random" (flat panels of any colour, now
    and then a gradient), "gradient" (every panel a gradient), "bright" (panel luma 160 to 255),
    "upscaled" (as random, on a 720p picture upscaled)."""
    luma_range = (160, 256) if kind == "bright" else (0, 256)
    gradient_share = 1.0 if kind == "gradient" else 0.15
    unsel = random_panel(rng, luma_range, gradient_share)
    opp = random_panel(rng, luma_range, gradient_share)
    sel = random_highlight(rng, unsel, luma_range)
    slot_panels = {}
    if rng.random() < 0.3:   # every slot its own panel
        for side in ("my", "opp"):
            for slot in range(1, 7):
                if rng.random() < 0.5:
                    slot_panels[(side, slot)] = random_panel(rng, luma_range, gradient_share)
    column = None
    if rng.random() < 0.5:
        column = (random_colour(rng), random_colour(rng))
    capture_ = random_capture(rng, upscale_share=1.0 if kind == "upscaled" else 0.0)
    return Look(sel, unsel, opp, slot_panels, random_sprite_look(rng), column, capture_)


# --- the database's backgrounds ------------------------------------------------------------------

def _shaded(colour):
    return Panel(colour, tuple(round(c * (1 - style.SLOT_SHADE)) for c in colour))


# Eighteen panels that span the range a game may show, under the database's background names. The
# first three are the renderer's own; the rest run from black to white and through the hues, with
# gradients and the highlight forms. The own selected places carry highlighted panels.
DATABASE_PANELS = {
    "my1_sel": renderer_panel("sel"),
    "my1_unsel": renderer_panel("unsel"),
    "my2_sel": Panel((232, 200, 60), (196, 160, 40), highlights=("outline",), accent=(255, 255, 255)),
    "my2_unsel": Panel((12, 12, 16)),
    "my3_sel": Panel((250, 250, 250), (214, 214, 220)),
    "my3_unsel": Panel((128, 128, 128)),
    "my4_sel": Panel((70, 150, 80), highlights=("glow",), accent=(250, 240, 120), width=5),
    "my4_unsel": _shaded((205, 205, 205)),
    "my5_sel": Panel((240, 130, 40), (140, 40, 120), "diagonal"),
    "my5_unsel": Panel((30, 40, 90), (110, 170, 230), "horizontal"),
    "my6_sel": Panel((60, 200, 215), highlights=("shine",), width=5),
    "my6_unsel": _shaded((120, 60, 170)),
    "opp1_opp": renderer_panel("opp"),
    "opp2_opp": Panel((240, 150, 190)),
    "opp3_opp": _shaded((245, 225, 120)),
    "opp4_opp": Panel((60, 60, 60), (200, 200, 200), "vertical"),
    "opp5_opp": Panel((90, 20, 30)),
    "opp6_opp": Panel((30, 90, 50), (180, 220, 90), "band"),
}
assert tuple(DATABASE_PANELS) == render.BACKGROUND_NAMES
