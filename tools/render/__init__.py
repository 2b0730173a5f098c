"""Deterministic renderer of the game's screens at the geometry the logger reads.

The public API (see README.md beside this file):

- screens: `PreviewScreen` + `render_preview`, `BattleScreen` (with `MyPlate`, `OppPlate`,
  `Banner`, `Message`) + `render_battle`;
- training crops: `text_line`, `text_region`, `sprite_tile`, `background_tile`;
- scenarios: `Scenario`, `load_scenario`, `Realism`, `write_video`, `write_frames`, `write_truth`;
- the template strips: `build_strips`, `write_strips`;
- geometry: `REGIONS`, `sprite_corner`, `icon_points`, `order_corner`, `TYPE_ICON_NAMES`.
"""

from .battle import Banner, BattleScreen, Message, MyPlate, OppPlate
from .battle import render as render_battle
from .crops import KINDS as TEXT_KINDS
from .crops import text_line, text_region
from .fonts import DEFAULT_FACE, available_faces
from .layout import (BACKGROUND_NAMES, REGIONS, TYPE_ICON_NAMES, icon_points, order_corner,
                     sprite_corner)
from .preview import PreviewScreen, background_tile, sprite_tile
from .preview import render as render_preview
from .scenario import Scenario
from .scenario import load as load_scenario
from .strips import build as build_strips
from .strips import write as write_strips
from .video import Realism, degrade, write_frames, write_truth, write_video

__all__ = [
    "Banner", "BattleScreen", "Message", "MyPlate", "OppPlate", "render_battle",
    "TEXT_KINDS", "text_line", "text_region", "DEFAULT_FACE", "available_faces",
    "BACKGROUND_NAMES", "REGIONS", "TYPE_ICON_NAMES", "icon_points", "order_corner", "sprite_corner",
    "PreviewScreen", "background_tile", "sprite_tile", "render_preview",
    "Scenario", "load_scenario", "build_strips", "write_strips",
    "Realism", "degrade", "write_frames", "write_truth", "write_video",
]
