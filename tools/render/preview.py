"""The team-preview screen: both parties on their slot panels, type icons, pick cards, and the
mode/format and status texts."""

from dataclasses import dataclass
from functools import lru_cache
from typing import Optional, Sequence

from PIL import Image, ImageDraw

from . import backgrounds, fonts, sprites, style
from .canvas import Canvas, rounded_mask, vertical_gradient
from .layout import (ICON, MY_ORDER_X, MY_SPRITE_X, NO_TYPE, OPP_SPRITE_X,
                     ORDER_H, ORDER_W, SLOT_YS, SPRITE_H, SPRITE_W, icon_points, order_corner,
                     sprite_corner)

# Slot panels span the order cell, the sprite and both icon places of a row.
MY_PANEL_X = (282, 600)
OPP_PANEL_X = (1372, 1630)
PANEL_COLOURS = {"sel": style.MY_SLOT_SEL, "unsel": style.MY_SLOT_UNSEL, "opp": style.OPP_SLOT}

MODE_WORDS = {"rank": "랭크배틀", "casual": "캐주얼배틀"}
FORMAT_WORDS = {"single": "싱글배틀", "double": "더블배틀"}
DEFAULT_STATUS_TEXT = "통신 대기 중"
TOP_PLATE = (740, 14, 1180, 78)
STATUS_PLATE = (318, 912, 560, 988)


@dataclass
class PreviewScreen:
    """One team-preview frame. Parties are sprite file names (slot 1 first); `picks` lists own
    slots (1..6) in pick order, so picks=[3, 1] puts card 1 on slot 3 and card 2 on slot 1."""
    my_party: Sequence[str]
    opp_party: Sequence[str]
    picks: Sequence[int] = ()
    mode: str = "rank"
    format: str = "single"
    top_text: Optional[str] = None        # default: the mode and format words
    status_text: str = DEFAULT_STATUS_TEXT
    my_types: Optional[Sequence[Sequence[str]]] = None   # default: the sprites' own types
    opp_types: Optional[Sequence[Sequence[str]]] = None
    face: str = fonts.DEFAULT_FACE
    seed: int = 0


def top_text(mode, fmt):
    return f"{MODE_WORDS[mode]}  {FORMAT_WORDS[fmt]}"


# --- tiles shared with the strips and the embedding backgrounds ----------------------------------

@lru_cache(maxsize=None)
def panel(state):
    """RGB panel of one slot row and its rounded mask; identical for all six rows."""
    left, right = MY_PANEL_X if state != "opp" else OPP_PANEL_X
    colour = PANEL_COLOURS[state]
    dark = tuple(round(c * (1 - style.SLOT_SHADE)) for c in colour)
    tile = vertical_gradient(right - left, SPRITE_H, colour, dark)
    return tile, rounded_mask(right - left, SPRITE_H, style.SLOT_RADIUS)


def _panel_slice(state, x, width):
    left = MY_PANEL_X[0] if state != "opp" else OPP_PANEL_X[0]
    return panel(state)[0].crop((x - left, 0, x - left + width, SPRITE_H))


@lru_cache(maxsize=None)
def slot_background(state):
    """The 128x114 sprite area of an empty slot: "sel", "unsel" or "opp"."""
    x = MY_SPRITE_X if state != "opp" else OPP_SPRITE_X
    return _panel_slice(state, x, SPRITE_W)


def _state(background):
    """"sel", "unsel" or "opp" of a state or of a database background name such as "my3_sel"."""
    state = background.rsplit("_", 1)[-1]
    if state not in PANEL_COLOURS:
        raise ValueError(f"unknown slot background {background!r}")
    return state


def background_tile(name):
    """Background of the embedding database by its name, e.g. "my3_sel" or "opp2_opp"."""
    return slot_background(_state(name))


def sprite_tile(file, background):
    """The sprite area exactly as a frame shows it: the sprite over a slot background given as
    "sel", "unsel", "opp" or a database background name such as "my3_sel"."""
    return _sprite_tile(file, _state(background))


@lru_cache(maxsize=4096)
def _sprite_tile(file, state):
    tile = slot_background(state).copy()
    tile.paste(sprites.sprite_rgba(file), (0, 0), sprites.sprite_rgba(file))
    return tile


@lru_cache(maxsize=None)
def icon_tile(type_name):
    """A 46x46 icon place: the dark well, with the type's icon unless it is the empty one."""
    tile = Image.new("RGB", (ICON, ICON), style.ICON_WELL)
    ImageDraw.Draw(tile).rectangle((0, 0, ICON - 1, ICON - 1), outline=style.ICON_WELL_EDGE)
    if type_name != NO_TYPE:
        icon = sprites.type_icon(type_name)
        tile.paste(icon, (0, 0), icon)
    return tile


