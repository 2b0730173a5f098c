"""Box sprites and type icons copied into data/, scaled once to the sizes the screens show."""

import csv
from dataclasses import dataclass
from functools import lru_cache
from pathlib import Path

from PIL import Image

from .layout import ICON, SPRITE_H, SPRITE_W, TYPE_NAMES

DATA = Path(__file__).resolve().parent / "data"


@dataclass(frozen=True)
class SpriteInfo:
    file: str        # database sprite file name, "0026.png" or "0026_01.png"
    dex: str
    form: str        # PokeAPI identifier of a non-default form, else empty
    name: str        # Korean display name of the dex number
    types: tuple     # Korean type names in the game's slot order


@lru_cache(maxsize=None)
def table():
    with open(DATA / "sprites.csv", encoding="utf-8") as f:
        return {r["file"]: SpriteInfo(r["file"], r["dex"], r["form"], r["name"],
                                      tuple(t for t in r["types"].split("/") if t))
                for r in csv.DictReader(f)}


def info(file):
    try:
        return table()[file]
    except KeyError:
        raise KeyError(f"no sprite named {file!r} in {DATA / 'sprites.csv'}") from None


@lru_cache(maxsize=None)
def sprite_rgba(file):
    """The sprite scaled to fit the 128x114 sprite area, centred on a transparent tile."""
    info(file)
    im = Image.open(DATA / "sprites" / file).convert("RGBA")
    scale = min(SPRITE_W / im.width, SPRITE_H / im.height)
    size = (round(im.width * scale), round(im.height * scale))
    # Premultiplied resize so transparent pixels do not bleed dark fringes into the edges.
    scaled = im.convert("RGBa").resize(size, Image.LANCZOS).convert("RGBA")
    tile = Image.new("RGBA", (SPRITE_W, SPRITE_H), (0, 0, 0, 0))
    tile.paste(scaled, ((SPRITE_W - size[0]) // 2, (SPRITE_H - size[1]) // 2))
    return tile


@lru_cache(maxsize=None)
def scene_sprite(file, height):
    """A larger, smooth copy for the battle scene."""
    im = Image.open(DATA / "sprites" / file).convert("RGBA")
    width = round(im.width * height / im.height)
    return im.convert("RGBa").resize((width, height), Image.BICUBIC).convert("RGBA")


@lru_cache(maxsize=None)
def type_icon(type_name):
    if type_name not in TYPE_NAMES:
        raise KeyError(f"unknown type {type_name!r}")
    im = Image.open(DATA / "types" / f"{type_name}.png").convert("RGBA")
    return im.convert("RGBa").resize((ICON, ICON), Image.LANCZOS).convert("RGBA")
