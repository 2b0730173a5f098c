#!/usr/bin/python3
"""Exports trained weights as the program's text-line recognition model (core/data/korean_rec.onnx).

  /usr/bin/python3 tools/ocr/export.py [--weights tools/ocr/checkpoint.pt] [--out core/data/korean_rec.onnx]

Input "x": float32 [N, 3, 48, W]; output "fetch_name_0": float32 [N, T, 11947] (T = W / 2 for the
networks "line", "fast160", "fast160d" and "fast160w", W / 4 for "fast"; the weights file names its
network), per step the probabilities of the blank (0), the dictionary entries (1..11,945,
core/data/korean_dict.txt in order) and the space (11,946). ONNX operator set 14.

With --int8 the classifier and the 2-D convolutions run in 8-bit integers (quantize.py).

The program carries the built-in weights in both forms and loads the 8-bit one on processors with
integer dot-product instructions (VNNI), the float one elsewhere. Export them together:

  /usr/bin/python3 tools/ocr/export.py --int8 --weights WEIGHTS --float-out core/data/korean_rec_float.onnx

which also writes core/data/korean_rec_float.txt, the CRC-32 of the 8-bit file that the float file
belongs to; a test fails when the two part ways.
"""

import argparse
import sys
import zlib
from pathlib import Path

import numpy as np
import onnx
import torch

sys.path.insert(0, str(Path(__file__).resolve().parent))
from model import FullClassRecognizer, make_network  # noqa: E402
from quantize import quantize_convolutions, quantize_head  # noqa: E402
from train import Charset, load_weights  # noqa: E402

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
FULL_CLASSES = 11947


def dictionary():
    text = (ROOT / "core/data/korean_dict.txt").read_text(encoding="utf-8")
    entries = text.split("\n")[:-1]
    assert len(entries) == FULL_CLASSES - 2
    return entries


def program_classes(charset, entries):
    """For every trained class, its program class: blank 0, dictionary entry k at k + 1, space last."""
    position = {e: k + 1 for k, e in enumerate(entries)}
    missing = set(charset.chars) - set(position)
    assert not missing, f"trained characters outside the dictionary: {sorted(missing)}"
    classes = [0] + [position[c] for c in charset.chars] + [FULL_CLASSES - 1]
    assert len(classes) == charset.classes and len(set(classes)) == len(classes)
    return torch.tensor(classes, dtype=torch.long)


def build(weights):
    saved = torch.load(weights, map_location="cpu")
    charset = Charset(saved["charset"])
    net = make_network(saved.get("arch", "line"), charset.classes)
    load_weights(net, weights)
    model = FullClassRecognizer(net, program_classes(charset, dictionary()), FULL_CLASSES).eval()
    return model, saved


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--weights", type=Path, default=HERE / "checkpoint.pt")
    p.add_argument("--out", type=Path, default=ROOT / "core/data/korean_rec.onnx")
    p.add_argument("--int8", action="store_true", help="classifier and 2-D convolutions in 8-bit integers")
    p.add_argument("--float-out", type=Path, help="with --int8: also write the float form of the same weights here")
    args = p.parse_args()
    if args.float_out and not args.int8:
        p.error("--float-out goes with --int8")
    torch.set_num_threads(6)
    model, saved = build(args.weights)
    x = torch.zeros(1, 3, 48, 320)
    with torch.no_grad():
        probs = model(x)
    assert probs.shape[0] == 1 and probs.shape[2] == FULL_CLASSES, probs.shape
    assert np.allclose(probs.sum(-1).numpy(), 1.0, atol=1e-4)
    torch.onnx.export(model, x, str(args.out), opset_version=14, input_names=["x"],
                      output_names=["fetch_name_0"], do_constant_folding=True,
                      dynamic_axes={"x": {0: "N", 3: "W"}, "fetch_name_0": {0: "N", 1: "T"}})
    if args.float_out:
        args.float_out.write_bytes(args.out.read_bytes())
    if args.int8:
        quantized, convolutions = quantize_convolutions(quantize_head(onnx.load(str(args.out)),
                                                                      model.net.head.out_features))
        onnx.save(quantized, str(args.out))
        print(f"classifier and {convolutions} convolutions in 8-bit integers")
    size = args.out.stat().st_size
    print(f"wrote {args.out} ({size / 1e6:.1f} MB) from step {saved['step']}, {saved['lines']} lines")
    if args.float_out:
        crc = zlib.crc32(args.out.read_bytes())
        pairing = args.float_out.with_suffix(".txt")
        pairing.write_text(f"{crc:08x}\n", encoding="utf-8")
        print(f"wrote {args.float_out} and {pairing} (float form of the same weights)")


if __name__ == "__main__":
    main()
