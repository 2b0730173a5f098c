#!/usr/bin/python3
"""Renders the embedder's training crops: random team-preview screens with capture artefacts, cut at
the twelve sprite places. Seeded, so the same arguments give the same crops.

    /usr/bin/python3 -m tools.embedder.make_dataset OUT_DIR --frames 8000 --workers 5

Writes OUT_DIR/crops.npy (N x 114 x 128 x 3 uint8), labels.npy (index into names.txt) and
backgrounds.npy (index of the slot background).
"""

import argparse
from multiprocessing import Pool
from pathlib import Path

import numpy as np

from tools.embedder import common

TRAIN_STREAM = 1  # the held-out frames use another stream of seeds


def render_frame(index):
    rng = np.random.default_rng([TRAIN_STREAM, index])
    seed = int(rng.integers(0, 2**31))
    screen = common.random_screen(rng, seed)
    realism = common.random_realism(rng)
    return common.slot_crops(screen, realism, seed, index)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path)
    parser.add_argument("--frames", type=int, default=8000)
    parser.add_argument("--workers", type=int, default=5)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    count = args.frames * 12
    crops = np.lib.format.open_memmap(args.out / "crops.npy", mode="w+", dtype=np.uint8, shape=(count, 114, 128, 3))
    labels = np.zeros(count, np.int16)
    backgrounds = np.zeros(count, np.int8)
    index_of = {name: i for i, name in enumerate(common.names())}
    with Pool(args.workers) as pool:
        for frame, slots in enumerate(pool.imap(render_frame, range(args.frames), chunksize=16)):
            for k, (pixels, name, background) in enumerate(slots):
                crops[frame * 12 + k] = pixels
                labels[frame * 12 + k] = index_of[name]
                backgrounds[frame * 12 + k] = background
            if frame % 500 == 0:
                print(f"{frame}/{args.frames} frames", flush=True)
    crops.flush()
    np.save(args.out / "labels.npy", labels)
    np.save(args.out / "backgrounds.npy", backgrounds)
    print(f"{count} crops -> {args.out}")


if __name__ == "__main__":
    main()
