#!/usr/bin/python3
"""Runs tools/matcher_eval_tool on every measurement set and prints one table row per set.

    /usr/bin/python3 -m tools.embedder.measure build-rel/tools/matcher_eval_tool out/embedder \\
        [--model M.onnx --database D.json] [--threads 2] [--sets own random gradient bright upscaled]

Each set is SETS_DIR/eval-NAME (tools/embedder/make_eval_frames.py --set NAME); the tool's whole
output goes to SETS_DIR/eval-NAME/result-LABEL.txt (LABEL from --label, "built-in" by default).
"""

import argparse
import re
import subprocess
from pathlib import Path

SETS = ("own", "random", "gradient", "bright", "upscaled")
FIELDS = {
    "slot top-1": r"slot top-1\s+\S+ = ([\d.]+) %",
    "opponent": r"  opponent\s+\S+ = ([\d.]+) %",
    "own": r"  own\s+\S+ = ([\d.]+) %",
    "own selected": r"  own selected\s+\S+ = ([\d.]+) %",
    "pick orders": r"pick orders\s+\S+ frames = ([\d.]+) %",
    "type icons": r"type icons\s+\S+ slots = ([\d.]+) %",
    "worst false positive": r"false positives: most by one sprite (\S+ \d+ = [\d.]+) %",
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool", type=Path)
    parser.add_argument("sets_dir", type=Path)
    parser.add_argument("--model", type=Path)
    parser.add_argument("--database", type=Path)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--label", default="built-in")
    parser.add_argument("--sets", nargs="+", default=list(SETS))
    args = parser.parse_args()
    print("| set | " + " | ".join(FIELDS) + " |")
    print("|---" * (len(FIELDS) + 1) + "|")
    for name in args.sets:
        folder = args.sets_dir / f"eval-{name}"
        command = [str(args.tool), "--threads", str(args.threads)]
        if args.model:
            command += ["--model", str(args.model), "--database", str(args.database)]
        output = subprocess.run(command + [str(folder)], capture_output=True, text=True, check=True).stdout
        (folder / f"result-{args.label}.txt").write_text(output)
        cells = []
        for pattern in FIELDS.values():
            found = re.search(pattern, output)
            cells.append(found.group(1) if found else "?")
        print(f"| {name} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
