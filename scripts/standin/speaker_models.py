#!/usr/bin/python3
"""Writes stand-in speaker segmentation and embedding models as ONNX files.

They have the inputs, outputs and metadata sherpa-onnx asks of the real
pyannote segmentation and speaker embedding models, and tell apart two voices
whose fundamentals lie near LOW_HZ and HIGH_HZ:
- segmentation: band power at the two pitches over each receptive field; the
  stronger band names the speaker (powerset classes 1 and 2), quiet is
  silence (class 0);
- embedding: the mean log-mel spectrum without its overall level, its lowest
  bins (where the two fundamentals lie) weighted over the rest, turned by a
  fixed orthonormal matrix.
Usage: speaker_models.py <segmentation.onnx> <embedding.onnx>
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

LOW_HZ, HIGH_HZ = 110.0, 170.0
SAMPLE_RATE = 16000
FIELD, SHIFT = 991, 270
WINDOW = 160000
MEL_BINS = 80


def save(graph, path, metadata):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def segmentation(path):
    t = np.arange(FIELD) / SAMPLE_RATE
    hann = np.hanning(FIELD)
    kernels = np.stack([hann * np.cos(2 * np.pi * LOW_HZ * t), hann * np.sin(2 * np.pi * LOW_HZ * t),
                        hann * np.cos(2 * np.pi * HIGH_HZ * t), hann * np.sin(2 * np.pi * HIGH_HZ * t)])
    kernels = kernels.reshape(4, 1, FIELD).astype(np.float32)
    # Logits per class from the two band powers: silence a constant, one
    # speaker each for the two bands, overlaps never.
    mix = np.zeros((7, 4, 1), dtype=np.float32)
    mix[1, 0:2, 0] = 0.05
    mix[2, 2:4, 0] = 0.05
    bias = np.full(7, -1000.0, dtype=np.float32)
    bias[0], bias[1], bias[2] = 1.0, 0.0, 0.0
    nodes = [
        helper.make_node("Conv", ["x", "kernels"], ["bands"], strides=[SHIFT]),
        helper.make_node("Mul", ["bands", "bands"], ["power"]),
        helper.make_node("Conv", ["power", "mix", "bias"], ["logits"]),
        helper.make_node("Transpose", ["logits"], ["y"], perm=[0, 2, 1]),
    ]
    graph = helper.make_graph(
        nodes, "segmentation",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", 1, "T"])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", "frames", 7])],
        [numpy_helper.from_array(kernels, "kernels"), numpy_helper.from_array(mix, "mix"),
         numpy_helper.from_array(bias, "bias")])
    save(graph, path, {"sample_rate": SAMPLE_RATE, "window_size": WINDOW, "receptive_field_size": FIELD,
                       "receptive_field_shift": SHIFT, "num_speakers": 3, "powerset_max_classes": 2,
                       "num_classes": 7})


def embedding(path):
    rotation, _ = np.linalg.qr(np.random.default_rng(7).normal(size=(MEL_BINS, MEL_BINS)))
    # Bins up to about 300 Hz carry the pitch; the vowels above are shared.
    weights = np.full(MEL_BINS, 0.1)
    weights[:12] = 1.0
    rotation = np.diag(weights) @ rotation
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["spectrum"], axes=[1], keepdims=0),
        helper.make_node("ReduceMean", ["spectrum"], ["level"], axes=[1], keepdims=1),
        helper.make_node("Sub", ["spectrum", "level"], ["shape"]),
        helper.make_node("MatMul", ["shape", "rotation"], ["embedding"]),
    ]
    graph = helper.make_graph(
        nodes, "embedding",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "T", MEL_BINS])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, [1, MEL_BINS])],
        [numpy_helper.from_array(rotation.astype(np.float32), "rotation")])
    save(graph, path, {"output_dim": MEL_BINS, "sample_rate": SAMPLE_RATE, "normalize_samples": 1,
                       "language": "English", "framework": "wespeaker"})


if __name__ == "__main__":
    segmentation(sys.argv[1])
    embedding(sys.argv[2])
