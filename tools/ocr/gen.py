#!/usr/bin/python3
"""Training and test lines: region crops drawn by the screen renderer (tools/render), spoilt like a
capture, cut into lines exactly as the recogniser cuts them, and resized to the model's height.

  gen.py shards --out DIR --first-seed S --shards K [--lines N]   training shards (background job)
  gen.py evalset --out DIR --kind message|banner|name --count N --seed S [--face F] [--capture]

A shard (shard_<seed>.npz) holds N lines: `pixels` uint8 [48, total width, 3] (RGB, lines side by
side), `offsets` [N + 1], `texts`, `kinds`. An evaluation set is a folder of region crops as the
program sees them (PNG) and truth.tsv: file, kind, text with its lines joined by "\\n".
"""

import argparse
import contextlib
import inspect
import io
import os
import random
import sys
import time
from pathlib import Path

import numpy as np
from PIL import Image, ImageFilter

sys.path.insert(0, str(Path(__file__).resolve().parent))
import linecut  # noqa: E402
import texts  # noqa: E402

# The renderer is the package tools/render; another checkout of it can be named in VELLUMARK_RENDER
# (the folder that holds the package).
sys.path.insert(0, os.environ.get("VELLUMARK_RENDER", str(texts.ROOT / "tools")))
from render import battle, fonts, layout, preview, style  # noqa: E402

# Background seeds: a frame background is costly to draw, so scenes reuse a small pool of them;
# test crops use a pool of their own.
BACKGROUNDS = 16
EVAL_SEED_BASE = 1_000_000_000

# Faces kept out of training, for a figure on a face the model never saw.
HELD_OUT_FACES = ("noto-sans-cjk-kr-b", "noto-sans-cjk-kr-r")
DEFAULT_FACE_SHARE = 0.3

MESSAGE_REGION = layout.REGIONS["배틀메시지"]
BANNER_REGIONS = {side: layout.REGIONS[name] for side, name in layout.BANNER_REGIONS.items()}
NAME_REGIONS = {
    ("single", "opp"): ["싱글상대이름"], ("single", "my"): ["싱글내이름"],
    ("double", "opp"): ["상대1이름", "상대2이름"], ("double", "my"): ["내1이름", "내2이름"],
}
SIZE_NAMES = ("MESSAGE_SIZE", "BANNER_SIZE", "NAME_SIZE_SINGLE", "NAME_SIZE_DOUBLE", "TOP_SIZE",
              "BOTTOM_LEFT_SIZE")
SPRITES = ["0001.png", "0004.png", "0007.png", "0025.png", "0094.png", "0149.png"]


# Further installed Korean faces that the renderer does not name, for training only: more stroke
# shapes and weights than the game's look alone (serif faces included, at a lower share).
EXTRA_FACES = {
    "nanum-gothic-coding-r": ("/usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf", 0, "fonts-nanum"),
    "nanum-gothic-coding-b": ("/usr/share/fonts/truetype/nanum/NanumGothicCodingBold.ttf", 0, "fonts-nanum"),
    "nanum-myeongjo-r": ("/usr/share/fonts/truetype/nanum/NanumMyeongjo.ttf", 0, "fonts-nanum"),
    "nanum-myeongjo-b": ("/usr/share/fonts/truetype/nanum/NanumMyeongjoBold.ttf", 0, "fonts-nanum"),
    "un-graphic-r": ("/usr/share/fonts/truetype/unfonts-core/UnGraphic.ttf", 0, "fonts-unfonts-core"),
    "un-dinaru-r": ("/usr/share/fonts/truetype/unfonts-core/UnDinaru.ttf", 0, "fonts-unfonts-core"),
    "un-dinaru-b": ("/usr/share/fonts/truetype/unfonts-core/UnDinaruBold.ttf", 0, "fonts-unfonts-core"),
    "un-dinaru-l": ("/usr/share/fonts/truetype/unfonts-core/UnDinaruLight.ttf", 0, "fonts-unfonts-core"),
}
SERIF_FACES = ("nanum-myeongjo-r", "nanum-myeongjo-b")
for _name, _entry in EXTRA_FACES.items():
    fonts.FACES.setdefault(_name, _entry)


def training_faces():
    faces = [f for f in fonts.available_faces() if f not in HELD_OUT_FACES]
    # Serif faces once in the list, every other face twice.
    return [f for f in faces for _ in range(1 if f in SERIF_FACES else 2)]


