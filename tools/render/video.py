"""Frames of a scenario over time: capture artefacts, PNG frames and an H.264 video via ffmpeg."""

import io
import json
import math
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import numpy as np
from PIL import Image, ImageFilter

from . import battle, preview
from .layout import FRAME_H, FRAME_W


@dataclass
class Realism:
    """What a capture card and its compression do to the picture. All off by default."""
    jitter: int = 0                  # the UI shifts by up to this many pixels per frame
    blur: float = 0.0                # Gaussian blur radius in pixels
    brightness: float = 0.0          # slow drift of all levels by up to this much
    jpeg_quality: Optional[int] = None

    @property
    def active(self):
        return bool(self.jitter or self.blur or self.brightness or self.jpeg_quality)


def _shift(pixels, dx, dy):
    """Move the picture by (dx, dy), repeating the edge rows and columns."""
    h, w = pixels.shape[:2]
    pad = max(abs(dx), abs(dy))
    padded = np.pad(pixels, ((pad, pad), (pad, pad), (0, 0)), mode="edge")
    return padded[pad - dy:pad - dy + h, pad - dx:pad - dx + w]


def degrade(image, realism, seed, index, t):
    """Apply the artefacts to one frame; the same seed and frame index give the same bytes."""
    if not realism.active:
        return image
    rng = np.random.default_rng([seed, index])
    pixels = np.asarray(image)
    if realism.jitter:
        dx, dy = rng.integers(-realism.jitter, realism.jitter + 1, 2)
        pixels = _shift(pixels, int(dx), int(dy))
    image = Image.fromarray(np.ascontiguousarray(pixels))
    if realism.blur:
        image = image.filter(ImageFilter.GaussianBlur(realism.blur))
    if realism.brightness:
        phase = (seed % 997) / 997 * 2 * math.pi
        delta = realism.brightness * math.sin(2 * math.pi * t / 7.0 + phase)
        lut = [min(255, max(0, round(v + delta))) for v in range(256)] * 3
        image = image.point(lut)
    if realism.jpeg_quality:
        buf = io.BytesIO()
        image.save(buf, format="JPEG", quality=realism.jpeg_quality)
        image = Image.open(io.BytesIO(buf.getvalue())).convert("RGB")
    return image


class FrameSource:
    """Renders a scenario's frames, reusing the last picture while the screen state stays the same
    (most frames of a battle only wait)."""

    def __init__(self, scenario, realism=None):
        self.scenario = scenario
        self.realism = realism or Realism()
        self._last_key = None
        self._last_image = None

    def clean(self, t):
        screen = self.scenario.screen_at(t)
        key = repr(screen)
        if key != self._last_key:
            if screen is None:
                self._last_image = Image.new("RGB", (FRAME_W, FRAME_H), (0, 0, 0))
            elif isinstance(screen, preview.PreviewScreen):
                self._last_image = preview.render(screen)
            else:
                self._last_image = battle.render(screen)
            self._last_key = key
        return self._last_image

    def frame(self, index, fps):
        t = index / fps
        return degrade(self.clean(t), self.realism, self.scenario.seed, index, t)


def frame_count(scenario, fps):
    return int(math.floor(scenario.end * fps)) + 1


def write_png(image, path):
    # Fixed settings and no metadata, so equal pictures give equal files.
    image.save(path, format="PNG", compress_level=6)


def write_frames(scenario, out_dir, fps, realism=None):
    """One PNG per frame, named frame_00000.png on."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    source = FrameSource(scenario, realism)
    paths = []
    for index in range(frame_count(scenario, fps)):
        path = out_dir / f"frame_{index:05d}.png"
        write_png(source.frame(index, fps), path)
        paths.append(path)
    return paths


def write_video(scenario, path, fps=30, realism=None, crf=20):
    """H.264 in yuv420p, as a capture card's compressed stream would deliver it."""
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        raise RuntimeError("the ffmpeg command-line tool is needed to write a video")
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    cmd = [ffmpeg, "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
           "-s", f"{FRAME_W}x{FRAME_H}", "-framerate", str(fps), "-i", "-",
           "-c:v", "libx264", "-preset", "veryfast", "-crf", str(crf), "-pix_fmt", "yuv420p",
           "-movflags", "+faststart", str(path)]
    source = FrameSource(scenario, realism)
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        for index in range(frame_count(scenario, fps)):
            proc.stdin.write(source.frame(index, fps).tobytes())
        proc.stdin.close()
    except BrokenPipeError:
        pass
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.wait() != 0:
        raise RuntimeError(f"ffmpeg failed ({proc.returncode}): {err.strip()}")
    return path


def write_truth(scenario, path, fps=None):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(scenario.truth(fps), ensure_ascii=False, indent=2) + "\n",
                    encoding="utf-8")
    return path
