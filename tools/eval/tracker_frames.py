#!/usr/bin/python3
"""Writes the frame fixture of the session tracker's tests: the regions that the tracker reads, cut
from rendered screens (the rest of a frame holds nothing it reads), and where each goes.

    /usr/bin/python3 -m tools.eval.tracker_frames

The team-preview frame combines these top and bottom texts with the party columns of the matcher's
fixture (tests/data/matcher_preview.json, a rank double preview). tests/data/tracker_frames.json
lists, per frame name, the crop files with their frame corners.
"""

import json
from pathlib import Path

from tools import render

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests/data"

# Region rectangles (x, y, w, h) as the logger names them.
TOP = (800, 20, 320, 50)
BOTTOM_LEFT = (330, 920, 200, 60)
MESSAGE = (280, 770, 870, 150)
MY_BANNER = (140, 320, 340, 400)
OPP_BANNER = (1450, 320, 340, 400)

MATCHER_PREVIEW = json.loads((DATA / "matcher_preview.json").read_text(encoding="utf-8"))

# name -> (screen, regions to keep)
def screens():
    preview = render.PreviewScreen(MATCHER_PREVIEW["my_party"], MATCHER_PREVIEW["opp_party"],
                                   picks=MATCHER_PREVIEW["picks"], mode="rank", format="double", seed=11)
    yield "preview", render.render_preview(preview), {"top": TOP, "bottom_left": BOTTOM_LEFT}

    def battle(message=None, banners=None):
        screen = render.BattleScreen(format="double", my=[None, None], opp=[None, None],
                                     message=render.Message(message) if message else None,
                                     banners=banners or {}, seed=3)
        return render.render_battle(screen)

    # An own move by a Pokémon whose name is one letter off a party name (라이츄 in the own party).
    yield "message_near_name", battle("라이코의 10만볼트!"), {"message": MESSAGE}
    # A send-out whose trainer's name is one letter off a party name (마기라스 in the opponent party).
    yield "message_send_out", battle("마기라는 갸라도스를 내보냈다!"), {"message": MESSAGE}
    yield "message_move", battle("상대 어흥염의 화염방사!"), {"message": MESSAGE}
    yield "message_result", battle("트레이너 마기라와의 승부에서 이겼다!"), {"message": MESSAGE}
    # Banners: a known ability, an unknown kind naming a party Pokémon, one naming none.
    yield "banner_known", battle(banners={"opp": render.Banner("위협", who="피카츄")}), {"opp_banner": OPP_BANNER}
    yield "banner_unknown_party", battle(banners={"opp": render.Banner("하늘빛노을구름", who="어흥염")}), \
        {"opp_banner": OPP_BANNER}
    yield "banner_unknown_stranger", battle(banners={"opp": render.Banner("하늘빛노을구름", who="피카츄")}), \
        {"opp_banner": OPP_BANNER}
    yield "battle_empty", battle(), {"message": MESSAGE, "my_banner": MY_BANNER, "opp_banner": OPP_BANNER}


def main():
    manifest = {"matcher_preview": MATCHER_PREVIEW["crops"], "frames": {}}
    for name, image, regions in screens():
        crops = {}
        for label, (x, y, w, h) in regions.items():
            file = f"tracker_{name}_{label}.png"
            image.crop((x, y, x + w, y + h)).save(DATA / file, optimize=True)
            crops[file] = [x, y]
        manifest["frames"][name] = crops
    (DATA / "tracker_frames.json").write_text(json.dumps(manifest, indent=1, ensure_ascii=False) + "\n",
                                              encoding="utf-8")
    print(f"fixture -> {DATA}")


if __name__ == "__main__":
    main()
