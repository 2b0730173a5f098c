"""Random battle frames for measuring the hit-point reader, with their ground truth.

    /usr/bin/python3 -m tools.eval.hp_frames --out out/hp/clean --count 500 --seed 1
    /usr/bin/python3 -m tools.eval.hp_frames --out out/hp/h264 --count 500 --seed 1 --h264 23

Each frame is a single or double battle screen with random Pokémon from the built-in Pokédex,
random hit points (own: current 0..max, max 1..999, mostly 100..400; opponent: 0..100 percent),
random status labels, and sometimes a message box and activation banners. The realism options
degrade every frame the way a capture card does (see tools/render/README.md); `--h264 CRF` also
passes all frames through one H.264 encode and decode in yuv420p.

Writes frame_00000.png on and truth.json:
{"seed", "edge_cases", "count", "realism": {...}, "frames": [{"file", "format", "opp": [{"slot", "name",
"percent"}], "my": [{"slot", "name", "current", "max"}], "message", "banners"}]}.
Only the slots that show a plate are listed. The same seed and options give the same files.
"""

import argparse
import csv
import json
import shutil
import subprocess
import sys
from functools import lru_cache
from multiprocessing import Pool
from pathlib import Path

import numpy as np
from PIL import Image

from tools.render import battle, sprites, style, video
from tools.render.layout import FRAME_H, FRAME_W

ROOT = Path(__file__).resolve().parents[2]
POKEDEX = ROOT / "core" / "data" / "pokedex_ko.csv"
ABILITIES = ROOT / "core" / "data" / "abilities_ko.txt"

STATUSES = tuple(style.STATUS_COLOURS)
EMPTY_SLOT = 0.08        # a double battle's slot without a Pokémon (fainted, not replaced)
MESSAGES = (
    "가랏! {my}!",
    "상대 {opp}의 몸통박치기!",
    "{my}의 공격은 급소에 맞았다!",
    "효과가 굉장했다!",
    "상대 {opp}의 스피드가 떨어졌다!",
    "{my}은(는) 쓰러졌다!",
    "상대의 {opp}에게 효과가 별로인 듯하다...",
)


@lru_cache(maxsize=None)
def pokedex_names():
    """The display name of every dex number, as the logger's Pokédex keeps it: the first row of
    each number, a form suffix in parentheses dropped."""
    names = {}
    with open(POKEDEX, encoding="utf-8-sig") as f:
        rows = csv.reader(f)
        next(rows)
        for row in rows:
            if row and row[0].strip().isdigit():
                names.setdefault(int(row[0]), row[1].split("(")[0].strip() or row[1].strip())
    return tuple(sorted(names.items()))


@lru_cache(maxsize=None)
def ability_names():
    lines = ABILITIES.read_text(encoding="utf-8").splitlines()
    return tuple(line.strip() for line in lines if line.strip() and not line.startswith("#"))


@lru_cache(maxsize=None)
def sprite_files():
    return frozenset(sprites.table())


def sprite_of(dex):
    """The scene sprite of a dex number's first form, when the renderer has one."""
    file = f"{dex:04d}.png"
    return file if file in sprite_files() else None


def pick_pokemon(rng):
    dex, name = pokedex_names()[int(rng.integers(len(pokedex_names())))]
    return name, sprite_of(dex)


def pick_maximum(rng):
    if rng.random() < 0.8:
        return int(rng.integers(100, 401))
    return int(rng.integers(1, 1000))


def pick_current(rng, maximum):
    roll = rng.random()
    if roll < 0.15:
        return maximum
    if roll < 0.2:
        return 0
    return int(rng.integers(0, maximum + 1))


def pick_percent(rng):
    roll = rng.random()
    if roll < 0.1:
        return 100
    if roll < 0.15:
        return 0
    return int(rng.integers(0, 101))


def pick_status(rng):
    return STATUSES[int(rng.integers(len(STATUSES)))] if rng.random() < 0.3 else None


def present_slots(rng, fmt):
    """Which slots show a plate; a double battle may leave one of them empty, never both."""
    if fmt == "single":
        return [True]
    shown = [rng.random() >= EMPTY_SLOT for _ in range(2)]
    return shown if any(shown) else [True, True]


