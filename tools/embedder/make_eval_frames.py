#!/usr/bin/python3
"""Renders held-out team-preview frames with capture artefacts for measuring the sprite matcher
(tools/matcher_eval_tool.cpp). The seeds come from another stream than the training crops'.

    /usr/bin/python3 -m tools.embedder.make_eval_frames OUT_DIR --frames 1000 --workers 4

Writes OUT_DIR/NNNNN.png and OUT_DIR/truth.json: per frame the file, both parties as sprite file
names, the picked own slots in pick order, and the types shown beside every slot.
"""

import argparse
import json
from multiprocessing import Pool
from pathlib import Path

import numpy as np

from tools import render
from tools.embedder import common

EVAL_STREAM = 2


def render_frame(job):
    out, index = job
    rng = np.random.default_rng([EVAL_STREAM, index])
    seed = int(rng.integers(0, 2**31))
    screen = common.random_screen(rng, seed)
    # The icons beside each sprite show its own types, given explicitly so the truth says what is drawn.
    screen.my_types = [common.sprite_types(name) for name in screen.my_party]
    screen.opp_types = [common.sprite_types(name) for name in screen.opp_party]
    realism = common.random_realism(rng, clean_share=0.0)
    frame = render.degrade(render.render_preview(screen), realism, seed, index, index / 30.0)
    file = f"{index:05d}.png"
    frame.save(out / file, compress_level=1)
    return {"file": file, "my_party": list(screen.my_party), "opp_party": list(screen.opp_party),
            "picks": list(screen.picks), "my_types": screen.my_types, "opp_types": screen.opp_types,
            "realism": vars(realism)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path)
    parser.add_argument("--frames", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    with Pool(args.workers) as pool:
        truth = pool.map(render_frame, [(args.out, i) for i in range(args.frames)], chunksize=8)
    (args.out / "truth.json").write_text(json.dumps(truth, ensure_ascii=False, indent=1), encoding="utf-8")
    print(f"{len(truth)} frames -> {args.out}")


if __name__ == "__main__":
    main()
