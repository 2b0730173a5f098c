#!/usr/bin/python3
"""Renders held-out team-preview frames with known content for measuring the sprite matcher
(tools/matcher_eval_tool.cpp). Each set has its own stream of seeds, apart from the training data's.

    /usr/bin/python3 -m tools.embedder.make_eval_frames OUT_DIR --set own --frames 1000 --workers 3

Sets:
  own       the renderer's own look with its capture artefacts (jitter, blur, drift, JPEG 30-95)
  random    panels of any colour (mostly flat), selected slots highlighted in random forms, now
            and then every slot its own panel; sprites scaled 1.5-2.0 (nearest or bilinear) or
            fitted, moved 0-2 px; the picture moved 0-2 px, blur, levels, JPEG 60-95 or H.264
  gradient  as random, every panel a gradient (vertical, horizontal, diagonal or a band)
  bright    as random, every panel of luma 160-255
  upscaled  as random, the picture brought to 720p and shown upscaled (bilinear or bicubic)

Writes OUT_DIR/NNNNN.png and OUT_DIR/truth.json: per frame the file, both parties as sprite file
names, the picked own slots in pick order, the types shown beside every slot and how the frame was
made.
"""

import argparse
import json
from dataclasses import asdict
from multiprocessing import Pool
from pathlib import Path

import numpy as np
from PIL import Image

from tools import render
from tools.embedder import common, looks

SET_STREAMS = {"own": 2, "random": 20, "gradient": 21, "bright": 22, "upscaled": 23}


def _screen(rng, seed):
    screen = common.random_screen(rng, seed)
    # The icons beside each sprite show its own types, given explicitly so the truth says what is drawn.
    screen.my_types = [common.sprite_types(name) for name in screen.my_party]
    screen.opp_types = [common.sprite_types(name) for name in screen.opp_party]
    return screen


def render_frame(job):
    out, kind, index = job
    rng = np.random.default_rng([SET_STREAMS[kind], index])
    seed = int(rng.integers(0, 2**31))
    screen = _screen(rng, seed)
    file = f"{index:05d}.png"
    # The truth comes from the seeds alone, so a frame written by an earlier run is kept.
    done = (out / file).exists()
    if kind == "own":
        realism = common.random_realism(rng, clean_share=0.0)
        if not done:
            frame = render.degrade(render.render_preview(screen), realism, seed, index, index / 30.0)
        made = {"realism": vars(realism)}
    else:
        look = looks.random_look(rng, kind)
        if not done:
            frame = Image.fromarray(looks.capture(looks.render_frame(screen, look), look.capture))
        made = {"realism": {"jitter": max(abs(v) for v in look.capture.jitter)}, "look": _described(look)}
    if not done:
        frame.save(out / (file + ".tmp"), format="PNG", compress_level=1)
        (out / (file + ".tmp")).rename(out / file)
    return {"file": file, "my_party": list(screen.my_party), "opp_party": list(screen.opp_party),
            "picks": list(screen.picks), "my_types": screen.my_types, "opp_types": screen.opp_types, **made}


def _described(look):
    d = asdict(look)
    d["slot_panels"] = {f"{side}{slot}": asdict(p) for (side, slot), p in look.slot_panels.items()}
    return d


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path)
    parser.add_argument("--set", choices=SET_STREAMS, default="own")
    parser.add_argument("--frames", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=3)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    with Pool(args.workers) as pool:
        truth = pool.map(render_frame, [(args.out, args.set, i) for i in range(args.frames)], chunksize=8)
    (args.out / "truth.json").write_text(json.dumps(truth, ensure_ascii=False, indent=1), encoding="utf-8")
    print(f"{len(truth)} frames ({args.set}) -> {args.out}")


if __name__ == "__main__":
    main()
