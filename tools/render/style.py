"""The one visual style of the rendered screens: colours and sizes shared by every element."""

from dataclasses import dataclass

import numpy as np

WHITE = (255, 255, 255)
TEXT = (250, 250, 246)            # near-white text on every plate

# Team preview
PREVIEW_BG_TOP = (22, 34, 66)
PREVIEW_BG_BOTTOM = (10, 16, 34)
MY_SLOT_UNSEL = (40, 88, 178)      # plain blue slot of an unpicked own Pokémon
MY_SLOT_SEL = (86, 168, 232)       # picked own Pokémon
OPP_SLOT = (168, 52, 66)
SLOT_SHADE = 0.16                   # darkening from the top to the bottom of a slot panel
SLOT_RADIUS = 12
ICON_WELL = (20, 26, 44)
ICON_WELL_EDGE = (60, 74, 104)
CARD = (250, 250, 250)
CARD_BAND = (196, 226, 64)          # yellow-green diagonal band of a pick card
CARD_DIGIT_OUTLINE = (22, 40, 110)
TOP_PLATE = (14, 20, 40)
TOP_PLATE_EDGE = (70, 96, 150)

# Battle
MESSAGE_BOX = (22, 26, 38)
MESSAGE_BOX_ALPHA = 0.9
MESSAGE_BOX_EDGE = (96, 110, 140)
BANNER_MY = (30, 60, 128)
BANNER_OPP = (128, 34, 46)
BANNER_ALPHA = 0.94
PLATE = (20, 24, 36)
PLATE_ALPHA = 0.88
HP_BAR_BACK = (50, 56, 70)
HP_GREEN = (70, 206, 96)
HP_YELLOW = (236, 196, 40)
HP_RED = (226, 62, 52)
STATUS_COLOURS = {
    "마비": (196, 170, 30),
    "화상": (214, 90, 40),
    "잠듦": (120, 120, 140),
    "얼음": (70, 160, 200),
    "독": (150, 70, 170),
    "맹독": (120, 40, 140),
    "혼란": (190, 110, 160),
}

# Text sizes in pixels (font size)
MESSAGE_SIZE = 34
BANNER_SIZE = 30
NAME_SIZE_SINGLE = 28
NAME_SIZE_DOUBLE = 30
TOP_SIZE = 28
BOTTOM_LEFT_SIZE = 28
STATUS_SIZE = 20

# Heights of the white italic hit-point digits, per kind of number
HP_DIGITS = {
    ("single", "opp"): 30,
    ("double", "opp"): 32,
    ("single", "current"): 28,
    ("single", "max"): 15,
    ("double", "current"): 30,
    ("double", "max"): 19,
}
ITALIC_SLANT = 0.2


@dataclass(frozen=True)
class Look:
    """Small seeded departures of the main texts (those drawn in TEXT) from the house style, for
    varied training crops. The default look changes nothing."""
    text: tuple = TEXT
    size_delta: int = 0
    dx: int = 0
    dy: int = 0

    @classmethod
    def from_seed(cls, seed):
        rng = np.random.default_rng([seed, 17])
        grey = int(rng.integers(228, 256))
        tint = rng.integers(-6, 1, 3)
        return cls(tuple(int(v) for v in np.clip(grey + tint, 0, 255)), int(rng.integers(-2, 3)),
                   int(rng.integers(-4, 5)), int(rng.integers(-2, 3)))
