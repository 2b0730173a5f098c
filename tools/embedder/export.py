#!/usr/bin/python3
"""Exports a trained sprite embedder as the built-in model and computes the embedding database.

    /usr/bin/python3 -m tools.embedder.export CHECKPOINT [--out DIR]

Writes DIR/sprite_embedder.onnx (input "image" [N, 3, 392, 392], output "embedding" [N, 384]) and
DIR/sprite_embeddings.bin (DIR is core/data, the built-in ones, unless given): every sprite of
names.txt over each of the database's 18 backgrounds (looks.DATABASE_PANELS: the renderer's three
panels and fifteen others from black to white, through the hues, gradients and highlights),
embedded from the artefact-free tile exactly as the logger prepares a crop, as unit vectors. The
weights are the checkpoint's moving average (or with --weights model those of its last step).

sprite_embeddings.bin, all numbers little-endian:
  8 bytes  "VMEMBDB1"
  uint32   version (2), name count, background count, dimension
  names, then backgrounds: each a uint8 byte length and that many UTF-8 bytes
  vectors: background count x name count x dimension IEEE half floats, grouped by background and
           within a group in name order (the database's own order)
The build turns it into the database's JSON document (tools/embedding_db/embedding_db_json.cpp).
"""

import argparse
import struct
from pathlib import Path

import numpy as np
import onnx
import torch
import torch.nn.functional as F

from tools.embedder import common, looks
from tools.render import BACKGROUND_NAMES

OUT = common.ROOT / "core/data"
MAGIC = b"VMEMBDB1"
OPSET = 17


def export_model(model, path):
    dummy = torch.zeros(1, 3, common.INPUT_SIDE, common.INPUT_SIDE)
    torch.onnx.export(model, dummy, str(path), input_names=["image"], output_names=["embedding"],
                      dynamic_axes={"image": {0: "batch"}, "embedding": {0: "batch"}}, opset_version=OPSET,
                      do_constant_folding=True)
    exported = onnx.load(str(path))
    exported.graph.name = "sprite_embedder"
    exported.producer_name = "vellumark-embedder"
    onnx.checker.check_model(exported)
    onnx.save(exported, str(path))


@torch.no_grad()
def database_vectors(model):
    vectors = []
    for background in BACKGROUND_NAMES:
        panel = looks.DATABASE_PANELS[background]
        tiles = np.stack([looks.slot_tile(name, panel) for name in common.names()])
        for i in range(0, len(tiles), 64):
            vectors.append(F.normalize(model(common.model_input(tiles[i:i + 64], torch)), dim=1).numpy())
    return np.concatenate(vectors)


def write_database(vectors, path):
    def texts(items):
        out = b""
        for item in items:
            raw = item.encode("utf-8")
            out += struct.pack("<B", len(raw)) + raw
        return out

    names = common.names()
    header = MAGIC + struct.pack("<4I", 2, len(names), len(BACKGROUND_NAMES), vectors.shape[1])
    path.write_bytes(header + texts(names) + texts(BACKGROUND_NAMES) + vectors.astype("<f2").tobytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("checkpoint", type=Path)
    parser.add_argument("--out", type=Path, default=OUT)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--weights", choices=("ema", "model"), default="ema",
                        help="the moving average or the weights of the last step")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    saved = torch.load(args.checkpoint)
    model = common.build_model(torch)
    model.load_state_dict(saved.get(args.weights, saved["model"]))
    model.eval()
    args.out.mkdir(parents=True, exist_ok=True)
    model_out, database_out = args.out / "sprite_embedder.onnx", args.out / "sprite_embeddings.bin"
    export_model(model, model_out)
    vectors = database_vectors(model)
    assert vectors.shape == (len(common.names()) * len(BACKGROUND_NAMES), common.EMBEDDING_SIZE)
    write_database(vectors, database_out)
    print(f"{model_out} ({model_out.stat().st_size} bytes), {database_out} ({len(vectors)} vectors)")


if __name__ == "__main__":
    main()
