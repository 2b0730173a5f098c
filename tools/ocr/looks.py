#!/usr/bin/python3
"""Text lines in looks the screen renderer never draws: for a model that reads a game whose box
colour, translucency, face and capture path we do not know.

Every crop is drawn here directly (not by tools/render) from a randomised look: a box from
near-black to mid-grey, flat or with a vertical or horizontal gradient, more or less translucent
over a scene; one of many Korean faces from Debian's and npm's font packages, its strokes thickened, thinned
or rounded so that no face's letter shapes are learnt; size, letter and word spacing varied; drop
shadows and outlines; a slight rotation or shear; then the capture path: a frame drawn at 1280x720
and scaled up, blur, JPEG and video-codec blocking, noise. The crop is cut into lines exactly as the
recogniser cuts it (linecut.py).

  looks.py shards --out DIR --first-seed S --shards K [--lines N] [--keep K] [--renderer-share F]
  looks.py evalset --out DIR --set unseen|newfaces|light|upscaled|names|banners [--count N]
  looks.py sample --out DIR [--count N] [--preset P]        a few crops to look at

Shards and evaluation sets have the formats of gen.py. Evaluation sets use fixed seeds of their
own, and the unseen-faces sets only faces that training never draws (HELD_OUT).
"""

import argparse
import io
import math
import os
import random
import sys
import time
from dataclasses import dataclass
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gen  # noqa: E402  (also puts the renderer on the path)
import texts  # noqa: E402
from render import backgrounds, layout  # noqa: E402

NANUM = "/usr/share/fonts/truetype/nanum/"
NOTO = "/usr/share/fonts/opentype/noto/"
UN = "/usr/share/fonts/truetype/unfonts-core/"
UNX = "/usr/share/fonts/truetype/unfonts-extra/"
BAEKMUK = "/usr/share/fonts/truetype/baekmuk/"
ALEE = "/usr/share/fonts/truetype/alee/"
LEXI = "/usr/share/fonts/truetype/lexi/"
D2CODING = "/usr/share/fonts/truetype/naver-d2coding/D2Coding-Ver1.3.2-20180524-all.ttc"
# Faces from the npm registry's Korean font packages, which setup_training.sh puts here.
NPM = os.environ.get("VELLUMARK_TRAINING_FONTS",
                     os.path.expanduser("~/.local/share/vellumark/training-fonts")) + "/"

