#!/usr/bin/python3
"""Weights between two weights files of the same network, trained from the same start.

  /usr/bin/python3 tools/ocr/blend.py A.pt B.pt T OUT.pt

writes (1 - T) * A + T * B for every floating-point tensor (the batch-norm statistics included)
and B's counters, with B's step, lines and network name; the optimiser state is left out, so the
file starts a fresh optimiser when training goes on from it. Export it with export.py as any
weights file. Used to measure what lies between the built-in weights and a run that went on from
them (the run's gains against what it lost).
"""

import argparse
import sys

import torch


def between(a, b, t):
    """The tensor at share t of the way from a to b, in b's type (the files hold half floats)."""
    if not b.is_floating_point():
        return b
    return torch.lerp(a.float(), b.float(), t).to(b.dtype)


def blend(a, b, t):
    if a["arch"] != b["arch"] or a["charset"] != b["charset"]:
        sys.exit("blend.py: the two files hold different networks or character sets")
    if a["weights"].keys() != b["weights"].keys():
        sys.exit("blend.py: the two files hold different tensors")
    out = {key: value for key, value in b.items() if key != "resume"}
    out["weights"] = {name: between(a["weights"][name], tensor, t) for name, tensor in b["weights"].items()}
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("t", type=float, help="share of B, 0..1")
    parser.add_argument("out")
    args = parser.parse_args()
    if not 0.0 <= args.t <= 1.0:
        sys.exit("blend.py: T must lie between 0 and 1")
    load = lambda path: torch.load(path, map_location="cpu", weights_only=False)
    torch.save(blend(load(args.a), load(args.b), args.t), args.out)


if __name__ == "__main__":
    main()
