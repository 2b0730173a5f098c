#!/usr/bin/python3
"""Writes the tiny ONNX models that the recogniser tests run through ONNX Runtime, and on request a
stand-in text-line model of about the real model's size for the benchmarks.

The test models take the recogniser's input "x" [1, 3, 48, 320] and give "fetch_name_0" a fixed score
tensor (the input only flows through a sum times zero, so the graph really consumes it). The scores
are chosen for a test dictionary of three entries, 가 나 다: class 0 is the blank, classes 1-3 the
entries, class 4 the space.

  ocr_fixed_scores.onnx     [1, 7, 5] one-hot steps 1 1 0 1 2 4 3: reads "가가나 다"
  ocr_low_confidence.onnx   [1, 2, 5] two characters at 0.6 and 0.55: below the confidence limit
  ocr_spaces_only.onnx      [1, 3, 5] space, blank, space: a line of spaces
  ocr_rank2_output.onnx     [1, 5]    an output of the wrong rank
  ocr_empty_batch.onnx      [0, 7, 5] rank 3 but without values
  ocr_int_output.onnx       [1, 7, 5] int64 instead of float

Run from the repository root:
  /usr/bin/python3 tools/make_test_models.py                 writes the test models into tests/data/
  /usr/bin/python3 tools/make_test_models.py --bench PATH    writes the benchmark stand-in to PATH

The stand-in (about 13.5 MB, random weights, fixed seed) is not committed: a convolutional network with
hard-swish activations that turns [1, 3, 48, 320] into [1, 40, 11947] softmax scores, so that one
session run costs about what the real model's does.
"""

import sys
from pathlib import Path

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

ROOT = Path(__file__).resolve().parents[1]
DATA = ROOT / "tests/data"
CLASSES = 5  # blank, 가, 나, 다, space
IR_VERSION = 7
OPSET = 14


def one_hot(steps):
    scores = np.zeros((1, len(steps), CLASSES), dtype=np.float32)
    for t, k in enumerate(steps):
        scores[0, t, k] = 1.0
    return scores


def constant_output_model(name, scores, output_type=TensorProto.FLOAT):
    """A model whose output is `scores` whatever the input (plus the input's sum times zero)."""
    nodes = [
        helper.make_node("ReduceSum", ["x"], ["total"], keepdims=0),
        helper.make_node("Mul", ["total", "zero"], ["nothing"]),
        helper.make_node("Add", ["scores", "nothing"], ["sum"]),
    ]
    output = "sum"
    if output_type != TensorProto.FLOAT:
        nodes.append(helper.make_node("Cast", ["sum"], ["cast"], to=output_type))
        output = "cast"
    nodes.append(helper.make_node("Identity", [output], ["fetch_name_0"]))
    graph = helper.make_graph(
        nodes,
        name,
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, 48, 320])],
        [helper.make_tensor_value_info("fetch_name_0", output_type, list(scores.shape))],
        initializer=[
            numpy_helper.from_array(np.asarray(scores, dtype=np.float32), "scores"),
            numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero"),
        ],
    )
    return finish(graph)


def finish(graph):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="vellumark-tests")
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    return model


def low_confidence_scores():
    scores = np.zeros((1, 2, CLASSES), dtype=np.float32)
    scores[0, 0] = [0.1, 0.6, 0.1, 0.1, 0.1]
    scores[0, 1] = [0.15, 0.1, 0.55, 0.1, 0.1]
    return scores


def test_models():
    return {
        "ocr_fixed_scores.onnx": constant_output_model("fixed scores", one_hot([1, 1, 0, 1, 2, 4, 3])),
        "ocr_low_confidence.onnx": constant_output_model("low confidence", low_confidence_scores()),
        "ocr_spaces_only.onnx": constant_output_model("spaces only", one_hot([4, 0, 4])),
        "ocr_rank2_output.onnx": constant_output_model("rank 2", np.eye(1, CLASSES, 1, dtype=np.float32)),
        "ocr_empty_batch.onnx": constant_output_model("empty batch", np.zeros((0, 7, CLASSES), dtype=np.float32)),
        "ocr_int_output.onnx": constant_output_model("int output", one_hot([1, 2, 3, 0, 0, 0, 0]), TensorProto.INT64),
    }


def conv(nodes, inits, rng, name, source, cin, cout, stride, kernel=3):
    fan_in = cin * kernel * kernel
    weight = (rng.standard_normal((cout, cin, kernel, kernel)) * np.sqrt(2.0 / fan_in)).astype(np.float32)
    inits.append(numpy_helper.from_array(weight, name + "_w"))
    inits.append(numpy_helper.from_array(np.zeros(cout, dtype=np.float32), name + "_b"))
    pad = kernel // 2
    nodes.append(helper.make_node("Conv", [source, name + "_w", name + "_b"], [name + "_c"],
                                  kernel_shape=[kernel, kernel], strides=list(stride), pads=[pad] * 4))
    nodes.append(helper.make_node("HardSwish", [name + "_c"], [name]))
    return name


def bench_model():
    rng = np.random.default_rng(6)
    nodes, inits = [], []
    h = conv(nodes, inits, rng, "stem", "x", 3, 32, (2, 2))          # 24 x 160
    h = conv(nodes, inits, rng, "down1", h, 32, 64, (2, 2))          # 12 x 80
    h = conv(nodes, inits, rng, "mix1", h, 64, 128, (1, 1))
    h = conv(nodes, inits, rng, "mix2", h, 128, 128, (1, 1))
    h = conv(nodes, inits, rng, "down2", h, 128, 128, (2, 2))        # 6 x 40
    h = conv(nodes, inits, rng, "down3", h, 128, 224, (2, 1))        # 3 x 40
    h = conv(nodes, inits, rng, "mix3", h, 224, 224, (1, 1), kernel=1)
    nodes.append(helper.make_node("ReduceMean", [h], ["pooled"], axes=[2], keepdims=0))   # [1, 224, 40]
    nodes.append(helper.make_node("Transpose", ["pooled"], ["columns"], perm=[0, 2, 1]))  # [1, 40, 224]
    head = (rng.standard_normal((224, 11947)) * 0.05).astype(np.float32)
    inits.append(numpy_helper.from_array(head, "head_w"))
    inits.append(numpy_helper.from_array(np.zeros(11947, dtype=np.float32), "head_b"))
    nodes.append(helper.make_node("MatMul", ["columns", "head_w"], ["logits_m"]))
    nodes.append(helper.make_node("Add", ["logits_m", "head_b"], ["logits"]))
    nodes.append(helper.make_node("Softmax", ["logits"], ["fetch_name_0"], axis=2))
    graph = helper.make_graph(
        nodes,
        "text-line stand-in",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 3, 48, "W"])],
        [helper.make_tensor_value_info("fetch_name_0", TensorProto.FLOAT, ["N", "T", 11947])],
        initializer=inits,
    )
    return finish(graph)


def main(argv):
    if len(argv) == 3 and argv[1] == "--bench":
        onnx.save(bench_model(), argv[2])
        print(f"wrote {argv[2]}")
        return 0
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    for name, model in test_models().items():
        onnx.save(model, str(DATA / name))
        print(f"wrote tests/data/{name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
