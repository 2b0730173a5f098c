"""Small Python twins of the logger's pixel readers, used to check rendered screens.

They follow the C++ readers step by step (white mask, glyph split search, ink lines, nearest
template) so a test can tell whether a rendered crop reads as intended without the model.
"""

import math
from functools import lru_cache

import numpy as np


def luma(rgb):
    """Gray copy with the logger's integer weights."""
    rgb = rgb.astype(np.int32)
    return ((1063 * rgb[..., 0] + 3576 * rgb[..., 1] + 361 * rgb[..., 2]) // 5000).astype(np.uint8)


def _lanczos3(x):
    x = np.abs(x)
    out = np.where(x < 1e-12, 1.0, np.sinc(x) * np.sinc(x / 3.0))
    return np.where(x < 3.0, out, 0.0)


@lru_cache(maxsize=4096)
def _weights(n_in, n_out):
    """Row-normalised Lanczos3 weights (n_out x n_in), support widened when shrinking."""
    ratio = n_in / n_out
    scale = max(ratio, 1.0)
    support = 3.0 * scale
    w = np.zeros((n_out, n_in))
    for o in range(n_out):
        centre = (o + 0.5) * ratio
        left = min(max(int(math.floor(centre - support)), 0), n_in - 1)
        right = min(max(int(math.ceil(centre + support)), left + 1), n_in)
        taps = np.arange(left, right)
        k = _lanczos3((taps - (centre - 0.5)) / scale)
        total = k.sum()
        w[o, left:right] = k / total if total != 0 else 0.0
    return w


def lanczos3_resize(gray, out_w, out_h):
    """Vertical pass then horizontal pass in floating point; rounded and clamped at the end."""
    h, w = gray.shape
    if (w, h) == (out_w, out_h):
        return gray.astype(np.uint8)
    if w == 0 or h == 0:
        return np.zeros((out_h, out_w), np.uint8)
    tmp = _weights(h, out_h) @ gray.astype(np.float64)
    out = tmp @ _weights(w, out_w).T
    return np.clip(np.floor(out + 0.5), 0, 255).astype(np.uint8)


# --- digit reader -------------------------------------------------------------------------------

HP_GLYPHS = "0123456789/%"
WIDTH_RATIO = {"%": 0.667, "/": 0.33, "1": 0.53}


def expected_width(ch, band_h):
    v = WIDTH_RATIO.get(ch, 0.9) * band_h
    return int(math.floor(v + 0.5))


def white_mask(rgb):
    return np.where((rgb >= 191).all(axis=2), 255, 0).astype(np.uint8)


def text_band(mask):
    counts = (mask > 0).sum(axis=1)
    top = counts.max()
    if top == 0:
        return None
    rows = np.nonzero(counts >= top // 4)[0]
    return int(rows[0]), int(rows[-1])


def column_groups(mask, top, bottom):
    inked = np.nonzero((mask[top:bottom + 1] > 0).any(axis=0))[0]
    groups = []
    for x in inked:
        if groups and x - groups[-1][1] < 3:
            groups[-1][1] = x
        else:
            groups.append([x, x])
    return [(int(a), int(b)) for a, b in groups]


def _match_glyphs(mask, top, band_h, gx, gw, offset, memo, templates):
    if offset >= gw - 2:
        return (0.0, 0, "")
    if memo[offset] is not None:
        return memo[offset]
    best = (math.inf, 0, "")
    for ch, tpl in templates:
        e = expected_width(ch, band_h)
        for w in range(e - 2, e + 3):
            end = offset + w
            inside = min(gw, end) - offset
            if w < 3 or end > gw + 3 or inside < 3 or inside < int(0.6 * w):
                continue
            glyph = mask[top:top + band_h, gx + offset:gx + offset + inside]
            scaled = lanczos3_resize(glyph, 30, 48)
            dist = float(((scaled.astype(np.float64) - tpl) ** 2).sum())
            rest = _match_glyphs(mask, top, band_h, gx, gw, end, memo, templates)
            cost = dist / 1e6 + 2.0 + rest[0]
            if cost < best[0]:
                best = (cost, rest[1] + 1, ch + rest[2])
    memo[offset] = best
    return best


def read_glyphs(rgb, templates):
    """templates: list of (character, 48x30 uint8) in the order of HP_GLYPHS."""
    mask = white_mask(rgb)
    band = text_band(mask)
    if band is None:
        return None
    top, bottom = band
    band_h = bottom - top + 1
    if not 10 <= band_h <= 200:
        return None
    tpls = [(ch, t.astype(np.float64)) for ch, t in templates]
    min_w = max(3, band_h // 4)
    out = ""
    for first, last in column_groups(mask, top, bottom):
        gw = last - first + 1
        if gw < min_w:
            continue
        cost, count, text = _match_glyphs(mask, top, band_h, first, gw, 0, [None] * (gw + 1), tpls)
        if count == 0 or cost / count > 30.0:
            if out:
                break
            continue
        for ch in text:
            if ch.isdigit():
                out += ch
            elif out:
                return out + ch
    return out or None


def read_number_before(rgb, templates, separator):
    text = read_glyphs(rgb, templates)
    if text is None:
        return None
    digits = len(text) - len(text.lstrip("0123456789"))
    if digits == 0 or text[digits:digits + 1] != separator:
        return None
    value = int(text[:digits])
    return value if value <= 0xFFFFFFFF else None


def read_leading_number(rgb, templates):
    text = read_glyphs(rgb, templates)
    if text is None:
        return None
    digits = text[:len(text) - len(text.lstrip("0123456789"))]
    return int(digits) if digits and int(digits) <= 0xFFFFFFFF else None


# --- text line finder ---------------------------------------------------------------------------

def ink_threshold(gray):
    n = gray.size
    if n == 0:
        return None
    at = (n // 2, n * 995 // 1000)
    values = np.partition(gray.ravel(), at)
    median, high = int(values[at[0]]), int(values[at[1]])
    contrast = high - median
    if contrast < 60:
        return None
    return min(255, median + max(25, contrast // 2))


def find_text_rows(gray, threshold):
    ink_rows = (gray > threshold).sum(axis=1) >= 5
    rows, start = [], None
    for y, ink in enumerate(list(ink_rows) + [False]):
        if ink and start is None:
            start = y
        elif not ink and start is not None:
            if y - start >= 12:
                rows.append((start, y))
            start = None
    return rows


def text_lines(rgb):
    """(top, bottom) row bands that the recogniser would cut out of a colour crop."""
    gray = luma(rgb)
    threshold = ink_threshold(gray)
    return [] if threshold is None else find_text_rows(gray, threshold)


def ink_column_runs(gray, y0, y1, threshold):
    cols = np.nonzero((gray[y0:y1] > threshold).any(axis=0))[0]
    runs = []
    for x in cols:
        if runs and x - runs[-1][1] < 16:
            runs[-1][1] = int(x)
        else:
            runs.append([int(x), int(x)])
    return runs


def _ink_height(gray, y0, y1, threshold, run):
    rows = np.nonzero((gray[y0:y1, run[0]:run[1] + 1] > threshold).any(axis=1))[0]
    return int(rows[-1] - rows[0] + 1) if rows.size else 0


def text_column_bounds(gray, y0, y1, threshold):
    """(first, last) ink column of a line once narrow stray marks at its ends are dropped."""
    runs = ink_column_runs(gray, y0, y1, threshold)
    if not runs:
        return None
    widest = max(range(len(runs)), key=lambda k: (runs[k][1] - runs[k][0], k))
    reference = 0.7 * _ink_height(gray, y0, y1, threshold, runs[widest])

    def keep(run, gap):
        if run[1] - run[0] > 24:
            return True
        if gap > 30:
            return False
        return _ink_height(gray, y0, y1, threshold, run) >= reference

    while len(runs) > 1 and not keep(runs[0], runs[1][0] - runs[0][1]):
        runs.pop(0)
    while len(runs) > 1 and not keep(runs[-1], runs[-1][0] - runs[-2][1]):
        runs.pop()
    return runs[0][0], runs[-1][1]


def cut_lines(rgb):
    """Every line image the recogniser cuts out of a colour crop, top to bottom."""
    gray = luma(rgb)
    threshold = ink_threshold(gray)
    if threshold is None:
        return []
    h, w = gray.shape
    lines = []
    for top, bottom in find_text_rows(gray, threshold):
        y0, y1 = max(0, top - 6), min(h, bottom + 6)
        bounds = text_column_bounds(gray, y0, y1, threshold)
        if bounds is None:
            continue
        x0, x1 = max(0, bounds[0] - 6), min(w, bounds[1] + 7)
        lines.append(rgb[y0:y1, x0:x1])
    return lines


# --- nearest templates --------------------------------------------------------------------------

def squared_difference(a, b):
    n = min(a.size, b.size)
    d = a.reshape(-1)[:n].astype(np.float64) - b.reshape(-1)[:n].astype(np.float64)
    return float((d * d).sum())


def nearest(crop, cells):
    """Index and distance of the first closest cell."""
    dists = [squared_difference(crop, c) for c in cells]
    best = int(np.argmin(dists))
    return best, dists[best]