def random_screen(seed, index):
    """One battle screen and its truth entry; the same (seed, index) gives the same screen."""
    rng = np.random.default_rng([seed, index])
    fmt = "single" if rng.random() < 0.5 else "double"
    opp, opp_truth = [], []
    for slot, shown in enumerate(present_slots(rng, fmt), 1):
        if not shown:
            opp.append(None)
            continue
        name, sprite = pick_pokemon(rng)
        percent = pick_percent(rng)
        opp.append(battle.OppPlate(name, percent, pick_status(rng), sprite))
        opp_truth.append({"slot": slot, "name": name, "percent": percent})
    my, my_truth = [], []
    for slot, shown in enumerate(present_slots(rng, fmt), 1):
        if not shown:
            my.append(None)
            continue
        name, sprite = pick_pokemon(rng)
        maximum = pick_maximum(rng)
        current = pick_current(rng, maximum)
        my.append(battle.MyPlate(name, current, maximum, pick_status(rng), sprite))
        my_truth.append({"slot": slot, "name": name, "current": current, "max": maximum})
    message = None
    if rng.random() < 0.5:
        text = MESSAGES[int(rng.integers(len(MESSAGES)))].format(
            my=(my_truth or [{"name": "리자몽"}])[0]["name"], opp=opp_truth[0]["name"])
        shown = None if rng.random() < 0.5 else int(rng.integers(1, len(text) + 1))
        message = battle.Message(text, shown)
    banners = {}
    for side, plates in (("my", my_truth), ("opp", opp_truth)):
        if plates and rng.random() < 0.3:
            what = ability_names()[int(rng.integers(len(ability_names())))]
            who = plates[0]["name"] if rng.random() < 0.8 else None
            banners[side] = battle.Banner(what, who, 1.0 if rng.random() < 0.8 else float(rng.uniform(0.3, 1.0)))
    screen = battle.BattleScreen(fmt, my, opp, message, banners, seed=int(rng.integers(1 << 30)))
    truth = {"format": fmt, "opp": opp_truth, "my": my_truth, "message": message is not None,
             "banners": sorted(banners)}
    # Where the brightness drift stands in its 7-second cycle for this frame.
    return screen, truth, float(rng.uniform(0.0, 7.0))


# Screens with the values that are hardest to get right: single digits and 0 at the smallest
# height (the single battle's maximum), the widest numbers, 0 % and 100 %, runs of "1", empty
# slots of a double battle, status labels, banners and the message box over the scene.
# (format, opponent plates, own plates, message, banner sides); None leaves a slot empty.
EDGE_CASES = (
    ("single", [("피카츄", 100, None)], [("리자몽", 0, 1, None)], None, ()),
    ("single", [("한카리아스", 0, None)], [("망나뇽", 100, 100, None)], None, ()),
    ("single", [("팬텀", 1, "독")], [("갸라도스", 999, 999, "마비")], "효과가 굉장했다!", ("my", "opp")),
    ("single", [("미라이돈", 10, None)], [("이상해꽃", 1, 110, "화상")], None, ("opp",)),
    ("single", [("잠만보", 11, "잠듦")], [("코라이돈", 11, 11, None)], "가랏! 코라이돈!", ()),
    ("single", [("토게키스", 100, None)], [("마기라스", 404, 404, None)], None, ("my",)),
    ("double", [("피카츄", 100, None), ("리자몽", 0, None)],
     [("망나뇽", 0, 118, None), ("한카리아스", 408, 408, None)], None, ()),
    ("double", [None, ("팬텀", 7, "혼란")], [("잠만보", 10, 10, None), None], "효과가 굉장했다!", ("opp",)),
    ("double", [("토게키스", 99, "얼음"), ("미라이돈", 100, None)],
     [("갸라도스", 111, 111, "맹독"), ("마기라스", 888, 909, None)], None, ("my", "opp")),
    ("double", [("코라이돈", 20, None), None], [("이상해꽃", 3, 5, "마비"), ("리자몽", 250, 500, None)],
     "상대 코라이돈의 스피드가 떨어졌다!", ()),
    ("double", [("한카리아스", 1, None), ("망나뇽", 61, None)], [None, ("피카츄", 1, 1, None)], None, ("my",)),
)


def edge_screen(index):
    fmt, opp_plates, my_plates, text, banner_sides = EDGE_CASES[index]
    dex_of = {name: dex for dex, name in pokedex_names()}
    opp = [None if p is None else battle.OppPlate(*p, sprite_of(dex_of[p[0]])) for p in opp_plates]
    my = [None if p is None else battle.MyPlate(*p, sprite_of(dex_of[p[0]])) for p in my_plates]
    opp_truth = [{"slot": k, "name": p.name, "percent": p.percent} for k, p in enumerate(opp, 1) if p]
    my_truth = [{"slot": k, "name": p.name, "current": p.current, "max": p.max} for k, p in enumerate(my, 1) if p]
    banners = {side: battle.Banner("위협", (my_truth if side == "my" else opp_truth)[0]["name"])
               for side in banner_sides}
    message = battle.Message(text) if text else None
    screen = battle.BattleScreen(fmt, my, opp, message, banners, seed=index)
    truth = {"format": fmt, "opp": opp_truth, "my": my_truth, "message": message is not None,
             "banners": sorted(banners)}
    return screen, truth, 0.0


