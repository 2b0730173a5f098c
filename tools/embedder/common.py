"""What the embedder's scripts share: the database's names and backgrounds, rendered team-preview
crops with capture artefacts, the logger's exact input preparation, and the network."""

import csv
import math
from functools import lru_cache
from pathlib import Path

import numpy as np

from tools import render

ROOT = Path(__file__).resolve().parents[2]
NAMES_FILE = ROOT / "tools/embedder/names.txt"
SPRITE_W, SPRITE_H = 128, 114
INPUT_SIDE = 392
POOL = 4
POOLED_SIDE = INPUT_SIDE // POOL
EMBEDDING_SIZE = 384
MEAN = (0.485, 0.456, 0.406)
STD = (0.229, 0.224, 0.225)

# The two columns of slot panels, widened a little and aligned to the 16-pixel blocks of the
# compression, so artefacts fall on the crops as they do on a whole frame.
PANEL_BOXES = {"my": (272, 144, 624, 912), "opp": (1360, 144, 1648, 912)}


@lru_cache(maxsize=None)
def names():
    lines = NAMES_FILE.read_text(encoding="utf-8").splitlines()
    return tuple(line for line in lines if line and not line.startswith("#"))


@lru_cache(maxsize=None)
def _sprite_table():
    with open(ROOT / "tools/render/data/sprites.csv", encoding="utf-8") as f:
        return {row["file"]: row for row in csv.DictReader(f)}


def sprite_types(name):
    """The Korean type names of a sprite in the renderer's table, in the game's slot order."""
    return [t for t in _sprite_table()[name]["types"].split("/") if t]


def background_index(side, slot, selected):
    """Index into BACKGROUND_NAMES: my1_sel, my1_unsel, ..., my6_unsel, opp1_opp, ..., opp6_opp."""
    if side == "opp":
        return 12 + slot - 1
    return (slot - 1) * 2 + (0 if selected else 1)


def random_realism(rng, clean_share=0.1):
    """Capture artefacts as a card and its compression might add; now and then none at all."""
    if rng.random() < clean_share:
        return render.Realism()
    return render.Realism(
        jitter=int(rng.integers(0, 3)),
        blur=float(rng.choice([0.0, rng.uniform(0.3, 1.3)])),
        brightness=float(rng.uniform(0, 14)),
        jpeg_quality=int(rng.integers(30, 96)) if rng.random() < 0.9 else None)


def random_screen(rng, seed):
    """Two random parties of distinct sprites and up to four random picks."""
    pool = names()
    picks = [int(s) for s in rng.permutation(6)[:int(rng.integers(0, 5))] + 1]
    return render.PreviewScreen(
        my_party=[str(n) for n in rng.choice(pool, 6, replace=False)],
        opp_party=[str(n) for n in rng.choice(pool, 6, replace=False)],
        picks=picks, mode=str(rng.choice(["rank", "casual"])), format=str(rng.choice(["single", "double"])),
        seed=seed)


def slot_crops(screen, realism, seed, index):
    """The twelve sprite crops of a rendered screen: (pixels 114x128x3, sprite name, background index)."""
    t = index / 30.0
    crops = []
    for side, party in (("my", screen.my_party), ("opp", screen.opp_party)):
        box = PANEL_BOXES[side]
        patch = np.asarray(render.degrade(render.render_preview(screen, box), realism, seed, index, t))
        for slot in range(1, 7):
            x, y = render.sprite_corner(side, slot)
            x, y = x - box[0], y - box[1]
            selected = slot in screen.picks
            crops.append((patch[y:y + SPRITE_H, x:x + SPRITE_W].copy(), party[slot - 1],
                          background_index(side, slot, selected)))
    return crops


def clean_crop(name, background):
    """The sprite over a slot background (such as "my3_sel") as an artefact-free frame shows it."""
    return np.asarray(render.sprite_tile(name, background))


# --- the logger's input preparation -----------------------------------------------------------

def _triangle(x):
    return np.maximum(0.0, 1.0 - np.abs(x)).astype(np.float32)