# name -> (file, index in a collection, kind). Kinds: gothic, rounded, display, serif, hand.
# Noto's collections hold the Korean faces at index 1.
FACES = {
    "nanum-gothic-r": (NANUM + "NanumGothic.ttf", 0, "gothic"),
    "nanum-gothic-b": (NANUM + "NanumGothicBold.ttf", 0, "gothic"),
    "nanum-gothic-l": (NANUM + "NanumGothicLight.ttf", 0, "gothic"),
    "nanum-gothic-eb": (NANUM + "NanumGothicExtraBold.ttf", 0, "gothic"),
    "nanum-gothic-eco-r": (NANUM + "NanumGothicEcoR.ttf", 0, "gothic"),
    "nanum-gothic-coding-r": (NANUM + "NanumGothicCoding.ttf", 0, "gothic"),
    "nanum-gothic-coding-b": (NANUM + "NanumGothicCodingBold.ttf", 0, "gothic"),
    "nanum-barun-gothic-r": (NANUM + "NanumBarunGothic.ttf", 0, "gothic"),
    "nanum-barun-gothic-b": (NANUM + "NanumBarunGothicBold.ttf", 0, "gothic"),
    "nanum-barun-gothic-l": (NANUM + "NanumBarunGothicLight.ttf", 0, "gothic"),
    "nanum-barun-gothic-ul": (NANUM + "NanumBarunGothicUltraLight.ttf", 0, "gothic"),
    "nanum-square-r": (NANUM + "NanumSquareR.ttf", 0, "display"),
    "nanum-square-b": (NANUM + "NanumSquareB.ttf", 0, "display"),
    "nanum-square-l": (NANUM + "NanumSquareL.ttf", 0, "display"),
    "nanum-square-eb": (NANUM + "NanumSquareEB.ttf", 0, "display"),
    "nanum-square-ac-r": (NANUM + "NanumSquare_acR.ttf", 0, "display"),
    "nanum-square-ac-b": (NANUM + "NanumSquare_acB.ttf", 0, "display"),
    "nanum-square-round-r": (NANUM + "NanumSquareRoundR.ttf", 0, "rounded"),
    "nanum-square-round-b": (NANUM + "NanumSquareRoundB.ttf", 0, "rounded"),
    "nanum-square-round-l": (NANUM + "NanumSquareRoundL.ttf", 0, "rounded"),
    "nanum-square-round-eb": (NANUM + "NanumSquareRoundEB.ttf", 0, "rounded"),
    "nanum-barunpen-r": (NANUM + "NanumBarunpenR.ttf", 0, "rounded"),
    "nanum-barunpen-b": (NANUM + "NanumBarunpenB.ttf", 0, "rounded"),
    "nanum-myeongjo-r": (NANUM + "NanumMyeongjo.ttf", 0, "serif"),
    "nanum-myeongjo-b": (NANUM + "NanumMyeongjoBold.ttf", 0, "serif"),
    "nanum-myeongjo-eb": (NANUM + "NanumMyeongjoExtraBold.ttf", 0, "serif"),
    "nanum-pen": (NANUM + "NanumPen.ttf", 0, "hand"),
    "nanum-brush": (NANUM + "NanumBrush.ttf", 0, "hand"),
    "noto-sans-cjk-kr-thin": (NOTO + "NotoSansCJK-Thin.ttc", 1, "gothic"),
    "noto-sans-cjk-kr-l": (NOTO + "NotoSansCJK-Light.ttc", 1, "gothic"),
    "noto-sans-cjk-kr-dl": (NOTO + "NotoSansCJK-DemiLight.ttc", 1, "gothic"),
    "noto-sans-cjk-kr-r": (NOTO + "NotoSansCJK-Regular.ttc", 1, "gothic"),
    "noto-sans-cjk-kr-m": (NOTO + "NotoSansCJK-Medium.ttc", 1, "gothic"),
    "noto-sans-cjk-kr-b": (NOTO + "NotoSansCJK-Bold.ttc", 1, "gothic"),
    "noto-sans-cjk-kr-black": (NOTO + "NotoSansCJK-Black.ttc", 1, "gothic"),
    "noto-serif-cjk-kr-el": (NOTO + "NotoSerifCJK-ExtraLight.ttc", 1, "serif"),
    "noto-serif-cjk-kr-l": (NOTO + "NotoSerifCJK-Light.ttc", 1, "serif"),
    "noto-serif-cjk-kr-r": (NOTO + "NotoSerifCJK-Regular.ttc", 1, "serif"),
    "noto-serif-cjk-kr-m": (NOTO + "NotoSerifCJK-Medium.ttc", 1, "serif"),
    "noto-serif-cjk-kr-sb": (NOTO + "NotoSerifCJK-SemiBold.ttc", 1, "serif"),
    "noto-serif-cjk-kr-b": (NOTO + "NotoSerifCJK-Bold.ttc", 1, "serif"),
    "noto-serif-cjk-kr-black": (NOTO + "NotoSerifCJK-Black.ttc", 1, "serif"),
    "un-dotum-r": (UN + "UnDotum.ttf", 0, "gothic"),
    "un-dotum-b": (UN + "UnDotumBold.ttf", 0, "gothic"),
    "un-graphic-r": (UN + "UnGraphic.ttf", 0, "display"),
    "un-graphic-b": (UN + "UnGraphicBold.ttf", 0, "display"),
    "un-dinaru-r": (UN + "UnDinaru.ttf", 0, "display"),
    "un-dinaru-b": (UN + "UnDinaruBold.ttf", 0, "display"),
    "un-dinaru-l": (UN + "UnDinaruLight.ttf", 0, "display"),
    "un-batang-r": (UN + "UnBatang.ttf", 0, "serif"),
    "un-batang-b": (UN + "UnBatangBold.ttf", 0, "serif"),
    "un-gungseo": (UN + "UnGungseo.ttf", 0, "hand"),
    "un-pilgi-r": (UN + "UnPilgi.ttf", 0, "hand"),
    "un-pilgi-b": (UN + "UnPilgiBold.ttf", 0, "hand"),
    "un-jamo-dotum": (UNX + "UnJamoDotum.ttf", 0, "gothic"),
    "un-jamo-sora": (UNX + "UnJamoSora.ttf", 0, "rounded"),
    "un-jamo-novel": (UNX + "UnJamoNovel.ttf", 0, "serif"),
    "un-jamo-batang": (UNX + "UnJamoBatang.ttf", 0, "serif"),
    "un-shinmun": (UNX + "UnShinmun.ttf", 0, "serif"),
    "un-taza": (UNX + "UnTaza.ttf", 0, "display"),
    "un-vada": (UNX + "UnVada.ttf", 0, "display"),
    "un-yetgul": (UNX + "UnYetgul.ttf", 0, "serif"),
    "un-pen": (UNX + "UnPen.ttf", 0, "hand"),
    "un-penheulim": (UNX + "UnPenheulim.ttf", 0, "hand"),
    "un-pilgia": (UNX + "UnPilgia.ttf", 0, "hand"),
    "baekmuk-dotum": (BAEKMUK + "dotum.ttf", 0, "gothic"),
    "baekmuk-gulim": (BAEKMUK + "gulim.ttf", 0, "gothic"),
    "baekmuk-batang": (BAEKMUK + "batang.ttf", 0, "serif"),
    "baekmuk-headline": (BAEKMUK + "hline.ttf", 0, "display"),
    "alee-bandal": (ALEE + "Bandal.ttf", 0, "display"),
    "alee-bangwool": (ALEE + "Bangwool.ttf", 0, "display"),
    "alee-eunjin": (ALEE + "Eunjin.ttf", 0, "rounded"),
    "alee-eunjin-nakseo": (ALEE + "EunjinNakseo.ttf", 0, "hand"),
    "alee-guseul": (ALEE + "Guseul.ttf", 0, "rounded"),
    "lexi-gulim": (LEXI + "LexiGulim.ttf", 0, "gothic"),
    "lexi-saebom": (LEXI + "LexiSaebomR.ttf", 0, "serif"),
    "d2coding-r": (D2CODING, 0, "gothic"),
    "d2coding-b": (D2CODING, 1, "gothic"),
    "wqy-zenhei": ("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, "gothic"),
    "unifont": ("/usr/share/fonts/opentype/unifont/unifont.otf", 0, "display"),
    "pretendard-thin": (NPM + "Pretendard-Thin.ttf", 0, "gothic"),
    "pretendard-l": (NPM + "Pretendard-Light.ttf", 0, "gothic"),
    "pretendard-r": (NPM + "Pretendard-Regular.ttf", 0, "gothic"),
    "pretendard-sb": (NPM + "Pretendard-SemiBold.ttf", 0, "gothic"),
    "pretendard-b": (NPM + "Pretendard-Bold.ttf", 0, "gothic"),
    "pretendard-black": (NPM + "Pretendard-Black.ttf", 0, "gothic"),
    "spoqa-neo-l": (NPM + "SpoqaHanSansNeo-Light.ttf", 0, "gothic"),
    "spoqa-neo-r": (NPM + "SpoqaHanSansNeo-Regular.ttf", 0, "gothic"),
    "spoqa-neo-b": (NPM + "SpoqaHanSansNeo-Bold.ttf", 0, "gothic"),
    "gothic-a1-thin": (NPM + "gothic-a1-100.ttf", 0, "gothic"),
    "gothic-a1-m": (NPM + "gothic-a1-500.ttf", 0, "gothic"),
    "gothic-a1-black": (NPM + "gothic-a1-900.ttf", 0, "gothic"),
    "ibm-plex-sans-kr-l": (NPM + "ibm-plex-sans-kr-300.ttf", 0, "gothic"),
    "ibm-plex-sans-kr-m": (NPM + "ibm-plex-sans-kr-500.ttf", 0, "gothic"),
    "ibm-plex-sans-kr-b": (NPM + "ibm-plex-sans-kr-700.ttf", 0, "gothic"),
    "galmuri-7": (NPM + "Galmuri7.ttf", 0, "display"),
    "galmuri-9": (NPM + "Galmuri9.ttf", 0, "display"),
    "galmuri-11": (NPM + "Galmuri11.ttf", 0, "display"),
    "galmuri-11-b": (NPM + "Galmuri11-Bold.ttf", 0, "display"),
    "galmuri-14": (NPM + "Galmuri14.ttf", 0, "display"),
    "galmuri-mono-11": (NPM + "GalmuriMono11.ttf", 0, "display"),
    "black-han-sans": (NPM + "black-han-sans-400.ttf", 0, "display"),
    "gugi": (NPM + "gugi-400.ttf", 0, "display"),
    "sunflower-l": (NPM + "sunflower-300.ttf", 0, "display"),
    "sunflower-m": (NPM + "sunflower-500.ttf", 0, "display"),
    "sunflower-b": (NPM + "sunflower-700.ttf", 0, "display"),
    "poor-story": (NPM + "poor-story-400.ttf", 0, "display"),
    "gaegu-l": (NPM + "gaegu-300.ttf", 0, "hand"),
    "gaegu-r": (NPM + "gaegu-400.ttf", 0, "hand"),
    "gaegu-b": (NPM + "gaegu-700.ttf", 0, "hand"),
    "gowun-batang-r": (NPM + "gowun-batang-400.ttf", 0, "serif"),
    "gowun-batang-b": (NPM + "gowun-batang-700.ttf", 0, "serif"),
}

# Faces kept for a check made apart from ours: never trained on nor measured, wherever they are
# installed (matched on the file name, case ignored).
RESERVED = ("woowa", "/bm", "wqy-microhei", "nanumsquare_acl", "nanumsquare_aceb", "nanummyeongjoeco",
            "do-hyeon", "dohyeon", "jua", "yeon-sung", "yeonsung", "kirang", "hanna")


def reserved(path):
    return any(part in path.lower() for part in RESERVED)

# Added after the measurement sets were first made. The sets in faces training sees keep drawing from
# the faces before these, so that they come out the same from their seeds and their figures stay
# comparable.
LATER_FACES = ("alee-bandal", "alee-bangwool", "alee-eunjin", "alee-eunjin-nakseo", "alee-guseul",
               "lexi-gulim", "lexi-saebom", "d2coding-r", "d2coding-b", "wqy-zenhei", "unifont") + tuple(
    f for f in FACES if FACES[f][0].startswith(NPM))

# A character a face lacks (Guseul has no Latin letters or digits, some faces no ♀ or ♂) is drawn in
# this face, as a game's text engine falls back, instead of as the face's missing-glyph box.
FALLBACK_FACE = "nanum-gothic-r"

# Kept out of training, a few of each family, rounded and display faces among them. The two Noto
# Sans weights are the earlier model's unseen faces and stay out so that its figure stays comparable.
HELD_OUT = (
    "nanum-barunpen-r", "nanum-barunpen-b", "nanum-gothic-eb", "nanum-square-round-l",
    "noto-sans-cjk-kr-m", "noto-sans-cjk-kr-l", "noto-serif-cjk-kr-sb",
    "noto-sans-cjk-kr-b", "noto-sans-cjk-kr-r",
    "un-jamo-sora", "un-vada", "un-shinmun",
    "baekmuk-headline",
    "pretendard-sb", "ibm-plex-sans-kr-m", "black-han-sans", "sunflower-m", "galmuri-9", "gaegu-r",
    "gowun-batang-b",
)
# Measured on the unseen-faces set: the held-out Debian faces except the earlier model's two, which
# have their set of their own (gen.py evalset --face).
UNSEEN_SET_FACES = (
    "nanum-barunpen-r", "nanum-barunpen-b", "nanum-gothic-eb", "nanum-square-round-l",
    "noto-sans-cjk-kr-m", "noto-sans-cjk-kr-l", "noto-serif-cjk-kr-sb",
    "un-jamo-sora", "un-vada", "un-shinmun",
    "baekmuk-headline",
)
# The held-out faces of the npm packages, display faces among them: the set `newfaces`.
NEW_SET_FACES = ("pretendard-sb", "ibm-plex-sans-kr-m", "black-han-sans", "sunflower-m", "galmuri-9",
                 "gaegu-r", "gowun-batang-b")

# Share of training crops per kind of face; a game's text is a gothic, rounded or display face far
# more often than a serif or hand-drawn one.
KIND_WEIGHT = {"gothic": 1.0, "rounded": 1.0, "display": 1.0, "serif": 0.45, "hand": 0.2}

EVAL_SEED_BASE = 2_000_000_000
EVAL_SETS = {"unseen": 11, "light": 12, "upscaled": 13, "names": 14, "banners": 15, "newfaces": 16}

MESSAGE_REGION = layout.REGIONS["배틀메시지"]
BANNER_REGION = layout.REGIONS["내발동"]
NAME_REGIONS = [layout.REGIONS[n] for n in ("싱글상대이름", "싱글내이름", "상대1이름", "내1이름")]


def installed(face):
    return Path(FACES[face][0]).is_file()


def training_faces():
    return [f for f in FACES if f not in HELD_OUT and not reserved(FACES[f][0]) and installed(f)]


def font(face, size):
    path, index, _ = FACES[face]
    return _font(path, index, int(size))


_FONTS = {}
_LACKS = {}


def lacks(face):
    """The training characters that `face` draws as its missing-glyph box."""
    if face not in _LACKS:
        fnt = font(face, 24)
        missing_glyph = bytes(fnt.getmask("\U0010FFFD"))
        _LACKS[face] = frozenset(c for c in texts.training_charset()
                                 if c != " " and bytes(fnt.getmask(c)) == missing_glyph)
    return _LACKS[face]


def glyph_font(face, ch, size):
    return font(FALLBACK_FACE if ch in lacks(face) else face, size)


def _font(path, index, size):
    key = (path, index, size)
    if key not in _FONTS:
        _FONTS[key] = ImageFont.truetype(path, size, index=index)
    return _FONTS[key]


# --- a look ---------------------------------------------------------------------------------------

@dataclass
class Look:
    face: str
    size: float            # relative to the house size of the kind of text
    letter: float          # extra pixels between letters (house scale)
    word: float            # factor on the width of a space
    stroke: str            # "", "thick", "thin", "round"
    stroke_amount: int     # filter passes at double resolution
    angle: float           # degrees
    shear: float
    text: tuple            # text colour
    box: tuple             # box colour (top or left end of a gradient)
    box_end: tuple         # other end of the gradient (== box when flat)
    gradient: str          # "", "vertical", "horizontal"
    alpha: float           # box opacity over the scene
    shadow: int            # drop-shadow offset in pixels, 0 for none
    outline: int           # outline width in pixels, 0 for none
    edge: tuple            # colour of shadow and outline
    scene_seed: int
    upscaled: bool         # frame drawn at 1280x720, scaled up to 1920x1080
    blur: float
    jpeg: int              # quality, 0 for none
    blocking: int          # quality of a coarse block-coded pass, 0 for none
    noise: float
    gain: float
    offset: float


def clamp(v, low=0, high=255):
    return int(min(high, max(low, v)))


def _grey(rng, low, high, tint=8):
    g = rng.uniform(low, high)
    return tuple(clamp(g + rng.uniform(-tint, tint)) for _ in range(3))


def _face(rng, faces):
    weights = [KIND_WEIGHT[FACES[f][2]] for f in faces]
    return rng.choices(faces, weights)[0]


def training_look(rng, faces):
    box = _grey(rng, 0, 130, 14)
    gradient = rng.choice(["", "", "vertical", "horizontal"])
    box_end = box if not gradient else tuple(clamp(c + rng.uniform(-60, 60), 0, 150) for c in box)
    stroke = rng.choice(["", "", "thick", "thin", "round"])
    decor = rng.random()
    return Look(
        face=_face(rng, faces), size=rng.uniform(0.88, 1.12), letter=rng.uniform(-1.0, 4.0) if rng.random() < 0.5 else 0.0,
        word=rng.uniform(0.6, 1.8) if rng.random() < 0.5 else 1.0,
        stroke=stroke, stroke_amount=rng.randint(1, 2),
        angle=rng.uniform(-1, 1) if rng.random() < 0.3 else 0.0,
        shear=rng.uniform(-0.017, 0.017) if rng.random() < 0.2 else 0.0,
        text=_grey(rng, 205, 255, 10), box=box, box_end=box_end, gradient=gradient,
        alpha=rng.uniform(0.55, 1.0), shadow=rng.randint(1, 3) if decor < 0.2 else 0,
        outline=rng.randint(1, 2) if 0.2 <= decor < 0.35 else 0, edge=_grey(rng, 0, 50),
        scene_seed=rng.randrange(1 << 30), upscaled=rng.random() < 0.3,
        blur=rng.uniform(0.3, 1.2) if rng.random() < 0.4 else 0.0,
        jpeg=rng.randint(60, 95) if rng.random() < 0.6 else 0,
        blocking=rng.randint(15, 45) if rng.random() < 0.25 else 0,
        noise=rng.uniform(1, 5) if rng.random() < 0.3 else 0.0,
        gain=rng.uniform(0.85, 1.1) if rng.random() < 0.4 else 1.0,
        offset=rng.uniform(-15, 15) if rng.random() < 0.4 else 0.0)


def mild_look(rng, faces):
    """A dark box like the renderer's with light artefacts: the face is what is measured."""
    look = training_look(rng, faces)
    look.box = look.box_end = _grey(rng, 12, 45, 8)
    look.gradient, look.alpha = "", rng.uniform(0.85, 1.0)
    look.stroke, look.angle, look.shear, look.shadow, look.outline = "", 0.0, 0.0, 0, 0
    look.letter, look.word, look.size = 0.0, 1.0, rng.uniform(0.95, 1.05)
    look.upscaled = False
    look.blur = rng.uniform(0.3, 0.8) if rng.random() < 0.3 else 0.0
    look.jpeg = rng.randint(70, 95) if rng.random() < 0.5 else 0
    look.blocking, look.noise, look.gain, look.offset = 0, 0.0, 1.0, 0.0
    return look


def light_look(rng, faces):
    """A flat grey or gradient box between dark and mid-grey."""
    look = mild_look(rng, faces)
    if rng.random() < 0.5:
        look.box = look.box_end = _grey(rng, 70, 125, 6)
    else:
        look.gradient = rng.choice(["vertical", "horizontal"])
        look.box, look.box_end = _grey(rng, 20, 60, 6), _grey(rng, 90, 140, 6)
        if rng.random() < 0.5:
            look.box, look.box_end = look.box_end, look.box
    look.alpha = rng.uniform(0.75, 1.0)
    return look


def upscaled_look(rng, faces):
    look = mild_look(rng, faces)
    look.upscaled = True
    return look


# --- drawing --------------------------------------------------------------------------------------

def text_advances(text, size, look, scale):
    """x position of every character and the width of the text at `size` (pixels), spacing varied as
    the look says."""
    xs, x = [], 0.0
    space = font(look.face, size).getlength(" ") * look.word
    for ch in text:
        xs.append(x)
        x += (space if ch == " " else glyph_font(look.face, ch, size).getlength(ch)) + look.letter * scale
    return xs, x - look.letter * scale if text else 0.0


def text_width(text, size, look):
    return text_advances(text, size, look, 1.0)[1]


def wrap(text, look, size, width):
    lines, line = [], ""
    for word in text.split(" "):
        candidate = f"{line} {word}" if line else word
        if line and text_width(candidate, size, look) > width:
            lines.append(line)
            line = word
        else:
            line = candidate
    lines.append(line)
    return lines


def text_mask(shape, placements, look, scale):
    """Coverage (0..1) of the text: placements are (text, x, baseline, size, anchor) in house pixels;
    drawn at twice the resolution so that strokes can be thickened or thinned by half a pixel."""
    h, w = shape
    ss = 2
    img = Image.new("L", (w * ss, h * ss), 0)
    draw = ImageDraw.Draw(img)
    for text, x, baseline, size, anchor in placements:
        pixels = size * scale * ss
        xs, total = text_advances(text, pixels, look, scale * ss)
        left = x * scale * ss - (total / 2 if anchor == "m" else 0)
        for ch, dx in zip(text, xs):
            if ch != " ":
                draw.text((left + dx, baseline * scale * ss), ch, font=glyph_font(look.face, ch, pixels),
                          fill=255, anchor="ls")
    bbox = img.getbbox()
    if bbox is None:
        return np.zeros(shape, np.float32)
    # Only the text's surroundings are filtered: far cheaper than the whole region.
    pad = 8 * ss
    bbox = (max(0, bbox[0] - pad), max(0, bbox[1] - pad), min(img.width, bbox[2] + pad),
            min(img.height, bbox[3] + pad))
    img.paste(vary_strokes(img.crop(bbox), look), bbox[:2])
    return np.asarray(img.reduce(ss), np.float32) / 255.0


ROUNDING = [min(255, max(0, round((v - 70) * 1.8))) for v in range(256)]


def thinning(power):
    return [round(255 * (v / 255) ** power) for v in range(256)]


def vary_strokes(img, look):
    """Strokes thickened, thinned or rounded at the corners, then a slight rotation or shear. Text
    is drawn at twice the resolution: one pass of a 3x3 filter moves each edge by half a pixel."""
    if look.stroke == "thick":
        for _ in range(look.stroke_amount):
            img = img.filter(ImageFilter.MaxFilter(3))
    elif look.stroke == "thin":
        # Eroding would erase the thin strokes of light faces: the soft edges are darkened instead.
        img = img.filter(ImageFilter.GaussianBlur(0.6)).point(thinning(1.5 + look.stroke_amount / 2))
    elif look.stroke == "round":
        # Blurred and cut again: corners round off while strokes keep about their width.
        img = img.filter(ImageFilter.GaussianBlur(0.5 + 0.3 * look.stroke_amount)).point(ROUNDING)
    if look.angle or look.shear:
        a = math.radians(look.angle)
        cx, cy = img.width / 2, img.height / 2
        m = (math.cos(a), -math.sin(a) + look.shear, 0, math.sin(a), math.cos(a), 0)
        m = (m[0], m[1], cx - m[0] * cx - m[1] * cy, m[3], m[4], cy - m[3] * cx - m[4] * cy)
        img = img.transform(img.size, Image.AFFINE, m, resample=Image.BILINEAR)
    return img


def scene(shape, look, region, scale, brightest=1.0):
    """What the box stands over: the renderer's arena or a smooth random field, at most `brightest`
    of full brightness."""
    h, w = shape
    rng = np.random.default_rng(look.scene_seed)
    if rng.random() < 0.4:
        box = (region.x, region.y, region.x + region.w, region.y + region.h)
        patch = backgrounds.arena_patch(int(rng.integers(0, 1 << 20)), box).resize((w, h))
        return np.asarray(patch, np.float32) * min(1.0, 1.6 * brightest)
    coarse = rng.uniform(0, 255, (int(rng.integers(2, 6)), int(rng.integers(3, 10)), 3)).astype(np.uint8)
    field = np.asarray(Image.fromarray(coarse).resize((w, h), Image.BICUBIC), np.float32)
    return field * rng.uniform(0.4, 1.0) * brightest


def box_colour(shape, look):
    h, w = shape
    a, b = np.asarray(look.box, np.float32), np.asarray(look.box_end, np.float32)
    if look.gradient == "vertical":
        t = np.linspace(0, 1, h, dtype=np.float32)[:, None, None]
    elif look.gradient == "horizontal":
        t = np.linspace(0, 1, w, dtype=np.float32)[None, :, None]
    else:
        t = np.zeros((1, 1, 1), np.float32)
    return a * (1 - t) + b * t


def shifted(mask, dx, dy):
    out = np.zeros_like(mask)
    h, w = mask.shape
    out[max(0, dy):h + min(0, dy), max(0, dx):w + min(0, dx)] = mask[max(0, -dy):h - max(0, dy),
                                                                     max(0, -dx):w - max(0, dx)]
    return out


def compose(region, box_rect, placements, look, brightest=1.0):
    """The region crop (RGB uint8) as a capture of a 1920x1080 frame shows it."""
    scale = 2 / 3 if look.upscaled else 1.0
    w, h = round(region.w * scale), round(region.h * scale)
    pixels = scene((h, w), look, region, scale, brightest)
    bx0, by0, bx1, by1 = (round(v * scale) for v in box_rect)
    bx0, by0, bx1, by1 = max(0, bx0), max(0, by0), min(w, bx1), min(h, by1)
    if bx1 > bx0 and by1 > by0:
        inside = pixels[by0:by1, bx0:bx1]
        colour = box_colour(inside.shape[:2], look)
        pixels[by0:by1, bx0:bx1] = inside * (1 - look.alpha) + colour * look.alpha
    mask = text_mask((h, w), placements, look, scale)
    edge = np.asarray(look.edge, np.float32)
    if look.outline:
        k = 2 * max(1, round(look.outline * scale)) + 1
        grown = np.asarray(Image.fromarray((mask * 255).astype(np.uint8)).filter(ImageFilter.MaxFilter(k)),
                           np.float32) / 255.0
        pixels = pixels * (1 - grown[..., None]) + edge * grown[..., None]
    if look.shadow:
        d = max(1, round(look.shadow * scale))
        shadow = shifted(mask, d, d)[..., None] * 0.8
        pixels = pixels * (1 - shadow) + edge * shadow
    pixels = pixels * (1 - mask[..., None]) + np.asarray(look.text, np.float32) * mask[..., None]
    crop = Image.fromarray(np.clip(pixels + 0.5, 0, 255).astype(np.uint8))
    if look.upscaled:
        crop = crop.resize((region.w, region.h), random.Random(look.scene_seed).choice(
            [Image.BILINEAR, Image.BICUBIC]))
    return capture(crop, look)


def jpeg(crop, quality, offset=(0, 0)):
    """JPEG with 4:2:0 chroma; an offset moves the 8x8 block grid as a frame-wide codec grid would."""
    dx, dy = offset
    if dx or dy:
        padded = Image.new("RGB", (crop.width + dx, crop.height + dy))
        padded.paste(crop, (dx, dy))
        crop = padded
    buf = io.BytesIO()
    crop.save(buf, "JPEG", quality=quality, subsampling=2)
    out = Image.open(io.BytesIO(buf.getvalue())).convert("RGB")
    return out.crop((dx, dy, out.width, out.height)) if dx or dy else out


def capture(crop, look):
    rng = random.Random(look.scene_seed ^ 0x5EED)
    if look.blur:
        crop = crop.filter(ImageFilter.GaussianBlur(look.blur))
    if look.blocking:
        # A video codec's coarse blocks, which the frame's grid places, not the crop's.
        crop = jpeg(crop, look.blocking, (rng.randrange(16), rng.randrange(16)))
    if look.gain != 1.0 or look.offset or look.noise:
        a = np.asarray(crop, np.float32) * look.gain + look.offset
        if look.noise:
            a = a + np.random.default_rng(look.scene_seed).normal(0, look.noise, a.shape)
        crop = Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8))
    if look.jpeg:
        crop = jpeg(crop, look.jpeg)
    return crop


