#!/usr/bin/python3
"""Writes the team-preview fixture of the matcher's end-to-end test: the two columns of slot panels
of one rendered frame (the rest of a frame holds nothing the matcher reads) and what they show.

    /usr/bin/python3 -m tools.embedder.make_test_frame

tests/data/matcher_preview_my.png and matcher_preview_opp.png are the rectangles named in
matcher_preview.json, which also lists both parties and the picked own slots in pick order.
"""

import json

from tools.embedder import common
from tools import render

DATA = common.ROOT / "tests/data"
SCREEN = render.PreviewScreen(
    my_party=["0006.png", "0479_02.png", "0445.png", "0026_01.png", "0094.png", "0887.png"],
    opp_party=["0479_01.png", "0130.png", "0248.png", "0038_01.png", "0635.png", "0727.png"],
    picks=[4, 1, 6], mode="rank", format="double", seed=11)
# Order cells, sprites and icons of each column, and no more.
BOXES = {"my": (292, 157, 582, 899), "opp": (1382, 157, 1614, 899)}


def main():
    truth = {"my_party": SCREEN.my_party, "opp_party": SCREEN.opp_party, "picks": SCREEN.picks, "crops": {}}
    frame = render.render_preview(SCREEN)  # artefact-free, so the fixture stays small
    for side, box in BOXES.items():
        file = f"matcher_preview_{side}.png"
        frame.crop(box).save(DATA / file, optimize=True)
        truth["crops"][file] = list(box[:2])
    (DATA / "matcher_preview.json").write_text(json.dumps(truth, indent=1) + "\n", encoding="utf-8")
    print(f"fixture -> {DATA}")


if __name__ == "__main__":
    main()
