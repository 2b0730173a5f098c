"""The model in 8-bit integers: weights come back within half a step of their scale, and only the
classifier's product and the worthwhile 2-D convolutions are rewritten, with the graph's outputs
unchanged and no float weights left behind."""

import sys
import unittest
from pathlib import Path

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import quantize  # noqa: E402


def two_product_graph(classes):
    """x [N, T, 4] -> MatMul 4x4 (not the classifier) -> MatMul 4 x classes -> Add bias -> y."""
    rng = np.random.default_rng(3)
    inits = [numpy_helper.from_array(rng.normal(size=(4, 4)).astype(np.float32), "inner"),
             numpy_helper.from_array(rng.normal(size=(4, classes)).astype(np.float32), "head"),
             numpy_helper.from_array(np.zeros(classes, np.float32), "bias")]
    nodes = [helper.make_node("MatMul", ["x", "inner"], ["f"]),
             helper.make_node("MatMul", ["f", "head"], ["scores"]),
             helper.make_node("Add", ["scores", "bias"], ["y"])]
    graph = helper.make_graph(nodes, "g", [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", "T", 4])],
                              [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", "T", classes])], inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 14)])


def convolution_graph():
    """x [N, 3, H, W] -> colour conv 3->8 -> conv 8->6 (with bias) -> depthwise 6->6 -> y."""
    rng = np.random.default_rng(5)
    inits = [numpy_helper.from_array(rng.normal(size=(8, 3, 3, 3)).astype(np.float32), "colour"),
             numpy_helper.from_array(rng.normal(size=(6, 8, 3, 3)).astype(np.float32), "full"),
             numpy_helper.from_array(rng.normal(size=6).astype(np.float32), "full_bias"),
             numpy_helper.from_array(rng.normal(size=(6, 1, 3, 3)).astype(np.float32), "depthwise")]
    nodes = [helper.make_node("Conv", ["x", "colour"], ["a"], pads=[1, 1, 1, 1]),
             helper.make_node("Conv", ["a", "full", "full_bias"], ["b"], pads=[1, 1, 1, 1], strides=[2, 1]),
             helper.make_node("Conv", ["b", "depthwise"], ["y"], pads=[1, 1, 1, 1], group=6)]
    graph = helper.make_graph(nodes, "g", [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 3, 8, 8])],
                              [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", 6, 4, 8])], inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 14)])


def shared_bias_graph():
    """Two convolutions 4->4 whose equal biases the exporter wrote once: the second reads its bias
    through an Identity of the first's."""
    rng = np.random.default_rng(7)
    inits = [numpy_helper.from_array(rng.normal(size=(4, 4, 1, 1)).astype(np.float32), name)
             for name in ("first", "second")]
    inits.append(numpy_helper.from_array(np.full(4, 0.5, np.float32), "bias"))
    nodes = [helper.make_node("Identity", ["bias"], ["bias_again"]),
             helper.make_node("Conv", ["x", "first", "bias"], ["a"]),
             helper.make_node("Conv", ["a", "second", "bias_again"], ["y"])]
    graph = helper.make_graph(nodes, "g", [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 4, 2, 2])],
                              [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", 4, 2, 2])], inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 14)])


class Int8WeightsTest(unittest.TestCase):
    def test_each_column_comes_back_within_half_a_step(self):
        weights = np.array([[0.5, -2.0, 0.0, 1e-4], [-0.25, 1.0, 0.0, -3e-4], [0.1, 0.3, 0.0, 2e-4]], np.float32)
        quantized, scale = quantize.int8_weights(weights)
        self.assertEqual(quantized.dtype, np.int8)
        self.assertTrue(np.all(np.abs(quantized.astype(np.float32) * scale - weights) <= scale / 2 + 1e-9))
        # The largest weight of a column uses the full range; a column of zeros stays zeros.
        self.assertEqual(list(np.abs(quantized).max(axis=0)), [127, 127, 0, 127])
        self.assertEqual(scale[2], 1.0)

    def test_convolution_weights_are_scaled_per_output_channel(self):
        weights = np.stack([np.full((2, 3, 3), 0.01), np.full((2, 3, 3), -4.0)]).astype(np.float32)
        quantized, scale = quantize.int8_weights(weights, axis=0)
        self.assertEqual(quantized.shape, weights.shape)
        np.testing.assert_allclose(scale, [0.01 / 127, 4.0 / 127], rtol=1e-6)
        self.assertTrue(np.all(quantized[0] == 127) and np.all(quantized[1] == -127))


class QuantizeHeadTest(unittest.TestCase):
    def test_only_the_classifier_product_becomes_integer(self):
        model = quantize.quantize_head(two_product_graph(classes=9), classes=9)
        ops = [n.op_type for n in model.graph.node]
        self.assertEqual(ops.count("MatMul"), 1)            # the 4x4 product stays in floats
        self.assertIn("MatMulInteger", ops)
        self.assertEqual(ops[-1], "Add")                    # the bias still follows, on floats
        names = {i.name for i in model.graph.initializer}
        self.assertNotIn("head", names)
        self.assertIn("inner", names)
        self.assertEqual([o.name for o in model.graph.output], ["y"])
        int8 = next(i for i in model.graph.initializer if i.name == "head_w_int8")
        self.assertEqual(int8.data_type, TensorProto.INT8)

    def test_a_graph_without_one_classifier_is_refused(self):
        with self.assertRaises(AssertionError):
            quantize.quantize_head(two_product_graph(classes=9), classes=5)


class QuantizeConvolutionsTest(unittest.TestCase):
    def test_only_the_full_convolution_becomes_integer(self):
        model, rewritten = quantize.quantize_convolutions(convolution_graph())
        self.assertEqual(rewritten, 1)
        convs = [n for n in model.graph.node if n.op_type == "Conv"]
        self.assertEqual([n.input[1] for n in convs], ["colour", "depthwise"])
        integer = next(n for n in model.graph.node if n.op_type == "ConvInteger")
        attributes = {a.name: list(a.ints) for a in integer.attribute}
        self.assertEqual(attributes["strides"], [2, 1])     # the convolution's geometry is kept
        self.assertEqual(model.graph.node[-2].output, ["b"])  # the bias Add ends as the old output
        initializers = {i.name: i for i in model.graph.initializer}
        self.assertNotIn("full", initializers)
        self.assertNotIn("full_bias", initializers)
        weights = numpy_helper.to_array(initializers["conv1_w_uint8"])
        self.assertEqual(weights.dtype, np.uint8)
        self.assertEqual(int(numpy_helper.to_array(initializers["conv1_w_zero"])), 128)
        self.assertTrue(np.all(weights >= 1))                # int8 in [-127, 127] moved up by 128

    def test_a_bias_given_through_an_identity_is_found_and_the_identity_dropped(self):
        model, rewritten = quantize.quantize_convolutions(shared_bias_graph())
        self.assertEqual(rewritten, 2)
        self.assertNotIn("Identity", [n.op_type for n in model.graph.node])
        initializers = {i.name: numpy_helper.to_array(i) for i in model.graph.initializer}
        self.assertNotIn("bias", initializers)
        for name in ("conv1_bias", "conv2_bias"):
            np.testing.assert_array_equal(initializers[name].ravel(), np.full(4, 0.5, np.float32))


if __name__ == "__main__":
    unittest.main()