# --- scenes: (kind, crop, expected lines) ---------------------------------------------------------

MESSAGE_SIZE, BANNER_SIZE, NAME_SIZE = 34, 30, 29


def message_scene(rng, look, text, partial):
    """The message box region: one or two lines, perhaps printed only up to a character."""
    r = MESSAGE_REGION
    size = MESSAGE_SIZE * look.size
    left = rng.uniform(12, 30)
    width = r.w - left - rng.uniform(10, 25)
    if rng.random() < 0.3:   # a narrower box: more messages take two lines
        width *= rng.uniform(0.55, 0.9)
    lines = wrap(text, look, size, width)
    if len(lines) > 2 or text_width(lines[0], size, look) > width:
        return None
    shown = rng.randint(1, len(text)) if rng.random() < partial else len(text)
    visible, remaining = [], shown
    for line in lines:
        visible.append(line[:max(0, remaining)])
        remaining -= len(line) + 1
    first = rng.uniform(50, 60)
    gap = rng.uniform(52, 64) * look.size
    placements = [(t, left, first + i * gap, size, "l") for i, t in enumerate(visible) if t]
    box = (-r.w, -r.h, 2 * r.w, 2 * r.h)   # the box covers the whole region
    return "message", compose(r, box, placements, look), visible


def banner_scene(rng, look, who, what):
    """An activation banner plate with one or two centred lines in its region."""
    r = BANNER_REGION
    lines = [f"{who}의", what] if who else [what]
    size = BANNER_SIZE * look.size
    px, py = rng.uniform(5, 15), rng.uniform(130, 170)
    pw, ph = rng.uniform(300, 330), rng.uniform(100, 116)
    if max(text_width(t, size, look) for t in lines) > pw - 12:
        return None
    centre = px + pw / 2
    baselines = [py + ph / 2 + 11 * look.size] if len(lines) == 1 else [py + ph / 2 - 12, py + ph / 2 + 36]
    placements = [(t, centre, b, size, "m") for t, b in zip(lines, baselines)]
    # Around the plate the region shows the scene itself, which the game keeps darker than its text.
    brightest = rng.uniform(0.25, 0.6)
    return "banner", compose(r, (px, py, px + pw, py + ph), placements, look, brightest), lines


