"""The classifier of an exported text-line model in 8-bit integers (export.py --int8-head).

Scoring every output step against every trained character is the largest single matrix product of
the fast networks. Its weights are stored as int8 with one scale per class; each step's features are
quantised as the line is read (DynamicQuantizeLinear, uint8 with a zero point), and the integer
product is scaled back to floats before the bias and the softmax. Everything else stays in floats.
Needs only onnx and numpy.
"""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def int8_weights(weights):
    """Symmetric int8 weights with one scale per output column: [K, N] -> (int8 [K, N], float [N])."""
    scale = np.abs(weights).max(axis=0) / 127.0
    scale[scale == 0] = 1.0
    quantized = np.clip(np.round(weights / scale), -127, 127).astype(np.int8)
    return quantized, scale.astype(np.float32)


def quantize_head(model, classes):
    """Rewrites the float MatMul whose weights have `classes` columns (the classifier) as an integer
    product of quantised features and int8 weights, scaled back to floats. Its bias Add stays."""
    graph = model.graph
    initializers = {i.name: i for i in graph.initializer}
    heads = [n for n in graph.node if n.op_type == "MatMul" and n.input[1] in initializers
             and tuple(initializers[n.input[1]].dims)[-1] == classes]
    assert len(heads) == 1, f"expected one classifier MatMul, found {len(heads)}"
    head = heads[0]
    features, weights_name = head.input
    quantized, scale = int8_weights(numpy_helper.to_array(initializers[weights_name]))
    nodes = [
        helper.make_node("DynamicQuantizeLinear", [features], ["head_q", "head_q_scale", "head_q_zero"]),
        helper.make_node("MatMulInteger", ["head_q", "head_w_int8", "head_q_zero", "head_w_zero"], ["head_int32"]),
        helper.make_node("Cast", ["head_int32"], ["head_float"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["head_q_scale", "head_w_scale"], ["head_scale"]),
        helper.make_node("Mul", ["head_float", "head_scale"], [head.output[0]]),
    ]
    at = list(graph.node).index(head)
    graph.node.remove(head)
    for k, node in enumerate(nodes):
        graph.node.insert(at + k, node)
    graph.initializer.remove(initializers[weights_name])
    graph.initializer.extend([numpy_helper.from_array(quantized, "head_w_int8"),
                              numpy_helper.from_array(np.zeros((), np.int8), "head_w_zero"),
                              numpy_helper.from_array(scale, "head_w_scale")])
    onnx.checker.check_model(model)
    return model
