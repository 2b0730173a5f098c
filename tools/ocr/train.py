#!/usr/bin/python3
"""Trains the text-line recognition network on shards written by gen.py.

  nohup /usr/bin/python3 tools/ocr/train.py --work WORK --shards SHARDS --val VAL.npz &

Resumable: WORK/state.pt (network, optimiser, step) is written every few minutes and on SIGTERM,
and is read at start. Without it, --weights (the committed file, see --arch) is the starting point
when it exists; it is rewritten with the state. It holds the averaged weights and, as written now,
the trained network and optimiser too, so that training goes on from it exactly; a file without
them (the first network's) starts a fresh optimiser. The
training curve goes to WORK/curve.tsv (step, lines seen, hours, loss, rate, then per kind of line:
exact-line share and character error rate on the validation lines).

The network the curve measures and the weights file holds is an exponential moving average of the
trained weights (--ema): at the rates that train quickly the weights themselves swing by several
points of accuracy from one evaluation to the next; their average does not.

The head is trained only over the characters of the training texts (texts.training_charset); the
export spreads it over the program's 11,947 classes. --arch picks the network (model.py): "line" the
first one, "fast" the faster one (tools/ocr/fast_checkpoint.pt), "fast160" the faster one with twice
the output steps (tools/ocr/fast160_checkpoint.pt; without it, it grows from fast_checkpoint.pt),
"fast160d" that one with three more blocks in its body (tools/ocr/fast160d_checkpoint.pt; without it,
it grows from fast160_checkpoint.pt), "fast160w" that one with a widened block, a residual block and
a context block more (tools/ocr/fast160w_checkpoint.pt, built in; without it, it grows from
fast160d_checkpoint.pt). With --new-layers-only a grown network trains only the layers it added.
Torch keeps to --threads threads (the machine is shared).
"""

import argparse
import copy
import math
import os
import queue
import random
import signal
import sys
import threading
import time
from pathlib import Path

import numpy as np

# On a busy machine, OpenMP threads that spin while waiting at barriers slow training down by an
# order of magnitude; sleeping waiters cost next to nothing when the machine is idle.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
import torch  # noqa: E402
from torch import nn  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
import linecut  # noqa: E402
from model import GROWS_FROM, make_network  # noqa: E402
import texts  # noqa: E402

HERE = Path(__file__).resolve().parent
WEIGHTS_FILES = {"line": "checkpoint.pt", "fast": "fast_checkpoint.pt", "fast160": "fast160_checkpoint.pt",
                 "fast160d": "fast160d_checkpoint.pt", "fast160w": "fast160w_checkpoint.pt"}
SPACE = " "


class Charset:
    """Training classes: 0 blank, 1..n the characters, n + 1 the space."""

    def __init__(self, chars):
        self.chars = list(chars)
        self.index = {c: i + 1 for i, c in enumerate(self.chars)}
        self.space = len(self.chars) + 1
        self.classes = len(self.chars) + 2

    def encode(self, text):
        return [self.space if c == SPACE else self.index[c] for c in text]

    def decode(self, classes):
        """Greedy CTC: repeated classes are one character, blanks separate."""
        out, prev = [], 0
        for k in classes:
            if k != 0 and k != prev:
                out.append(SPACE if k == self.space else self.chars[k - 1])
            prev = k
        return "".join(out).strip()


class Pool:
    """The newest shards in memory; new shards replace the oldest as the generator writes them."""

    def __init__(self, folder, size, charset):
        self.folder, self.size, self.charset = Path(folder), size, charset
        self.shards = {}
        self.refresh()

    def refresh(self):
        paths = []
        for path in self.folder.glob("shard_*.npz"):
            try:
                if ".tmp" not in path.name:
                    paths.append((path.stat().st_mtime, path.name))
            except OSError:   # deleted by the generator meanwhile
                pass
        wanted = [name for _, name in sorted(paths)[-self.size:]]
        for name in list(self.shards):
            if name not in wanted:
                del self.shards[name]
        for name in wanted:
            if name not in self.shards:
                try:
                    self.shards[name] = load_shard(self.folder / name, self.charset)
                except (OSError, ValueError, KeyError) as e:
                    print(f"skipping {name}: {e}", flush=True)
        self.keys = list(self.shards)
        return len(self.keys)

    def batches(self, rng, size, group=4):
        """`group` batches of lines of similar width, so that short lines (names, banners) are not
        padded to the full 320 columns; each keeps at least 32 columns of padding after its widest
        line, enough for the network to see where a line ends as the program pads it."""
        items = []
        for _ in range(size * group):
            shard = self.shards[self.keys[rng.randrange(len(self.keys))]]
            items.append(shard.item(rng.randrange(len(shard))))
        items.sort(key=lambda item: item[0].shape[1])
        out = [make_batch(items[i:i + size]) for i in range(0, len(items), size)]
        rng.shuffle(out)
        return out