def name_scene(rng, look, name):
    r = rng.choice(NAME_REGIONS)
    size = NAME_SIZE * look.size
    left = rng.uniform(8, 20)
    if left + text_width(name, size, look) > r.w - 6:
        return None
    baseline = r.h * rng.uniform(0.62, 0.72)
    box = (-r.w, -r.h, 2 * r.w, 2 * r.h)
    return "name", compose(r, box, [(name, left, baseline, size, "l")], look), [name]


def training_scene(rng, look):
    k = rng.random()
    if k < 0.6:
        text = texts.message(rng) if rng.random() < 0.9 else texts.random_syllables(rng, 24)
        return message_scene(rng, look, text, 0.25)
    if k < 0.78:
        who, what = texts.banner(rng)
        return banner_scene(rng, look, who, what)
    name = texts.pokemon_name(rng) if rng.random() < 0.85 else texts.random_syllables(rng, 6)
    return name_scene(rng, look, name)


def cut(kind, crop, expected):
    """(line image, text) pairs as the recogniser cuts them, or None when the cut does not give the
    expected lines (rows that merge, text at the crop's edge, a line below the contrast test)."""
    return gen.lines_of(kind, crop, expected)


# --- training shards ------------------------------------------------------------------------------

class LookSource:
    """Lines in random looks, with a share of lines drawn by the renderer in its house look so that
    the model keeps reading that as well."""

    def __init__(self, seed, renderer_share):
        self.rng = random.Random(seed)
        self.faces = training_faces()
        self.renderer = gen.LineSource(seed + 7_000_000)
        self.renderer_share = renderer_share
        self.rejected = 0

    def lines(self):
        if self.rng.random() < self.renderer_share:
            return self.renderer.lines()
        got = training_scene(self.rng, training_look(self.rng, self.faces))
        if got is None:
            return []
        kind, crop, expected = got
        lines = cut(kind, crop, expected)
        if lines is None:
            self.rejected += 1
            return []
        return [(img, text, kind) for img, text in lines]