@lru_cache(maxsize=None)
def resize_weights(source, target):
    """Triangle-filter weights (target x source) computed as the logger computes them, in float32."""
    f = np.float32
    ratio = f(source) / f(target)
    sratio = max(ratio, f(1.0))
    support = f(1.0) * sratio
    w = np.zeros((target, source), np.float32)
    for out in range(target):
        centre = (f(out) + f(0.5)) * ratio
        left = min(max(int(math.floor(centre - support)), 0), source - 1)
        right = min(max(int(math.ceil(centre + support)), left + 1), source)
        taps = np.arange(left, right, dtype=np.float32)
        k = _triangle((taps - (centre - f(0.5))) / sratio)
        total = k.sum(dtype=np.float32)
        w[out, left:right] = k / total if total != 0 else k
    return w


def _normalise(x, torch):
    mean = torch.tensor(MEAN).view(1, 3, 1, 1)
    std = torch.tensor(STD).view(1, 3, 1, 1)
    return (x / 255.0 - mean) / std


def model_input(crops_uint8, torch):
    """Batch of crops (N, H, W, 3) uint8 -> the model input (N, 3, 392, 392) float32, as the logger
    prepares it: triangle resize (vertical pass first, rounded and clamped), then mean and std."""
    x = torch.as_tensor(np.ascontiguousarray(crops_uint8)).permute(0, 3, 1, 2).float()
    _, _, h, w = x.shape
    if (h, w) != (INPUT_SIDE, INPUT_SIDE):
        wv = torch.as_tensor(resize_weights(h, INPUT_SIDE))
        wh = torch.as_tensor(resize_weights(w, INPUT_SIDE))
        x = torch.floor(torch.matmul(torch.matmul(wv, x), wh.t()) + 0.5).clamp_(0, 255)
    return _normalise(x, torch)


@lru_cache(maxsize=None)
def pooled_resize_weights(source):
    """Resize to 392 followed by the network's 4x4 average pooling, as one (98 x source) matrix."""
    w = resize_weights(source, INPUT_SIDE)
    return w.reshape(POOLED_SIDE, POOL, source).mean(axis=1)


def pooled_input(crops_uint8, torch):
    """What the network sees after its pooling stage, computed straight from the crops (training
    only: it skips the rounding of the resized image, which moves no value by more than half a level)."""
    x = torch.as_tensor(np.ascontiguousarray(crops_uint8)).permute(0, 3, 1, 2).float()
    _, _, h, w = x.shape
    wv = torch.as_tensor(pooled_resize_weights(h))
    wh = torch.as_tensor(pooled_resize_weights(w))
    return _normalise(torch.matmul(torch.matmul(wv, x), wh.t()), torch)


# --- the network ------------------------------------------------------------------------------

def build_model(torch):
    nn = torch.nn

    def conv(cin, cout, stride=1):
        return nn.Sequential(nn.Conv2d(cin, cout, 3, stride, 1, bias=False), nn.BatchNorm2d(cout),
                             nn.ReLU(inplace=True))

    class SpriteEmbedder(nn.Module):
        """The 392x392 input is a 3x upscale of a 128x114 crop, so a 4x4 average pooling first
        loses nothing of the sprite and leaves a 98x98 image for a small plain network."""

        def __init__(self):
            super().__init__()
            self.pool = nn.AvgPool2d(POOL, POOL)
            self.features = nn.Sequential(
                conv(3, 32, 2), conv(32, 32),
                conv(32, 64, 2), conv(64, 64),
                conv(64, 128, 2), conv(128, 128),
                conv(128, 256, 2))
            # One weight per place of the last feature map, so places that show only panel can count
            # for less than the sprite's; zero weights start as a plain average.
            self.attention = nn.Conv2d(256, 1, 1)
            nn.init.zeros_(self.attention.weight)
            nn.init.zeros_(self.attention.bias)
            self.head = nn.Linear(256, EMBEDDING_SIZE)

        def forward_pooled(self, pooled):
            features = self.features(pooled)
            weights = torch.softmax(self.attention(features).flatten(2), dim=2)
            return self.head((features.flatten(2) * weights).sum(dim=2))

        def forward(self, image):
            return self.forward_pooled(self.pool(image))

    return SpriteEmbedder()