class Shard:
    def __init__(self, pixels, offsets, targets, texts_, kinds):
        self.pixels, self.offsets, self.targets, self.texts, self.kinds = pixels, offsets, targets, texts_, kinds

    def __len__(self):
        return len(self.targets)

    def item(self, i):
        return self.pixels[:, self.offsets[i]:self.offsets[i + 1]], self.targets[i]


def load_shard(path, charset):
    with np.load(path) as d:
        pixels, offsets = d["pixels"], d["offsets"]
        texts_, kinds = [str(t) for t in d["texts"]], [str(k) for k in d["kinds"]]
    targets = [charset.encode(t) for t in texts_]
    return Shard(pixels, offsets, targets, texts_, kinds)


def make_batch(items):
    widest = max(img.shape[1] for img, _ in items)
    width = min(linecut.MODEL_WIDTH, (widest + 32 + 15) // 16 * 16)
    x = torch.from_numpy(linecut.model_input([img for img, _ in items])[..., :width].copy())
    targets = torch.tensor([k for _, t in items for k in t], dtype=torch.long)
    lengths = torch.tensor([len(t) for _, t in items], dtype=torch.long)
    return x, targets, lengths


def prefetch(pool, rng, size, lock, out):
    try:
        while True:
            with lock:
                batches = pool.batches(rng, size)
            for batch in batches:
                out.put(batch)
    except BaseException as e:   # the trainer must not wait forever for batches that never come
        out.put(e)
        raise


def evaluate(net, shard, charset, batch=128):
    """Per kind of line: (lines, exact share, character error rate)."""
    net.eval()
    stats = {}
    with torch.no_grad():
        for start in range(0, len(shard), batch):
            idx = range(start, min(len(shard), start + batch))
            x = torch.from_numpy(linecut.model_input([shard.item(i)[0] for i in idx]))
            best = net(x.contiguous(memory_format=torch.channels_last)).argmax(-1).numpy()
            for row, i in zip(best, idx):
                got, want = charset.decode(row), shard.texts[i]
                s = stats.setdefault(shard.kinds[i], [0, 0, 0, 0])
                s[0] += 1
                s[1] += got == want
                s[2] += edit_distance(got, want)
                s[3] += len(want)
    net.train()
    return {k: (n, exact / n, errors / max(1, chars)) for k, (n, exact, errors, chars) in stats.items()}


def freeze_old_layers(net):
    """Keeps what the network read before it grew: only the layers it added learn, and the old
    batch normalisations keep their statistics (they stay in evaluation mode whenever the network
    is set to train)."""
    new = net.NEW_LAYERS
    for name, parameter in net.named_parameters():
        parameter.requires_grad_(name.startswith(new))
    old_norms = [m for name, m in net.named_modules()
                 if isinstance(m, nn.modules.batchnorm._BatchNorm) and not name.startswith(new)]
    plain_train = net.train

    def train(mode=True):
        plain_train(mode)
        for norm in old_norms:
            norm.eval()
        return net

    net.train = train
    net.train()


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


class WeightAverage:
    """Exponential moving average of a network's weights; batch-norm statistics are copied. Early in
    a training from scratch the decay is lower ((1 + step) / (10 + step) while that is below the
    set decay): else the average would hold mostly the random starting weights for thousands of
    steps."""

    def __init__(self, net, decay):
        self.net = copy.deepcopy(net).eval()
        self.decay = decay
        for p in self.net.parameters():
            p.requires_grad_(False)

    @torch.no_grad()
    def update(self, net, step):
        decay = min(self.decay, (1 + step) / (10 + step))
        for mine, theirs in zip(self.net.parameters(), net.parameters()):
            mine.lerp_(theirs, 1.0 - decay)
        for mine, theirs in zip(self.net.buffers(), net.buffers()):
            mine.copy_(theirs)


def learning_rate(step, base, warmup, decay_from, half_life, floor):
    """Linear warm-up, constant until `decay_from`, then halved every `half_life` steps."""
    if step < warmup:
        return base * (step + 1) / warmup
    return max(floor, base * 0.5 ** (max(0, step - max(warmup, decay_from)) / half_life))


def save_weights(net, charset, step, lines, path, arch, hours=0.0, resume=None):
    """The averaged weights in half precision, small enough to commit. With `resume` (the trained
    network, optimiser and random state), training goes on from the file exactly where it stopped;
    without, it starts a fresh optimiser from the averaged weights."""
    state = {k: (v.half() if v.is_floating_point() else v) for k, v in net.state_dict().items()}
    tmp = Path(str(path) + ".tmp")
    saved = {"weights": state, "charset": "".join(charset.chars), "step": step, "lines": lines,
             "arch": arch, "hours": hours}
    if resume is not None:
        saved["resume"] = resume
    torch.save(saved, tmp)
    tmp.replace(path)


def load_weights(net, path):
    saved = torch.load(path, map_location="cpu")
    weights = {k: v.float() if v.is_floating_point() else v for k, v in saved["weights"].items()}
    missing, unexpected = net.load_state_dict(weights, strict=False)
    assert not unexpected, f"unknown weights: {unexpected}"
    if missing:
        assert all(k.startswith(getattr(net, "NEW_LAYERS", ())) for k in missing), f"missing weights: {missing}"
        net.start_new_layers_as_identity()
    return saved


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--work", type=Path, required=True)
    p.add_argument("--shards", type=Path, required=True)
    p.add_argument("--val", type=Path, required=True)
    p.add_argument("--arch", choices=sorted(WEIGHTS_FILES), default="fast")
    p.add_argument("--weights", type=Path, default=None,
                   help="weights file (default: tools/ocr/, see WEIGHTS_FILES)")
    p.add_argument("--threads", type=int, default=2)
    p.add_argument("--reset-average", action="store_true",
                   help="start the weight average again from the trained weights")
    p.add_argument("--pool", type=int, default=20, help="shards kept in memory")
    p.add_argument("--batch", type=int, default=64)
    p.add_argument("--lr", type=float, default=1.5e-3)
    p.add_argument("--warmup", type=int, default=1000)
    p.add_argument("--rewarm", type=int, default=300,
                   help="steps of linear warm-up after starting from weights without optimiser state")
    p.add_argument("--decay-from", type=int, default=0, help="step where the rate starts to fall")
    p.add_argument("--half-life", type=int, default=30000, help="steps over which the rate halves")
    p.add_argument("--min-lr", type=float, default=3e-5)
    p.add_argument("--ema", type=float, default=0.999, help="decay of the weight average per step")
    p.add_argument("--eval-every", type=int, default=1000)
    p.add_argument("--save-minutes", type=float, default=10)
    p.add_argument("--steps", type=int, default=10 ** 9)
    p.add_argument("--seed", type=int, default=0, help="seed of the weights' start and of dropout")
    p.add_argument("--new-layers-only", action="store_true",
                   help="train only the layers a grown network added; the others keep their weights and "
                        "batch-norm statistics")
    args = p.parse_args()

    if args.weights is None:
        args.weights = HERE / WEIGHTS_FILES[args.arch]
    # Where training starts without a work folder: the weights file, else the trained weights of the
    # network this one grows from, else nothing (from scratch).
    start = args.weights
    if not start.exists() and args.arch in GROWS_FROM:
        start = HERE / WEIGHTS_FILES[GROWS_FROM[args.arch]]
    # The same seed, shards and step give the same run; the batch order already follows the step.
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    # Small gradients of a trained network reach the denormal range, where every multiplication
    # takes a slow path: the backward pass of a resumed network ran four times slower.
    torch.set_flush_denormal(True)
    args.work.mkdir(parents=True, exist_ok=True)
    charset = Charset(texts.training_charset())
    net = make_network(args.arch, charset.classes).to(memory_format=torch.channels_last)
    opt = torch.optim.AdamW(net.parameters(), lr=args.lr, weight_decay=1e-4)
    step, lines, hours = 0, 0, 0.0
    rewarm_until = 0
    state_path = args.work / "state.pt"
    if state_path.exists():
        state = torch.load(state_path, map_location="cpu")
        assert state["charset"] == "".join(charset.chars), "training characters changed"
        assert state.get("arch", "line") == args.arch, f"the work folder trains {state.get('arch', 'line')}"
        net.load_state_dict(state["net"])
        opt.load_state_dict(state["opt"])
        step, lines, hours = state["step"], state["lines"], state["hours"]
        print(f"resumed at step {step}", flush=True)
        torch.manual_seed(args.seed + step)  # a resumed run is reproducible from its step as well
    elif start.exists():
        saved = load_weights(net, start)
        held = saved.get("arch", "line")
        grown = held == GROWS_FROM.get(args.arch)
        assert held == args.arch or grown, f"{start} holds {held}"
        if grown:   # the trained network and optimiser of a smaller network do not fit this one
            saved.pop("resume", None)
            print(f"growing {held} into {args.arch}", flush=True)
        hours = saved.get("hours", 0.0)
        assert saved["charset"] == "".join(charset.chars), "training characters changed"
        step, lines = saved["step"], saved["lines"]
        if "resume" in saved:
            averaged = copy.deepcopy(net.state_dict())
            net.load_state_dict(saved["resume"]["net"])
            opt.load_state_dict(saved["resume"]["opt"])
            torch.manual_seed(args.seed + step)
            print(f"resumed from {start} (step {step})", flush=True)
        else:
            print(f"started from {start} (step {step})", flush=True)
            # A fresh optimiser knows nothing of the gradients yet: ease it in.
            rewarm_until = step + args.rewarm

    # Training hours so far: those of earlier runs plus this run's wall-clock time, so that a run
    # stopped between two evaluations still counts.
    hours_before, started = hours, time.time()

    def hours_now():
        return hours_before + (time.time() - started) / 3600

    average = WeightAverage(net, args.ema)
    if state_path.exists() and "average" in state:
        average.net.load_state_dict(state["average"])
    elif not state_path.exists() and start.exists() and "resume" in saved:
        average.net.load_state_dict(averaged)
    if args.reset_average:
        average.net.load_state_dict(net.state_dict())

    def save():
        try:
            write_state()
        except OSError as e:   # a full disk must not end hours of training; the next save tries again
            print(f"could not save: {e}", flush=True)

    def write_state():
        torch.save({"net": net.state_dict(), "opt": opt.state_dict(), "step": step, "lines": lines,
                    "hours": hours_now(), "charset": "".join(charset.chars), "average": average.net.state_dict(),
                    "arch": args.arch},
                   str(state_path) + ".tmp")
        Path(str(state_path) + ".tmp").replace(state_path)
        save_weights(average.net, charset, step, lines, args.weights, args.arch, hours_now(),
                     {"net": net.state_dict(), "opt": opt.state_dict()})

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    val = load_shard(args.val, charset)
    pool = Pool(args.shards, args.pool, charset)
    lock = threading.Lock()
    batches = queue.Queue(maxsize=4)
    threading.Thread(target=prefetch, args=(pool, random.Random(step), args.batch, lock, batches),
                     daemon=True).start()
    if args.new_layers_only:
        freeze_old_layers(net)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    curve = open(args.work / "curve.tsv", "a")
    last_save = last_refresh = time.time()
    window_loss, window_n, window_start, window_lines = 0.0, 0, time.time(), 0
    print(f"{charset.classes} classes, {sum(p.numel() for p in net.parameters())} parameters, "
          f"{len(pool.keys)} shards", flush=True)

    while not stop.is_set() and step < args.steps:
        try:
            batch = batches.get(timeout=5)
        except queue.Empty:
            continue
        if isinstance(batch, BaseException):
            raise RuntimeError("batch preparation failed") from batch
        x, targets, lengths = batch
        lr = learning_rate(step, args.lr, args.warmup, args.decay_from, args.half_life, args.min_lr)
        if step < rewarm_until:
            lr *= 1 - (rewarm_until - step) / (args.rewarm + 1)
        for group in opt.param_groups:
            group["lr"] = lr
        logits = net(x.contiguous(memory_format=torch.channels_last))
        log_probs = logits.log_softmax(-1).transpose(0, 1)
        steps_in = torch.full((x.shape[0],), log_probs.shape[0], dtype=torch.long)
        loss = ctc(log_probs, targets, steps_in, lengths)
        opt.zero_grad(set_to_none=True)
        loss.backward()
        nn.utils.clip_grad_norm_(net.parameters(), 5.0)
        opt.step()
        average.update(net, step)
        step += 1
        lines += x.shape[0]
        window_lines += x.shape[0]
        if math.isfinite(loss.item()):
            window_loss += loss.item()
            window_n += 1
        now = time.time()
        if step % args.eval_every == 0:
            elapsed = now - window_start
            rate = window_lines / elapsed
            figures = evaluate(average.net, val, charset)
            cells = "\t".join(f"{k}\t{n}\t{exact:.4f}\t{cer:.4f}" for k, (n, exact, cer) in sorted(figures.items()))
            row = f"{step}\t{lines}\t{hours_now():.3f}\t{window_loss / max(1, window_n):.4f}\t{rate:.1f}\t{cells}"
            curve.write(row + "\n")
            curve.flush()
            print(row, flush=True)
            window_loss, window_n, window_start, window_lines = 0.0, 0, time.time(), 0
        if now - last_refresh > 120:
            with lock:
                pool.refresh()
            last_refresh = now
        if now - last_save > args.save_minutes * 60:
            save()
            last_save = now
    save()
    print(f"saved at step {step}", flush=True)


if __name__ == "__main__":
    main()