def write_shard(path, items):
    """gen.py's shard format, compressed."""
    gen.write_shard(path, items, compressed=True)


def make_shards(out, first_seed, shards, per_shard, keep, renderer_share):
    out.mkdir(parents=True, exist_ok=True)
    for seed in range(first_seed, first_seed + shards):
        path = out / f"shard_{seed:06d}.npz"
        if path.exists():
            continue
        source, items, started = LookSource(seed, renderer_share), [], time.time()
        while len(items) < per_shard:
            items.extend(source.lines())
        while True:
            try:
                write_shard(path, items[:per_shard])
                break
            except OSError as e:   # a full shared disk: wait for room rather than lose the lines
                print(f"{path.name}: {e}; trying again in a minute", flush=True)
                time.sleep(60)
        print(f"{path.name}: {per_shard} lines in {time.time() - started:.0f}s, "
              f"{source.rejected} crops rejected", flush=True)
        if keep:
            gen.drop_old_shards(out, keep)


# --- evaluation sets ------------------------------------------------------------------------------

def measured_faces(name):
    if name == "unseen":
        return list(UNSEEN_SET_FACES)
    if name == "newfaces":
        return list(NEW_SET_FACES)
    return [f for f in training_faces() if f not in LATER_FACES]


def eval_scene(name, rng):
    faces = measured_faces(name)
    if name in ("unseen", "newfaces"):
        return message_scene(rng, mild_look(rng, faces), texts.message(rng), 0)
    if name == "light":
        return message_scene(rng, light_look(rng, faces), texts.message(rng), 0)
    if name == "upscaled":
        return message_scene(rng, upscaled_look(rng, faces), texts.message(rng), 0)
    look = mild_look(rng, faces) if rng.random() < 0.5 else training_look(rng, faces)
    if name == "names":
        return name_scene(rng, look, texts.pokemon_name(rng))
    return banner_scene(rng, look, *texts.banner(rng))


