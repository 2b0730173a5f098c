#!/usr/bin/python3
"""Writes the fixture of the near-identical read reuse: the regions the tracker reads, cut from
double and single battle frames that went through one H.264 stream per format with capture noise, some showing the same text
as the first frame (noise, brightness drift, a shift of one pixel) and some a changed one (one
syllable of a name or a message, one hit-point digit, one more printed character).

    /usr/bin/python3 -m tools.eval.reuse_crops

Each region becomes one PNG strip, its crops stacked top to bottom in frame order;
tests/data/reuse_crops.json names, per strip, the region's size, the scale the reader reads it at,
and the text that each row shows (rows with equal labels show the same text).
"""

import json
import shutil
import subprocess
from pathlib import Path

import numpy as np
from PIL import Image

from tools import render
from tools.render.layout import FRAME_H, FRAME_W

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests/data"

# (x, y, w, h) of the regions as the logger names them, per battle format; names are read at 3x.
REGIONS = {
    "double": {
        "my1_name": ((140, 935, 240, 65), 3),
        "opp1_name": ((1105, 40, 325, 65), 3),
        "my1_hp_current": ((160, 1000, 185, 60), 1),
        "my1_hp_max": ((346, 1005, 76, 55), 1),
        "opp1_hp": ((1240, 118, 220, 60), 1),
        "message": ((280, 770, 870, 150), 1),
        "opp_banner": ((1450, 320, 340, 400), 1),
    },
    # The single battle's own maximum is the smallest number the tracker reads.
    "single": {
        "my_hp_current": ((250, 1005, 101, 48), 1),
        "my_hp_max": ((351, 1008, 50, 44), 1),
        "opp_hp": ((1715, 118, 150, 50), 1),
    },
}

# What each screen shows: one syllable, digit or printed character apart from the next.
TEXTS = {
    "A": dict(my="이상해씨", opp="라이츄", current=153, max=153, percent=64, message=("이상해씨의 덩굴채찍!", None),
              who="라이츄"),
    "B": dict(my="이상해풀", opp="라이코", current=158, max=183, percent=68, message=("이상해풀의 덩굴채찍!", None),
              who="라이코"),
    "C": dict(my="이상해꽃", opp="피카츄", current=133, max=188, percent=84, message=("이상해씨의 덩굴채찍!", 10),
              who="피카츄"),
}

# Frames in stream order: (text, shift (dx, dy), brightness offset).
FRAMES = [
    ("A", (0, 0), 0),
    ("A", (0, 0), 0),
    ("A", (0, 0), 10),
    ("A", (0, 0), -10),
    ("A", (1, 0), 0),
    ("A", (-1, 1), 6),
    ("B", (0, 0), 0),
    ("B", (1, 0), 8),
    ("C", (0, -1), 0),
]

SENSOR_NOISE = 2.0  # standard deviation in levels, drawn anew for every frame
CRF = 23


def screen(text, format):
    t = TEXTS[text]
    message, shown = t["message"]
    double = format == "double"
    return render.BattleScreen(
        format=format,
        my=[render.MyPlate(t["my"], t["current"], t["max"])] + ([render.MyPlate("리자몽", 120, 153)] if double else []),
        opp=[render.OppPlate(t["opp"], t["percent"])] + ([render.OppPlate("갸라도스", 100)] if double else []),
        message=render.Message(message, shown),
        banners={"opp": render.Banner("위협", who=t["who"])},
        seed=5)


def shifted(pixels, dx, dy):
    """Move the picture by (dx, dy), repeating the edge rows and columns."""
    pad = 2
    padded = np.pad(pixels, ((pad, pad), (pad, pad), (0, 0)), mode="edge")
    return padded[pad - dy:pad - dy + FRAME_H, pad - dx:pad - dx + FRAME_W]


def captured_frames(format):
    rng = np.random.default_rng(31)
    clean = {text: np.asarray(render.render_battle(screen(text, format)), dtype=np.float32) for text in TEXTS}
    for text, (dx, dy), brightness in FRAMES:
        noisy = shifted(clean[text], dx, dy) + brightness + rng.normal(0.0, SENSOR_NOISE, (FRAME_H, FRAME_W, 3))
        yield np.clip(np.rint(noisy), 0, 255).astype(np.uint8)


def h264_round_trip(frames):
    """The frames as one H.264 stream (yuv420p) and back, as a capture recording gives them."""
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        raise RuntimeError("the ffmpeg command-line tool is needed")
    raw = b"".join(frame.tobytes() for frame in frames)
    encoded = subprocess.run(
        [ffmpeg, "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{FRAME_W}x{FRAME_H}",
         "-framerate", "30", "-i", "-", "-c:v", "libx264", "-preset", "veryfast", "-crf", str(CRF),
         "-pix_fmt", "yuv420p", "-threads", "2", "-f", "h264", "-"],
        input=raw, capture_output=True, check=True).stdout
    decoded = subprocess.run(
        [ffmpeg, "-loglevel", "error", "-f", "h264", "-i", "-", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        input=encoded, capture_output=True, check=True).stdout
    size = FRAME_W * FRAME_H * 3
    if len(decoded) != size * len(FRAMES):
        raise RuntimeError(f"ffmpeg gave {len(decoded)} bytes for {len(FRAMES)} frames")
    return [np.frombuffer(decoded[i * size:(i + 1) * size], np.uint8).reshape(FRAME_H, FRAME_W, 3)
            for i in range(len(FRAMES))]


def main():
    manifest = {"rows": [text for text, _, _ in FRAMES], "strips": {}}
    for format, regions in REGIONS.items():
        frames = h264_round_trip(list(captured_frames(format)))
        for name, ((x, y, w, h), scale) in regions.items():
            strip = np.concatenate([frame[y:y + h, x:x + w] for frame in frames], axis=0)
            label = f"{format}_{name}"
            file = f"reuse_{label}.png"
            Image.fromarray(strip).save(DATA / file, optimize=True)
            manifest["strips"][label] = {"file": file, "width": w, "height": h, "scale": scale}
    (DATA / "reuse_crops.json").write_text(json.dumps(manifest, indent=1, ensure_ascii=False) + "\n",
                                           encoding="utf-8")
    print(f"fixture -> {DATA}")


if __name__ == "__main__":
    main()
