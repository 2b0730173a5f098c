#!/usr/bin/python3
"""Trains the sprite embedder on crops from make_dataset.py: a cosine classifier with an additive
margin over the database's sprites, so that crops of one sprite embed close together whatever the
background and artefacts. Seeded; runs on the CPU with 6 threads.

    /usr/bin/python3 -m tools.embedder.train DATA_DIR CHECKPOINT --steps 2000

Every --check steps it reports the accuracy of matching held-out crops (the last 2% of the data)
against the embeddings of the clean sprite tiles, which is how the logger uses the model.
"""

import argparse
import os
import time
from pathlib import Path

# On a shared machine, OpenMP threads that spin while they wait slow training down several times.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import numpy as np
import torch
import torch.nn.functional as F

from tools.embedder import common

SEED = 7
THREADS = 6
SCALE = 30.0
MARGIN = 0.2
HELD_OUT_SHARE = 0.02


def augment(batch, rng):
    """Small extra variation on top of the rendered artefacts: shifts, level changes and noise."""
    n = batch.shape[0]
    out = np.empty_like(batch)
    for i in range(n):
        dx, dy = rng.integers(-3, 4, 2)
        out[i] = np.roll(batch[i], (int(dy), int(dx)), axis=(0, 1))
    x = out.astype(np.float32)
    gain = rng.uniform(0.92, 1.08, (n, 1, 1, 3)).astype(np.float32)
    offset = rng.uniform(-8, 8, (n, 1, 1, 1)).astype(np.float32)
    noise = rng.normal(0, rng.uniform(0, 3), (n, 1, 1, 1)) * rng.standard_normal(x.shape)
    return np.clip(x * gain + offset + noise, 0, 255).round().astype(np.uint8)


def clean_tiles():
    """Each sprite over each of the three distinct slot backgrounds (selected, unselected, opponent)."""
    tiles, labels = [], []
    for label, name in enumerate(common.names()):
        for background in ("my1_sel", "my1_unsel", "opp1_opp"):
            tiles.append(common.clean_crop(name, background))
            labels.append(label)
    return np.stack(tiles), np.array(labels)


@torch.no_grad()
def embed(model, crops, batch=256):
    model.eval()
    out = [F.normalize(model.forward_pooled(common.pooled_input(crops[i:i + batch], torch)), dim=1)
           for i in range(0, len(crops), batch)]
    model.train()
    return torch.cat(out)


def held_out_accuracy(model, crops, labels, tiles, tile_labels):
    reference = embed(model, tiles)
    queries = embed(model, crops)
    best = (queries @ reference.t()).argmax(dim=1).numpy()
    return float((tile_labels[best] == labels).mean())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", type=Path)
    parser.add_argument("checkpoint", type=Path)
    parser.add_argument("--steps", type=int, default=2000)
    parser.add_argument("--batch", type=int, default=96)
    parser.add_argument("--lr", type=float, default=2e-3)
    parser.add_argument("--check", type=int, default=500)
    args = parser.parse_args()

    torch.manual_seed(SEED)
    torch.set_num_threads(THREADS)
    rng = np.random.default_rng(SEED)
    crops = np.load(args.data / "crops.npy", mmap_mode="r")
    labels = np.load(args.data / "labels.npy").astype(np.int64)
    split = int(len(labels) * (1 - HELD_OUT_SHARE))
    held_crops, held_labels = np.asarray(crops[split:]), labels[split:]
    tiles, tile_labels = clean_tiles()

    model = common.build_model(torch)
    classes = torch.nn.Parameter(torch.randn(len(common.names()), common.EMBEDDING_SIZE) * 0.01)
    params = list(model.parameters()) + [classes]
    optimiser = torch.optim.AdamW(params, lr=args.lr, weight_decay=5e-4)
    warmup = max(1, args.steps // 30)
    schedule = torch.optim.lr_scheduler.LambdaLR(
        optimiser, lambda s: min(1.0, (s + 1) / warmup) * 0.5 * (1 + np.cos(np.pi * min(1.0, s / args.steps))))

    started = time.time()
    for step in range(1, args.steps + 1):
        index = np.sort(rng.integers(0, split, args.batch))
        batch = augment(np.asarray(crops[index]), rng)
        target = torch.as_tensor(labels[index])
        cosine = F.normalize(model.forward_pooled(common.pooled_input(batch, torch)), dim=1) @ F.normalize(classes, dim=1).t()
        logits = SCALE * (cosine - MARGIN * F.one_hot(target, cosine.shape[1]))
        loss = F.cross_entropy(logits, target)
        optimiser.zero_grad(set_to_none=True)
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 50 == 0:
            print(f"step {step} loss {loss.item():.4f} lr {schedule.get_last_lr()[0]:.2e} "
                  f"{(time.time() - started) / step:.2f}s/step", flush=True)
        if step % args.check == 0 or step == args.steps:
            accuracy = held_out_accuracy(model, held_crops, held_labels, tiles, tile_labels)
            print(f"step {step} held-out top-1 {accuracy:.5f} ({len(held_labels)} crops)", flush=True)
            torch.save({"model": model.state_dict(), "step": step}, args.checkpoint)


if __name__ == "__main__":
    main()
