#!/usr/bin/python3
"""Writes the tiny ONNX models that the sprite matcher tests run through ONNX Runtime.

All take the embedder's input "image" [N, 3, 392, 392] and give "embedding":

  matcher_mean_rgb.onnx      [N, 3]  the mean of each normalised colour plane, so a crop of one
                                     colour embeds as that colour's three normalised values
  matcher_batch_of_one.onnx  [1, 3]  the mean over the whole batch: wrong first dimension for N > 1
  matcher_scalar.onnx        []      one number: an output without dimensions
  matcher_no_values.onnx     [N, 0]  the right batch size but no values to split into vectors

Run from the repository root:
  /usr/bin/python3 tools/embedder/make_test_models.py
"""

from pathlib import Path

import onnx
from onnx import TensorProto, helper

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests/data"
IR_VERSION = 8
OPSET = 17


def model(nodes, output_shape):
    graph = helper.make_graph(
        nodes, "matcher_test",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, ["N", 3, 392, 392])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, output_shape)])
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                          producer_name="vellumark-tests")
    m.ir_version = IR_VERSION
    onnx.checker.check_model(m)
    return m


def mean_rgb():
    return model([helper.make_node("GlobalAveragePool", ["image"], ["pooled"]),
                  helper.make_node("Flatten", ["pooled"], ["embedding"], axis=1)], ["N", 3])


def batch_of_one():
    return model([helper.make_node("ReduceMean", ["image"], ["embedding"], axes=[0, 2, 3], keepdims=1),
                  ], [1, 3, 1, 1])


def scalar():
    return model([helper.make_node("ReduceMean", ["image"], ["embedding"], keepdims=0)], [])


def no_values():
    nodes = [helper.make_node("GlobalAveragePool", ["image"], ["pooled"]),
             helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
             helper.make_node("Constant", [], ["zero"], value=helper.make_tensor("zero", TensorProto.INT64, [1], [0])),
             helper.make_node("Constant", [], ["one"], value=helper.make_tensor("one", TensorProto.INT64, [1], [1])),
             helper.make_node("Slice", ["flat", "zero", "zero", "one"], ["embedding"])]
    return model(nodes, ["N", 0])


def main():
    DATA.mkdir(parents=True, exist_ok=True)
    for name, make in (("matcher_mean_rgb.onnx", mean_rgb), ("matcher_batch_of_one.onnx", batch_of_one),
                       ("matcher_scalar.onnx", scalar), ("matcher_no_values.onnx", no_values)):
        onnx.save(make(), DATA / name)
        print(DATA / name)


if __name__ == "__main__":
    main()
