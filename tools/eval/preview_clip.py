"""A short clip of one team-preview screen of a scenario, and the truth a run over it must write.

    /usr/bin/python3 -m tools.eval.preview_clip --scenario FILE.json --t SECONDS --seconds N --out DIR

writes DIR/frame.png (the screen at --t), DIR/clip.mp4 (that screen for N seconds, H.264 at 30
frames per second) and DIR/truth.json: both parties, the own picks shown at --t, no opponent
picks and no result. DIR/out is left empty for the battle log of the run.
"""

import argparse
import json
import pathlib
import shutil
import subprocess
import sys


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--t", type=float, required=True)
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)

    out = pathlib.Path(args.out)
    if out.exists():
        shutil.rmtree(out)
    (out / "out").mkdir(parents=True)
    scenario = json.loads(pathlib.Path(args.scenario).read_text(encoding="utf-8"))

    frame = out / "frame.png"
    subprocess.run([sys.executable, "-m", "tools.render", "frame", args.scenario, "--t", str(args.t),
                    "--out", str(frame)], check=True)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-loop", "1", "-framerate", "30", "-i", str(frame),
                    "-t", str(args.seconds), "-c:v", "libx264", "-preset", "veryfast", "-crf", "20",
                    "-pix_fmt", "yuv420p", str(out / "clip.mp4")], check=True)

    shown = [slot for slot, at in zip(scenario["picks"], scenario["preview"]["pick_times"]) if at <= args.t]
    truth = {
        "duration": args.seconds,
        "my_party": scenario["my_party"],
        "opp_party": scenario["opp_party"],
        "my_selection": [{"order": k, "slot": slot, "name": scenario["my_party"][slot - 1]}
                         for k, slot in enumerate(shown, 1)],
        "opp_selection": [],
        "result": None,
    }
    (out / "truth.json").write_text(json.dumps(truth, ensure_ascii=False, indent=2), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
