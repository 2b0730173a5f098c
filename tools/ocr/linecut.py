"""The recogniser's line finding and model input, step for step as the C++ recogniser does them, so
that the model is trained on exactly the line images it will be given.

A crop (H x W x 3 uint8 RGB) -> gray copy -> ink threshold -> text rows -> column bounds -> line
images with their margins -> each resized to height 48 (width at most 320) -> B, G, R planes.
"""

import numpy as np
from PIL import Image

MODEL_HEIGHT = 48
MODEL_WIDTH = 320
ROW_MARGIN = 6
MIN_INK_PIXELS = 5
MIN_ROW_HEIGHT = 12
RUN_GAP = 16
MARK_WIDTH = 24
MARK_DISTANCE = 30
MARK_HEIGHT_RATIO = 0.7


def gray(rgb):
    rgb = rgb.astype(np.uint32)
    return ((1063 * rgb[..., 0] + 3576 * rgb[..., 1] + 361 * rgb[..., 2]) // 5000).astype(np.uint8)


def ink_threshold(g):
    """(has_text, threshold): median plus half the contrast to the 99.5th percentile, at least 25."""
    n = g.size
    if n == 0:
        return False, 0
    mid, high = n // 2, n * 995 // 1000
    values = np.partition(g.ravel(), (mid, high))
    median, top = int(values[mid]), int(values[high])
    contrast = top - median
    return contrast >= 60, min(255, median + max(25, contrast // 2))


def lower_part_of(above, below):
    """A band at most a tenth higher than the band above and at most 3/10 of its height below it: the
    letters of a short line that stand apart below the rest (final consonants, vowels beneath), not a
    line of their own."""
    height = above[1] - above[0]
    return (below[1] - below[0]) * 10 <= height * 11 and (below[0] - above[1]) * 10 <= height * 3


def find_text_rows(g, threshold):
    counts = (g > threshold).sum(axis=1)
    bands, start = [], None
    for y, c in enumerate(counts):
        if c >= MIN_INK_PIXELS:
            if start is None:
                start = y
        elif start is not None:
            bands.append((start, y))
            start = None
    if start is not None:
        bands.append((start, len(counts)))
    rows = []
    for band in bands:
        if band[1] - band[0] < MIN_ROW_HEIGHT:
            continue
        if rows and lower_part_of(rows[-1], band):
            rows[-1] = (rows[-1][0], band[1])
        else:
            rows.append(band)
    return rows


def ink_column_runs(ink):
    """ink: bool (rows x W) of the line band."""
    cols = np.nonzero(ink.any(axis=0))[0]
    runs = []
    for x in cols:
        if runs and x - runs[-1][1] < RUN_GAP:
            runs[-1][1] = int(x)
        else:
            runs.append([int(x), int(x)])
    return [tuple(r) for r in runs]


def _ink_height(ink, run):
    rows = np.nonzero(ink[:, run[0]:run[1] + 1].any(axis=1))[0]
    return int(rows[-1] - rows[0] + 1) if len(rows) else 0


def text_column_bounds(g, y0, y1, threshold):
    ink = g[y0:y1] > threshold
    runs = ink_column_runs(ink)
    if not runs:
        return None
    widest = max(range(len(runs)), key=lambda i: (runs[i][1] - runs[i][0], i))
    reference = MARK_HEIGHT_RATIO * _ink_height(ink, runs[widest])
    while len(runs) > 1:
        first, nxt = runs[0], runs[1]
        if first[1] - first[0] > MARK_WIDTH:
            break
        if nxt[0] - first[1] > MARK_DISTANCE:
            runs.pop(0)
            continue
        if _ink_height(ink, first) >= reference:
            break
        runs.pop(0)
    while len(runs) > 1:
        last, prev = runs[-1], runs[-2]
        if last[1] - last[0] > MARK_WIDTH:
            break
        if last[0] - prev[1] > MARK_DISTANCE:
            runs.pop()
            continue
        if _ink_height(ink, last) >= reference:
            break
        runs.pop()
    return runs[0][0], runs[-1][1]


def line_boxes(rgb):
    """(x0, y0, x1, y1, first ink column, last ink column) of each text line, top to bottom."""
    g = gray(rgb)
    has_text, threshold = ink_threshold(g)
    if not has_text:
        return []
    h, w = g.shape
    boxes = []
    for top, bottom in find_text_rows(g, threshold):
        y0, y1 = max(0, top - ROW_MARGIN), min(h, bottom + ROW_MARGIN)
        bounds = text_column_bounds(g, y0, y1, threshold)
        if bounds is None:
            continue
        x0, x1 = max(0, bounds[0] - ROW_MARGIN), min(w, bounds[1] + ROW_MARGIN + 1)
        boxes.append((x0, y0, x1, y1) + bounds)
    return boxes


def cut_lines(rgb):
    """The line images of a crop, top to bottom, as the recogniser cuts them."""
    return [rgb[y0:y1, x0:x1] for x0, y0, x1, y1, _, _ in line_boxes(rgb)]


def target_width(w, h):
    """round(w / max(h, 1) * 48), halves away from zero, clamped to 1..320."""
    v = w / max(h, 1) * MODEL_HEIGHT
    return int(min(MODEL_WIDTH, max(1, np.floor(v + 0.5))))


def resize_line(line):
    """Triangle-filtered resize to the model's height (uint8 RGB, 48 x width)."""
    h, w = line.shape[:2]
    tw = target_width(w, h)
    return np.asarray(Image.fromarray(line).resize((tw, MODEL_HEIGHT), Image.BILINEAR))


def model_input(resized_lines):
    """float32 [N, 3, 48, 320]: B, G, R planes of (v / 255 - 0.5) * 2, zero to the right."""
    x = np.zeros((len(resized_lines), 3, MODEL_HEIGHT, MODEL_WIDTH), np.float32)
    for i, line in enumerate(resized_lines):
        w = line.shape[1]
        planes = line[..., ::-1].transpose(2, 0, 1).astype(np.float32)
        x[i, :, :, :w] = (planes / 255.0 - 0.5) * 2.0
    return x