def make_evalset(out, name, count):
    """A folder of region crops and truth.tsv; only crops whose cut gives the expected lines, as a
    reader that finds nothing is a fault of the line finding, measured apart (see README)."""
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(EVAL_SEED_BASE + EVAL_SETS[name])
    rows, n, uncut = [], 0, 0
    while n < count:
        got = eval_scene(name, rng)
        if got is None:
            continue
        kind, crop, expected = got
        wanted = gen.read_text(expected)
        if not wanted:
            continue
        if cut(kind, crop, expected) is None:
            uncut += 1
            continue
        file = f"{kind}_{n:05d}.png"
        crop.save(out / file)
        rows.append(f"{file}\t{kind}\t" + "\\n".join(wanted))
        n += 1
    (out / "truth.tsv").write_text("\n".join(rows) + "\n", encoding="utf-8")
    print(f"{out}: {count} crops of set {name}; {uncut} drawn crops did not cut into their lines")


def make_samples(out, count, preset):
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(5)
    faces = {"unseen": list(UNSEEN_SET_FACES), "newfaces": list(NEW_SET_FACES)}.get(preset, training_faces())
    looks = {"train": training_look, "unseen": mild_look, "newfaces": mild_look, "light": light_look,
             "upscaled": upscaled_look}
    n = 0
    while n < count:
        got = training_scene(rng, looks[preset](rng, faces))
        if got is None:
            continue
        kind, crop, expected = got
        crop.save(out / f"{preset}_{n:03d}_{kind}.png")
        lines = cut(kind, crop, expected)
        print(n, kind, expected, "cut" if lines else "NOT CUT")
        n += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("shards")
    s.add_argument("--out", type=Path, required=True)
    s.add_argument("--first-seed", type=int, required=True)
    s.add_argument("--shards", type=int, default=1)
    s.add_argument("--lines", type=int, default=5000)
    s.add_argument("--keep", type=int, default=0, help="delete all but the newest KEEP shards")
    s.add_argument("--renderer-share", type=float, default=0.25)
    e = sub.add_parser("evalset")
    e.add_argument("--out", type=Path, required=True)
    e.add_argument("--set", choices=sorted(EVAL_SETS), required=True)
    e.add_argument("--count", type=int, default=1000)
    m = sub.add_parser("sample")
    m.add_argument("--out", type=Path, required=True)
    m.add_argument("--count", type=int, default=20)
    m.add_argument("--preset", choices=["train", "unseen", "newfaces", "light", "upscaled"], default="train")
    args = parser.parse_args()
    if args.command == "shards":
        make_shards(args.out, args.first_seed, args.shards, args.lines, args.keep, args.renderer_share)
    elif args.command == "evalset":
        make_evalset(args.out, args.set, args.count)
    else:
        make_samples(args.out, args.count, args.preset)


if __name__ == "__main__":
    main()