@contextlib.contextmanager
def text_style(scale, colour):
    """Text size and colour of the renderer's style, changed for one drawing."""
    saved = {name: getattr(style, name) for name in SIZE_NAMES + ("TEXT",)}
    try:
        for name in SIZE_NAMES:
            setattr(style, name, max(8, round(saved[name] * scale)))
        style.TEXT = colour
        yield
    finally:
        for name, value in saved.items():
            setattr(style, name, value)


def render_region(module, screen, box):
    """The rectangle `box` of a rendered frame; drawn alone when the renderer can draw a part."""
    if "box" in inspect.signature(module.render).parameters:
        return module.render(screen, box=box)
    return module.render(screen).crop(box)


def jittered_box(region, rng, amount):
    dx, dy = rng.randint(-amount, amount), rng.randint(-amount, amount)
    return (region.x + dx, region.y + dy, region.x + dx + region.w, region.y + dy + region.h)


# --- scenes: (crop, expected line texts) -----------------------------------------------------------

def visible_message_lines(text, shown, face):
    """The lines of a message box printed up to `shown` characters, as the box shows them."""
    remaining = len(text) if shown is None else shown
    out = []
    for line in battle.message_lines(text, face):
        out.append(line[:max(0, remaining)])
        remaining -= len(line) + 1
    return out


def message_scene(rng, face, seed, text, jitter, partial=0.25):
    """The box with `text`; with probability `partial` only printed up to a random character."""
    shown = rng.randint(1, len(text)) if rng.random() < partial else None
    lines = visible_message_lines(text, shown, face)
    screen = battle.BattleScreen(message=battle.Message(text, shown), face=face, seed=seed)
    return render_region(battle, screen, jittered_box(MESSAGE_REGION, rng, jitter)), lines


def banner_scene(rng, face, seed, who, what, jitter):
    side = rng.choice(["my", "opp"])
    banner = battle.Banner(what, who)
    screen = battle.BattleScreen(banners={side: banner}, face=face, seed=seed)
    return render_region(battle, screen, jittered_box(BANNER_REGIONS[side], rng, jitter)), banner.lines()


def name_scene(rng, face, seed, name, jitter):
    fmt, side = rng.choice(["single", "double"]), rng.choice(["my", "opp"])
    slots = NAME_REGIONS[(fmt, side)]
    slot = rng.randrange(len(slots))
    status = rng.choice(texts.STATUS_WORDS) if rng.random() < 0.2 else None
    plates = [None] * len(slots)
    if side == "opp":
        plates[slot] = battle.OppPlate(name, rng.randint(0, 100), status)
        screen = battle.BattleScreen(format=fmt, opp=plates, face=face, seed=seed)
    else:
        top = rng.randint(1, 400)
        plates[slot] = battle.MyPlate(name, rng.randint(0, top), top, status)
        screen = battle.BattleScreen(format=fmt, my=plates, face=face, seed=seed)
    crop = render_region(battle, screen, jittered_box(layout.REGIONS[slots[slot]], rng, jitter))
    return crop, [name]


def preview_scene(rng, face, seed, top, status, jitter):
    screen = preview.PreviewScreen(SPRITES, SPRITES, face=face, seed=seed,
                                   top_text=top if top is not None else None,
                                   status_text=status if status is not None else preview.DEFAULT_STATUS_TEXT)
    if top is not None:
        return render_region(preview, screen, jittered_box(layout.REGIONS["화면상단"], rng, jitter)), [top]
    return render_region(preview, screen, jittered_box(layout.REGIONS["화면좌하단"], rng, jitter)), [status]


def training_scene(rng, face, seed, jitter):
    """(kind, crop, expected lines) of a random region with a random text."""
    r = rng.random()
    if r < 0.56:
        text = texts.message(rng) if rng.random() < 0.9 else texts.random_syllables(rng, 24)
        return ("message",) + message_scene(rng, face, seed, text, jitter)
    if r < 0.72:
        who, what = texts.banner(rng)
        if rng.random() < 0.1:
            what = texts.random_syllables(rng, 8).replace(" ", "")
        return ("banner",) + banner_scene(rng, face, seed, who, what, jitter)
    if r < 0.92:
        name = texts.pokemon_name(rng) if rng.random() < 0.85 else texts.random_syllables(rng, 6)
        return ("name",) + name_scene(rng, face, seed, name, jitter)
    if r < 0.96:
        return ("top",) + preview_scene(rng, face, seed, texts.top_text(rng), None, jitter)
    return ("bottom",) + preview_scene(rng, face, seed, None, texts.status_text(rng), jitter)


