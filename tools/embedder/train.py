#!/usr/bin/python3
"""Trains the sprite embedder on crops made on the fly (training_crops.py): a cosine classifier with
an additive margin over the database's sprites plus one class of panels without a sprite, so that
crops of one sprite embed close together whatever the panel, highlight, scaling and capture path.

    nohup /usr/bin/python3 -m tools.embedder.train out/embedder/run --steps 6000 \\
        --start core/data/sprite_embedder.onnx > out/embedder/run.log 2>&1 &

Resumable: RUN_DIR/checkpoint.pt holds the weights, their moving average, the optimiser and the
record of the checks; the same command continues from it (batch k is always the same crops). Every
--check steps it measures top-1 of the weights and of their moving average on held-out crops of the
new looks and of the renderer's own look against the database's 18 backgrounds, as the logger
matches.

CPU: --threads for the network (default 2) and one process that makes the crops ahead.
"""

import argparse
import collections
import json
import os
import signal
import time
from multiprocessing import get_context
from pathlib import Path

os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")   # spinning OpenMP threads slow a shared machine
for _var in ("OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import numpy as np
import torch
import torch.nn.functional as F

from tools.embedder import common, looks, training_crops

SEED = 18
SCALE = 30.0
MARGIN = 0.2
EMA_DECAY = 0.998
CHECK_BATCHES = 12        # held-out crops of the new looks: 12 batches of the check stream
OWN_CHECK_CROPS = 600     # and crops of the renderer's own look


def onnx_weights(path, model):
    """Start from an exported model: its convolutions carry the batch norm folded in, so the norm
    layers start as the identity with the folded bias."""
    import onnx
    from onnx import numpy_helper
    graph = onnx.load(str(path)).graph
    tensors = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
    convs = [n for n in graph.node if n.op_type == "Conv"]
    state = model.state_dict()
    for k, node in enumerate(convs):
        weight, bias = tensors[node.input[1]], tensors[node.input[2]]
        prefix = f"features.{k}"
        state[f"{prefix}.0.weight"] = torch.as_tensor(weight.copy())
        bn = f"{prefix}.1"
        eps = model.features[k][1].eps
        state[f"{bn}.weight"] = torch.ones_like(state[f"{bn}.weight"])
        state[f"{bn}.bias"] = torch.as_tensor(bias.copy())
        state[f"{bn}.running_mean"] = torch.zeros_like(state[f"{bn}.running_mean"])
        state[f"{bn}.running_var"] = torch.full_like(state[f"{bn}.running_var"], 1 - eps)
    state["head.weight"] = torch.as_tensor(tensors["head.weight"].copy())
    state["head.bias"] = torch.as_tensor(tensors["head.bias"].copy())
    model.load_state_dict(state)


@torch.no_grad()
def embed(model, crops, batch=128):
    model.eval()
    out = [F.normalize(model.forward_pooled(common.pooled_input(crops[i:i + batch], torch)), dim=1)
           for i in range(0, len(crops), batch)]
    return torch.cat(out)


def database_tiles():
    """Every sprite over the database's 18 backgrounds, artefact-free, in database order."""
    tiles = [looks.slot_tile(name, panel) for panel in looks.DATABASE_PANELS.values() for name in common.names()]
    return np.stack(tiles)


def own_look_crops(count):
    """Crops cut from the renderer's own frames with its capture artefacts (another seed stream)."""
    rng = np.random.default_rng([training_crops.CHECK_STREAM, 1])
    crops, labels = [], []
    index_of = {name: i for i, name in enumerate(common.names())}
    frame = 0
    while len(crops) < count:
        seed = int(rng.integers(0, 2**31))
        screen = common.random_screen(rng, seed)
        for pixels, name, _ in common.slot_crops(screen, common.random_realism(rng), seed, frame):
            crops.append(pixels)
            labels.append(index_of[name])
        frame += 1
    return np.stack(crops[:count]), np.array(labels[:count])


def check_sets():
    new = [training_crops.batch(k, 96, training_crops.CHECK_STREAM) for k in range(CHECK_BATCHES)]
    crops = np.concatenate([c for c, _ in new])
    labels = np.concatenate([l for _, l in new])
    keep = labels != training_crops.empty_class()
    own_crops, own_labels = own_look_crops(OWN_CHECK_CROPS)
    return {"new": (crops[keep], labels[keep]), "own": (own_crops, own_labels)}


def top1(model, tiles, sets):
    reference = embed(model, tiles)
    names = len(common.names())
    result = {}
    for key, (crops, labels) in sets.items():
        best = (embed(model, crops) @ reference.t()).argmax(dim=1).numpy() % names
        result[key] = float((best == labels).mean())
    return result


def make_batch(args):
    number, size = args
    return training_crops.batch(number, size)


def prefetched(pool, numbers, size, ahead=3):
    """The batches in order, made by the pool at most `ahead` batches in advance."""
    pending = collections.deque()
    for number in numbers:
        pending.append(pool.apply_async(make_batch, ((number, size),)))
        if len(pending) > ahead:
            yield pending.popleft().get()
    while pending:
        yield pending.popleft().get()


class Trainer:
    def __init__(self, args):
        self.args = args
        torch.manual_seed(SEED)
        self.model = common.build_model(torch)
        if args.start:
            onnx_weights(args.start, self.model)
        self.ema = common.build_model(torch)
        self.ema.load_state_dict(self.model.state_dict())
        classes = len(common.names()) + 1
        self.classes = torch.nn.Parameter(self._initial_classes(classes))
        params = list(self.model.parameters()) + [self.classes]
        self.optimiser = torch.optim.AdamW(params, lr=args.lr, weight_decay=5e-4)
        self.step = 0
        self.record = {"checks": [], "seconds": 0.0, "threads": args.threads + 1, "losses": []}

    def _initial_classes(self, count):
        """Class centres from the model's own embeddings of the database tiles when starting from a
        model (so the margin loss starts near its end), else random."""
        if not self.args.start:
            return torch.randn(count, common.EMBEDDING_SIZE) * 0.01
        tiles = np.stack([looks.slot_tile(name, looks.renderer_panel(state))
                          for name in common.names() for state in ("sel", "unsel", "opp")])
        vectors = embed(self.model, tiles).view(len(common.names()), 3, -1).mean(dim=1)
        self.model.train()
        return torch.cat([F.normalize(vectors, dim=1), torch.randn(1, common.EMBEDDING_SIZE) * 0.05])

    def lr_at(self, step):
        warmup = max(1, self.args.warmup)
        return self.args.lr * min(1.0, step / warmup) * 0.5 * (1 + np.cos(np.pi * min(1.0, step / self.args.steps)))

    def save(self, path):
        tmp = path.with_suffix(".tmp")
        torch.save({"model": self.model.state_dict(), "ema": self.ema.state_dict(), "classes": self.classes.detach(),
                    "optimiser": self.optimiser.state_dict(), "step": self.step, "record": self.record,
                    "steps": self.args.steps}, tmp)
        os.replace(tmp, path)

    def load(self, path):
        saved = torch.load(path)
        self.model.load_state_dict(saved["model"])
        self.ema.load_state_dict(saved["ema"])
        with torch.no_grad():
            self.classes.copy_(saved["classes"])
        self.optimiser.load_state_dict(saved["optimiser"])
        self.step, self.record = saved["step"], saved["record"]

    def train_step(self, crops, labels):
        self.model.train()
        for group in self.optimiser.param_groups:
            group["lr"] = self.lr_at(self.step)
        target = torch.as_tensor(labels)
        embedding = F.normalize(self.model.forward_pooled(common.pooled_input(crops, torch)), dim=1)
        cosine = embedding @ F.normalize(self.classes, dim=1).t()
        logits = SCALE * (cosine - MARGIN * F.one_hot(target, cosine.shape[1]))
        loss = F.cross_entropy(logits, target)
        self.optimiser.zero_grad(set_to_none=True)
        loss.backward()
        self.optimiser.step()
        with torch.no_grad():
            for mine, live in zip(self.ema.state_dict().values(), self.model.state_dict().values()):
                if mine.dtype.is_floating_point:
                    mine.mul_(EMA_DECAY).add_(live, alpha=1 - EMA_DECAY)
                else:
                    mine.copy_(live)
        return float(loss)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("run", type=Path, help="folder of the checkpoint")
    parser.add_argument("--steps", type=int, default=6000, help="length of the learning-rate schedule")
    parser.add_argument("--stop-at", type=int, default=0, help="stop after this step (0: at --steps)")
    parser.add_argument("--batch", type=int, default=96)
    parser.add_argument("--lr", type=float, default=1e-3)
    parser.add_argument("--warmup", type=int, default=100)
    parser.add_argument("--check", type=int, default=300)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--start", type=Path, help="an exported model to start from")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.set_num_interop_threads(1)
    args.run.mkdir(parents=True, exist_ok=True)
    checkpoint = args.run / "checkpoint.pt"
    trainer = Trainer(args)
    if checkpoint.exists():
        trainer.load(checkpoint)
        print(f"resumed at step {trainer.step}", flush=True)
    sets = check_sets()
    tiles = database_tiles()
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    last = args.stop_at or args.steps
    with get_context("fork").Pool(1) as pool:
        started = time.time()
        for crops, labels in prefetched(pool, range(trainer.step + 1, last + 1), args.batch):
            loss = trainer.train_step(crops, labels)
            trainer.step += 1
            step = trainer.step
            if step % 50 == 0:
                trainer.record["seconds"] += time.time() - started
                started = time.time()
                trainer.record["losses"].append([step, round(loss, 4)])
                print(f"step {step} loss {loss:.4f} lr {trainer.lr_at(step):.2e} "
                      f"{trainer.record['seconds'] / 3600:.2f} h", flush=True)
            if step % args.check == 0 or step == last or stopping:
                # Both: early in a run started from a model the average still holds much of it.
                check = {"step": step}
                for label, weights in (("live", trainer.model), ("average", trainer.ema)):
                    accuracy = top1(weights, tiles, sets)
                    check.update({f"{label} {k}": round(v, 5) for k, v in accuracy.items()})
                trainer.record["checks"].append(check)
                print(f"step {step} check " + " ".join(f"{k} {v}" for k, v in check.items() if k != "step"),
                      flush=True)
                trainer.save(checkpoint)
                (args.run / "record.json").write_text(json.dumps(trainer.record, indent=1))
            if stopping:
                break


if __name__ == "__main__":
    main()