def frame_name(index):
    return f"frame_{index:05d}.png"


class Job:
    """Renders and degrades one frame in a worker process."""

    def __init__(self, seed, realism, out_dir, write, edge):
        self.seed, self.realism, self.out_dir, self.write = seed, realism, out_dir, write
        self.edges = len(EDGE_CASES) if edge else 0

    def __call__(self, index):
        if index < self.edges:
            screen, truth, t = edge_screen(index)
        else:
            screen, truth, t = random_screen(self.seed, index - self.edges)
        image = video.degrade(battle.render(screen), self.realism, self.seed, index, t)
        truth = {"file": frame_name(index), **truth}
        if self.write:
            # Fast compression: these frames are read once and thrown away.
            image.save(self.out_dir / frame_name(index), format="PNG", compress_level=1)
            return truth, None
        return truth, image.tobytes()


def h264_round_trip(frames, crf, out_dir, count):
    """Encode the raw frames as one H.264 stream (yuv420p) and decode it back into PNG files."""
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        raise RuntimeError("the ffmpeg command-line tool is needed for --h264")
    stream = out_dir / "frames.mp4"
    encode = [ffmpeg, "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
              "-s", f"{FRAME_W}x{FRAME_H}", "-framerate", "30", "-i", "-", "-c:v", "libx264",
              "-preset", "veryfast", "-crf", str(crf), "-pix_fmt", "yuv420p", "-threads", "2",
              str(stream)]
    proc = subprocess.Popen(encode, stdin=subprocess.PIPE)
    for pixels in frames:
        proc.stdin.write(pixels)
    proc.stdin.close()
    if proc.wait() != 0:
        raise RuntimeError(f"ffmpeg could not encode the frames ({proc.returncode})")
    decode = [ffmpeg, "-loglevel", "error", "-i", str(stream), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    proc = subprocess.Popen(decode, stdout=subprocess.PIPE)
    size = FRAME_W * FRAME_H * 3
    written = 0
    while written < count:
        pixels = proc.stdout.read(size)
        if len(pixels) < size:
            break
        Image.frombytes("RGB", (FRAME_W, FRAME_H), pixels).save(
            out_dir / frame_name(written), format="PNG", compress_level=1)
        written += 1
    proc.stdout.close()
    if proc.wait() != 0 or written != count:
        raise RuntimeError(f"ffmpeg decoded {written} of {count} frames")
    stream.unlink()


def generate(out_dir, count, seed, realism, h264=None, workers=1, edge=False):
    """`count` random frames, after the fixed EDGE_CASES when `edge` is set."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    count += len(EDGE_CASES) if edge else 0
    job = Job(seed, realism, out_dir, h264 is None, edge)
    truths = []

    def pixels(results):
        for truth, raw in results:
            truths.append(truth)
            yield raw

    def run(results):
        if h264 is None:
            for _ in pixels(results):
                pass
        else:
            h264_round_trip(pixels(results), h264, out_dir, count)

    if workers <= 1:
        run(map(job, range(count)))
    else:
        with Pool(workers) as pool:
            run(pool.imap(job, range(count), chunksize=4))
    realism_json = {"jitter": realism.jitter, "blur": realism.blur, "brightness": realism.brightness,
                    "jpeg": realism.jpeg_quality, "h264": h264}
    document = {"seed": seed, "edge_cases": edge, "count": count, "realism": realism_json, "frames": truths}
    path = out_dir / "truth.json"
    path.write_text(json.dumps(document, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    return path, count


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m tools.eval.hp_frames", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jitter", type=int, default=0, help="max UI shift in pixels per frame")
    parser.add_argument("--blur", type=float, default=0.0, help="Gaussian blur radius")
    parser.add_argument("--brightness", type=float, default=0.0, help="max brightness drift in levels")
    parser.add_argument("--jpeg", type=int, default=None, help="JPEG quality of each frame")
    parser.add_argument("--h264", type=int, default=None, metavar="CRF",
                        help="pass the frames through H.264 (yuv420p) at this CRF")
    parser.add_argument("--edge-cases", action="store_true",
                        help="begin with the fixed screens of hard values, then --count random ones")
    parser.add_argument("--workers", type=int, default=2, help="rendering processes")
    args = parser.parse_args(argv)
    if args.count < 0 or (args.count == 0 and not args.edge_cases):
        parser.error("--count must be at least 1 (or 0 with --edge-cases)")
    realism = video.Realism(args.jitter, args.blur, args.brightness, args.jpeg)
    try:
        path, count = generate(args.out, args.count, args.seed, realism, args.h264, args.workers, args.edge_cases)
    except (RuntimeError, OSError) as e:
        print(f"hp_frames: {e}", file=sys.stderr)
        return 1
    print(f"{count} frames and {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