# --- capture artefacts ----------------------------------------------------------------------------

def spoil(crop, rng):
    """Blur, light changes, chroma subsampling and compression, noise: what a capture card and its
    video encoding do to the picture."""
    if rng.random() < 0.35:
        crop = crop.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 1.0)))
    a = np.asarray(crop).astype(np.float32)
    if rng.random() < 0.5:
        a = a * rng.uniform(0.8, 1.12) + rng.uniform(-18, 18)
    if rng.random() < 0.3:
        a = a + np.random.default_rng(rng.randrange(1 << 30)).normal(0, rng.uniform(1, 5), a.shape)
    crop = Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8))
    if rng.random() < 0.6:
        buf = io.BytesIO()
        crop.save(buf, "JPEG", quality=rng.randint(35, 95), subsampling=2)
        crop = Image.open(io.BytesIO(buf.getvalue())).convert("RGB")
    return crop


# --- lines ----------------------------------------------------------------------------------------

def prepared_crop(kind, crop):
    """The image the recogniser is given: name plates are read three times enlarged."""
    if kind == "name":
        return crop.resize((crop.width * 3, crop.height * 3), Image.LANCZOS)
    return crop


def read_text(expected):
    """The lines a perfect reading gives: trimmed, empty ones left out, and a run of spaces read as
    one (a wider gap is still one space to the model)."""
    return [" ".join(t.split()) for t in expected if t.strip()]


def runs_past_edge(kind, crop):
    """Whether text touches the crop's left or right edge: the region does not show all of it."""
    rgb = np.asarray(prepared_crop(kind, crop))
    return any(first == 0 or last == rgb.shape[1] - 1 for *_, first, last in linecut.line_boxes(rgb))


def lines_of(kind, crop, expected):
    """(resized line image, text) pairs, or None when the cut does not give the expected lines
    (a line that spills over the crop's edge, rows that merge)."""
    wanted = read_text(expected)
    rgb = np.asarray(prepared_crop(kind, crop))
    boxes = linecut.line_boxes(rgb)
    if len(boxes) != len(wanted):
        return None
    if runs_past_edge(kind, crop):
        return None
    return [(linecut.resize_line(rgb[y0:y1, x0:x1]), text)
            for (x0, y0, x1, y1, _, _), text in zip(boxes, wanted)]


class LineSource:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.faces = training_faces()
        self.rejected = 0

    def face(self):
        return fonts.DEFAULT_FACE if self.rng.random() < DEFAULT_FACE_SHARE else self.rng.choice(self.faces)

    def lines(self):
        rng = self.rng
        scale = rng.uniform(0.88, 1.12) if rng.random() < 0.6 else 1.0
        grey = rng.randint(225, 255)
        colour = (grey, grey, max(0, grey - rng.randint(0, 10)))
        seed = rng.randrange(BACKGROUNDS)
        with text_style(scale, colour):
            try:
                kind, crop, expected = training_scene(rng, self.face(), seed, rng.choice([0, 0, 1, 2]))
            except ValueError:   # a message too long for the box
                return []
        if rng.random() < 0.7:
            crop = spoil(crop, rng)
        got = lines_of(kind, crop, expected)
        if got is None:
            self.rejected += 1
            return []
        return [(img, text, kind) for img, text in got]


def write_shard(path, items, compressed=False):
    """A shard: the line images side by side, their offsets, texts and kinds (compressed on request:
    the disk is shared, and a compressed shard is about a third of the size)."""
    widths = [img.shape[1] for img, _, _ in items]
    offsets = np.concatenate([[0], np.cumsum(widths)]).astype(np.int64)
    pixels = np.concatenate([img for img, _, _ in items], axis=1)
    tmp = path.with_suffix(".tmp.npz")
    save = np.savez_compressed if compressed else np.savez
    save(tmp, pixels=pixels, offsets=offsets, texts=np.array([t for _, t, _ in items]),
         kinds=np.array([k for _, _, k in items]))
    tmp.rename(path)


