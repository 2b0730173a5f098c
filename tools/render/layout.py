"""Fixed screen geometry of the game as the logger reads it (1920x1080 frame coordinates)."""

from dataclasses import dataclass

FRAME_W, FRAME_H = 1920, 1080


@dataclass(frozen=True)
class Region:
    name: str
    x: int
    y: int
    w: int
    h: int

    @property
    def box(self):
        """(left, top, right, bottom) with right and bottom exclusive."""
        return (self.x, self.y, self.x + self.w, self.y + self.h)


REGIONS = {r.name: r for r in (
    Region("화면상단", 800, 20, 320, 50),
    Region("화면좌하단", 330, 920, 200, 60),
    Region("배틀메시지", 280, 770, 870, 150),
    Region("내발동", 140, 320, 340, 400),
    Region("상대발동", 1450, 320, 340, 400),
    Region("싱글상대이름", 1580, 45, 210, 50),
    Region("싱글상대HP", 1715, 118, 150, 50),
    Region("싱글내이름", 150, 935, 240, 45),
    Region("싱글내HP현재", 250, 1005, 101, 48),
    Region("싱글내HP최대", 351, 1008, 50, 44),
    Region("상대1이름", 1105, 40, 325, 65),
    Region("상대1HP", 1240, 118, 220, 60),
    Region("상대2이름", 1490, 40, 330, 65),
    Region("상대2HP", 1620, 118, 230, 60),
    Region("내1이름", 140, 935, 240, 65),
    Region("내1HP현재", 160, 1000, 185, 60),
    Region("내1HP최대", 346, 1005, 76, 55),
    Region("내2이름", 530, 935, 250, 65),
    Region("내2HP현재", 550, 1000, 195, 60),
    Region("내2HP최대", 746, 1005, 72, 55),
)}

BANNER_REGIONS = {"my": "내발동", "opp": "상대발동"}


@dataclass(frozen=True)
class OppHpSlot:
    name: str
    slot: int
    percent: str


@dataclass(frozen=True)
class MyHpSlot:
    name: str
    current: str
    slot: int
    maximum: str


OPP_HP_SLOTS = {
    "single": (OppHpSlot("싱글상대이름", 1, "싱글상대HP"),),
    "double": (OppHpSlot("상대1이름", 1, "상대1HP"), OppHpSlot("상대2이름", 2, "상대2HP")),
}
MY_HP_SLOTS = {
    "single": (MyHpSlot("싱글내이름", "싱글내HP현재", 1, "싱글내HP최대"),),
    "double": (MyHpSlot("내1이름", "내1HP현재", 1, "내1HP최대"),
               MyHpSlot("내2이름", "내2HP현재", 2, "내2HP최대")),
}

# Team preview: one row per party slot, top-left corners.
SPRITE_W, SPRITE_H = 128, 114
ORDER_W, ORDER_H = 60, 114
ICON = 46
SLOT_YS = (157, 285, 410, 535, 660, 785)
MY_SPRITE_X, MY_ORDER_X, MY_ICON_XS = 352, 292, (485, 536)
OPP_SPRITE_X, OPP_ICON_XS = 1382, (1517, 1568)


def sprite_corner(side, slot):
    """side "my" or "opp", slot 1..6."""
    return (MY_SPRITE_X if side == "my" else OPP_SPRITE_X, SLOT_YS[slot - 1])


def icon_points(side, slot):
    xs = MY_ICON_XS if side == "my" else OPP_ICON_XS
    y = SLOT_YS[slot - 1] + 10
    return tuple((x, y) for x in xs)


def order_corner(slot):
    return (MY_ORDER_X, SLOT_YS[slot - 1])


# The type icon strip's cell order; the last cell is the empty icon place.
TYPE_NAMES = ("강철", "격투", "고스트", "노말", "독", "드래곤", "땅", "물", "바위", "벌레",
              "불꽃", "비행", "악", "얼음", "에스퍼", "전기", "페어리", "풀")
NO_TYPE = "(없음)"
TYPE_ICON_NAMES = TYPE_NAMES + (NO_TYPE,)

HP_GLYPHS = "0123456789/%"
HP_CELL_W, HP_CELL_H = 30, 48

# Background variants of the sprite embedding database, in its order.
BACKGROUND_NAMES = tuple(f"my{s}_{state}" for s in range(1, 7) for state in ("sel", "unsel")) + \
    tuple(f"opp{s}_opp" for s in range(1, 7))