@lru_cache(maxsize=None)
def order_tile(order):
    """A 60x114 order cell: the pick card 1..4 on a picked slot, or None for an unpicked slot."""
    if order is None:
        return _panel_slice("unsel", MY_ORDER_X, ORDER_W)
    tile = _panel_slice("sel", MY_ORDER_X, ORDER_W).copy()
    card = Image.new("RGB", (ORDER_W - 8, ORDER_H - 14), style.CARD)
    cw, ch = card.size
    ImageDraw.Draw(card).polygon([(0, ch * 0.62), (cw, ch * 0.30), (cw, ch * 0.52),
                                  (0, ch * 0.84)], fill=style.CARD_BAND)
    tile.paste(card, (4, 7), rounded_mask(cw, ch, 8))
    ImageDraw.Draw(tile).text((ORDER_W // 2, ORDER_H // 2), str(order),
                              font=fonts.font(fonts.DEFAULT_FACE, 62), fill=style.WHITE,
                              anchor="mm", stroke_width=5, stroke_fill=style.CARD_DIGIT_OUTLINE)
    return tile


# --- the frame -----------------------------------------------------------------------------------

def slot_types(file, override):
    types = tuple(override) if override is not None else sprites.info(file).types
    return (tuple(types) + (NO_TYPE, NO_TYPE))[:2]


def _draw_slot(canvas, side, slot, file, state, types, order):
    y = SLOT_YS[slot - 1]
    tile, mask = panel(state)
    canvas.paste(tile, (MY_PANEL_X if side == "my" else OPP_PANEL_X)[0], y, mask)
    canvas.paste(sprite_tile(file, state), *sprite_corner(side, slot))
    for point, type_name in zip(icon_points(side, slot), types):
        canvas.paste(icon_tile(type_name), *point)
    if side == "my" and order is not None:
        canvas.paste(order_tile(order), *order_corner(slot))


def _plate_text(canvas, box, text, face, size, centred):
    canvas.fill(box, style.TOP_PLATE, radius=14)
    canvas.draw.rounded_rectangle([*canvas.at(box[0], box[1]), *canvas.at(box[2] - 1, box[3] - 1)],
                                  radius=14, outline=style.TOP_PLATE_EDGE, width=2)
    mid_y = (box[1] + box[3]) // 2
    if centred:
        canvas.text(((box[0] + box[2]) // 2, mid_y), text, face, size, style.TEXT, anchor="mm")
    else:
        canvas.text((box[0] + 22, mid_y), text, face, size, style.TEXT, anchor="lm")


def validate(screen):
    if len(screen.my_party) != 6 or len(screen.opp_party) != 6:
        raise ValueError("a team preview shows six Pokémon on each side")
    if len(set(screen.picks)) != len(screen.picks) or len(screen.picks) > 4 or \
            any(not 1 <= s <= 6 for s in screen.picks):
        raise ValueError(f"picks must be up to four distinct own slots 1..6, got {screen.picks}")


def render(screen, box=None, look=None):
    """The team-preview frame as a PIL RGB image: the whole 1920x1080 frame, or only the
    rectangle `box` (left, top, right, bottom) of it. `look` varies the main texts."""
    canvas = Canvas(backgrounds.preview(screen.seed).copy(), look=look) if box is None else \
        Canvas(backgrounds.preview_patch(screen.seed, box), box[:2], look)
    draw(canvas, screen)
    return canvas.image


def draw(canvas, screen):
    validate(screen)
    orders = {slot: k for k, slot in enumerate(screen.picks, 1)}
    for slot in range(1, 7):
        file = screen.my_party[slot - 1]
        types = slot_types(file, screen.my_types[slot - 1] if screen.my_types else None)
        state = "sel" if slot in orders else "unsel"
        _draw_slot(canvas, "my", slot, file, state, types, orders.get(slot))
    for slot in range(1, 7):
        file = screen.opp_party[slot - 1]
        types = slot_types(file, screen.opp_types[slot - 1] if screen.opp_types else None)
        _draw_slot(canvas, "opp", slot, file, "opp", types, None)
    text = screen.top_text if screen.top_text is not None else top_text(screen.mode, screen.format)
    _plate_text(canvas, TOP_PLATE, text, screen.face, style.TOP_SIZE, centred=True)
    _plate_text(canvas, STATUS_PLATE, screen.status_text, screen.face, style.BOTTOM_LEFT_SIZE,
                centred=False)
