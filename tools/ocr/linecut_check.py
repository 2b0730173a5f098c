#!/usr/bin/env python3
"""Ties the line cutter that training uses (linecut.py) to the program's line finder: renders crops
of every kind, clean and spoilt like a capture, finds their text lines with both and fails on any
crop whose boxes differ.

    linecut_check.py --tool build/tools/line_boxes_tool [--count N]
"""
import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gen  # noqa: E402
import linecut  # noqa: E402

KINDS = ["message", "banner", "name"]


def python_boxes(path):
    rgb = np.asarray(Image.open(path).convert("RGB"))
    return [tuple(int(v) for v in box[:4]) for box in linecut.line_boxes(rgb)]


def program_boxes(tool, paths):
    out = subprocess.run([str(tool)] + [str(p) for p in paths], check=True, capture_output=True, text=True).stdout
    boxes = {}
    for row in out.splitlines():
        fields = row.split("\t")
        boxes[fields[0]] = [tuple(int(v) for v in f.split()) for f in fields[1:]]
    return boxes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", type=Path, required=True)
    parser.add_argument("--count", type=int, default=8, help="crops of each kind, clean and spoilt")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for kind in KINDS:
            for capture in (False, True):
                folder = Path(tmp) / f"{kind}_{'capture' if capture else 'clean'}"
                gen.make_evalset(folder, kind, args.count, 7, gen.fonts.DEFAULT_FACE, capture)
                paths += sorted(folder.glob("*.png"))
        found = program_boxes(args.tool, paths)
        differing = 0
        lines = 0
        for path in paths:
            want, got = python_boxes(path), found.get(str(path))
            lines += len(want)
            if want != got:
                differing += 1
                print(f"{path.parent.name}/{path.name}: linecut {want}, program {got}")
        print(f"{len(paths)} crops, {lines} lines: {differing} crops differ")
        return 1 if differing or lines == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
