"""An exported text-line model in 8-bit integers where that costs no accuracy (export.py --int8).

Two kinds of work are rewritten: the classifier (every output step against every trained character,
the largest single matrix product) and the 2-D convolutions that fold the line's rows (all but the
first, which sees only the three colour channels, and the depthwise ones, which do little work).
Weights are stored with one scale per output (class or channel); the features going in are
quantised as the line is read (DynamicQuantizeLinear: uint8 with a zero point, one scale per
tensor), and the integer result is scaled back to floats before the bias. The 1-D convolutions
along the line stay in floats: in integers they cost a few lines of the measurement sets and saved
no time. Needs only onnx and numpy.
"""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def int8_weights(weights, axis=-1):
    """Symmetric int8 weights with one scale per index of `axis` (the outputs): (int8, float scales)."""
    moved = np.moveaxis(weights, axis, -1)
    scale = np.abs(moved.reshape(-1, moved.shape[-1])).max(axis=0) / 127.0
    scale[scale == 0] = 1.0
    quantized = np.clip(np.round(moved / scale), -127, 127).astype(np.int8)
    return np.moveaxis(quantized, -1, axis), scale.astype(np.float32)


def drop_unused_constants(graph):
    """Drops the initializers, and the Identity nodes of them, that no node reads any more."""
    used = {name for node in graph.node for name in node.input} | {o.name for o in graph.output}
    for node in [n for n in graph.node if n.op_type == "Identity" and n.output[0] not in used]:
        graph.node.remove(node)
    used = {name for node in graph.node for name in node.input}
    for initializer in [i for i in graph.initializer if i.name not in used]:
        graph.initializer.remove(initializer)


def replace_node(graph, old, new_nodes):
    at = list(graph.node).index(old)
    graph.node.remove(old)
    for k, node in enumerate(new_nodes):
        graph.node.insert(at + k, node)


def rescaled_integer_op(op, prefix, features, weights, output, **attributes):
    """`op` (MatMulInteger or ConvInteger) on `features` quantised as the line is read and on the
    quantised `weights` (zero point PREFIX + "w_zero"), scaled back to floats into `output` by the
    features' scale times the weights' (PREFIX + "w_scale")."""
    return [
        helper.make_node("DynamicQuantizeLinear", [features], [prefix + "q", prefix + "q_scale", prefix + "q_zero"]),
        helper.make_node(op, [prefix + "q", weights, prefix + "q_zero", prefix + "w_zero"], [prefix + "int32"],
                         **attributes),
        helper.make_node("Cast", [prefix + "int32"], [prefix + "float"], to=TensorProto.FLOAT),
        helper.make_node("Mul", [prefix + "q_scale", prefix + "w_scale"], [prefix + "scale"]),
        helper.make_node("Mul", [prefix + "float", prefix + "scale"], [output]),
    ]


def constant_arrays(graph):
    """Name -> array of every initializer, and of every Identity of one: the exporter writes equal
    initializers once and gives the others as Identity nodes (the zero biases of a newly grown block)."""
    arrays = {i.name: numpy_helper.to_array(i) for i in graph.initializer}
    for node in graph.node:
        if node.op_type == "Identity" and node.input[0] in arrays:
            arrays[node.output[0]] = arrays[node.input[0]]
    return arrays


def quantize_head(model, classes):
    """Rewrites the float MatMul whose weights have `classes` columns (the classifier) as an integer
    product of quantised features and int8 weights, scaled back to floats. Its bias Add stays."""
    graph = model.graph
    constants = constant_arrays(graph)
    heads = [n for n in graph.node if n.op_type == "MatMul" and n.input[1] in constants
             and constants[n.input[1]].shape[-1] == classes]
    assert len(heads) == 1, f"expected one classifier MatMul, found {len(heads)}"
    head = heads[0]
    features, weights_name = head.input
    quantized, scale = int8_weights(constants[weights_name])
    replace_node(graph, head, rescaled_integer_op("MatMulInteger", "head_", features, "head_w_int8", head.output[0]))
    graph.initializer.extend([numpy_helper.from_array(quantized, "head_w_int8"),
                              numpy_helper.from_array(np.zeros((), np.int8), "head_w_zero"),
                              numpy_helper.from_array(scale, "head_w_scale")])
    drop_unused_constants(graph)
    onnx.checker.check_model(model)
    return model


def integer_convolution(conv, weights):
    """Whether a convolution is worth rewriting: 2-D, not grouped, more than the colour channels in."""
    group = next((a.i for a in conv.attribute if a.name == "group"), 1)
    return weights.ndim == 4 and group == 1 and weights.shape[1] > 3


def quantize_convolutions(model):
    """Rewrites the 2-D convolutions worth it (see above) as ConvInteger on quantised features with
    uint8 weights (the runtime's integer convolution takes only uint8: int8 moved up by 128), one
    scale per output channel, then the float bias. Returns the model and how many were rewritten."""
    graph = model.graph
    constants = constant_arrays(graph)
    rewritten = 0
    for conv in [n for n in graph.node if n.op_type == "Conv"]:
        weights = constants[conv.input[1]]
        if not integer_convolution(conv, weights):
            continue
        rewritten += 1
        name = f"conv{rewritten}_"
        quantized, scale = int8_weights(weights, axis=0)
        per_channel = [1, weights.shape[0], 1, 1]
        attributes = {a.name: helper.get_attribute_value(a) for a in conv.attribute}
        scaled = name + "scaled" if len(conv.input) > 2 else conv.output[0]
        nodes = rescaled_integer_op("ConvInteger", name, conv.input[0], name + "w_uint8", scaled, **attributes)
        added = [numpy_helper.from_array((quantized.astype(np.int16) + 128).astype(np.uint8), name + "w_uint8"),
                 numpy_helper.from_array(np.full((), 128, np.uint8), name + "w_zero"),
                 numpy_helper.from_array(scale.reshape(per_channel), name + "w_scale")]
        if len(conv.input) > 2:
            bias = constants[conv.input[2]].reshape(per_channel)
            nodes.append(helper.make_node("Add", [scaled, name + "bias"], [conv.output[0]]))
            added.append(numpy_helper.from_array(bias.astype(np.float32), name + "bias"))
        replace_node(graph, conv, nodes)
        graph.initializer.extend(added)
    drop_unused_constants(graph)
    onnx.checker.check_model(model)
    return model, rewritten