def drop_old_shards(out, keep):
    """Keeps the newest `keep` shards (by writing time): the trainer only reads the newest."""
    shards = sorted(out.glob("shard_*.npz"), key=lambda p: p.stat().st_mtime)
    for path in shards[:max(0, len(shards) - keep)]:
        path.unlink(missing_ok=True)


def make_shards(out, first_seed, shards, per_shard, keep):
    out.mkdir(parents=True, exist_ok=True)
    for seed in range(first_seed, first_seed + shards):
        path = out / f"shard_{seed:06d}.npz"
        if path.exists():
            continue
        source, items, started = LineSource(seed), [], time.time()
        while len(items) < per_shard:
            items.extend(source.lines())
        write_shard(path, items[:per_shard])
        print(f"{path.name}: {per_shard} lines in {time.time() - started:.0f}s, "
              f"{source.rejected} crops rejected", flush=True)
        if keep:
            drop_old_shards(out, keep)


# --- evaluation sets ------------------------------------------------------------------------------

def eval_scene(kind, rng, face, seed):
    if kind == "message":
        return message_scene(rng, face, seed, texts.message(rng), 0, partial=0)
    if kind == "banner":
        return banner_scene(rng, face, seed, *texts.banner(rng), 0)
    return name_scene(rng, face, seed, texts.pokemon_name(rng), 0)


def make_evalset(out, kind, count, seed, face, capture):
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(EVAL_SEED_BASE + seed)
    rows, n = [], 0
    while n < count:
        try:
            crop, expected = eval_scene(kind, rng, face, EVAL_SEED_BASE + n % BACKGROUNDS)
        except ValueError:
            continue
        if capture:
            crop = spoil(crop, rng)
        wanted = read_text(expected)
        if not wanted or runs_past_edge(kind, crop):
            continue
        name = f"{kind}_{n:05d}.png"
        crop.save(out / name)
        rows.append(f"{name}\t{kind}\t" + "\\n".join(wanted))
        n += 1
    (out / "truth.tsv").write_text("\n".join(rows) + "\n", encoding="utf-8")
    print(f"{out}: {count} {kind} crops, face {face}")


# Crops for the recogniser's end-to-end test (tests/data/ocr_*.png): fixed texts, the default face,
# test backgrounds. (file, kind, scene)
FIXTURES = [
    ("ocr_message.png", "message", lambda f, s: message_scene(random.Random(1), f, s, "상대 한카리아스는 기합의띠로 버텼다!", 0, 0)),
    ("ocr_message_two_lines.png", "message", lambda f, s: message_scene(
        random.Random(2), f, s, "상대 킬라플로르의 킬라플로르나이트와 트레이너의 모두링이 반응했다!", 0, 0)),
    ("ocr_banner.png", "banner", lambda f, s: banner_scene(random.Random(3), f, s, "갸라도스", "위협", 0)),
    ("ocr_name.png", "name", lambda f, s: name_scene(random.Random(4), f, s, "리자몽", 0)),
]


def make_fixtures(out):
    out.mkdir(parents=True, exist_ok=True)
    for k, (name, kind, scene) in enumerate(FIXTURES):
        crop, expected = scene(fonts.DEFAULT_FACE, EVAL_SEED_BASE + k)
        crop.save(out / name, optimize=True)
        print(f"{name}\t{kind}\t" + "\\n".join(read_text(expected)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("shards")
    s.add_argument("--out", type=Path, required=True)
    s.add_argument("--first-seed", type=int, required=True)
    s.add_argument("--shards", type=int, default=1)
    s.add_argument("--lines", type=int, default=5000)
    s.add_argument("--keep", type=int, default=0, help="delete all but the newest KEEP shards")
    e = sub.add_parser("evalset")
    e.add_argument("--out", type=Path, required=True)
    e.add_argument("--kind", choices=["message", "banner", "name"], required=True)
    e.add_argument("--count", type=int, default=2000)
    e.add_argument("--seed", type=int, default=0)
    e.add_argument("--face", default=fonts.DEFAULT_FACE)
    e.add_argument("--capture", action="store_true", help="spoil the crops like a capture")
    f = sub.add_parser("fixtures")
    f.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()
    if args.command == "fixtures":
        make_fixtures(args.out)
    elif args.command == "shards":
        make_shards(args.out, args.first_seed, args.shards, args.lines, args.keep)
    else:
        make_evalset(args.out, args.kind, args.count, args.seed, args.face, args.capture)


if __name__ == "__main__":
    main()
