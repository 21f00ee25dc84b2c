#!/usr/bin/python3
"""Writes a ggml Whisper model of tiny's shape with generated weights.

whisper.cpp loads and runs it like the real tiny model: encoder, language
detection, decoding with its timestamp rules, token timestamps. Random weights
alone decode nothing useful, so the decoder's positional embedding is made to
dominate its residual stream and, through the tied token embedding, spell one
fixed answer for every window: "en", then <|0.00|>, six words, <|30.00|> and
the end of text. The words are meaningless; the mechanics are real.
Usage: whisper_model.py <output file>
"""
import struct
import sys

import numpy as np

N_VOCAB, N_AUDIO_CTX, N_STATE, N_HEAD, N_LAYER, N_TEXT_CTX, N_MELS = 51865, 1500, 384, 6, 4, 448, 80
F32, F16 = 0, 1
TEXT_TOKENS = 50257  # ids from here on are special, timestamps included
# Special ids of a multilingual vocabulary of 99 languages.
EOT, SOT = 50257, 50258
ENGLISH = SOT + 1
TRANSCRIBE = 50359
TIMESTAMP_BEGIN = 50364  # <|0.00|>; each further id is 20 ms later
WORDS = [1001, 2002, 3004, 4007, 5008, 6010]  # ids of word-starting pieces
# What the decoder predicts at each position: the language after the start of
# transcript (read by language detection), then after the prompt of start,
# language and task the answer itself.
SCRIPT = [ENGLISH, TRANSCRIBE, TIMESTAMP_BEGIN] + WORDS + [TIMESTAMP_BEGIN + 1500, EOT]

rng = np.random.default_rng(20240930)


def vocabulary():
    # Byte-pair pieces: some start a word (leading space), some continue one.
    tokens = []
    for i in range(TEXT_TOKENS):
        if i == 220:
            tokens.append(b" ")
        elif i % 3 == 0:
            tokens.append(b"".join(bytes([97 + (i >> s) % 26]) for s in (0, 5, 10)))
        else:
            tokens.append(b" " + b"".join(bytes([97 + (i >> s) % 26]) for s in (0, 4, 8, 12)))
    return tokens


def tensors():
    def normal(*shape):
        return rng.normal(0.0, 0.02, size=shape)

    def norm(prefix):
        return {prefix + ".weight": np.ones(N_STATE), prefix + ".bias": np.zeros(N_STATE)}

    def attention(prefix):
        out = {}
        for part in ("query", "value", "out"):
            out[f"{prefix}.{part}.weight"] = normal(N_STATE, N_STATE)
            out[f"{prefix}.{part}.bias"] = np.zeros(N_STATE)
        out[f"{prefix}.key.weight"] = normal(N_STATE, N_STATE)
        return out

    def block(prefix, cross):
        out = {}
        out.update(norm(prefix + ".attn_ln"))
        out.update(attention(prefix + ".attn"))
        if cross:
            out.update(norm(prefix + ".cross_attn_ln"))
            out.update(attention(prefix + ".cross_attn"))
        out.update(norm(prefix + ".mlp_ln"))
        out[prefix + ".mlp.0.weight"] = normal(4 * N_STATE, N_STATE)
        out[prefix + ".mlp.0.bias"] = np.zeros(4 * N_STATE)
        out[prefix + ".mlp.2.weight"] = normal(N_STATE, 4 * N_STATE)
        out[prefix + ".mlp.2.bias"] = np.zeros(N_STATE)
        return out

    # Near-orthogonal sign patterns: position k points at SCRIPT[k] with a
    # margin that the blocks' random contributions cannot overturn.
    directions = rng.choice([-1.0, 1.0], size=(len(SCRIPT), N_STATE))
    positions = normal(N_TEXT_CTX, N_STATE)
    tokens = normal(N_VOCAB, N_STATE)
    for k, token in enumerate(SCRIPT):
        positions[k] = 10.0 * directions[k]
        tokens[token] = 0.05 * directions[k]
    out = {
        "encoder.positional_embedding": normal(N_AUDIO_CTX, N_STATE),
        "encoder.conv1.weight": normal(N_STATE, N_MELS, 3),
        "encoder.conv1.bias": np.zeros((N_STATE, 1)),
        "encoder.conv2.weight": normal(N_STATE, N_STATE, 3),
        "encoder.conv2.bias": np.zeros((N_STATE, 1)),
        "decoder.positional_embedding": positions,
        "decoder.token_embedding.weight": tokens,
    }
    out.update(norm("encoder.ln_post"))
    out.update(norm("decoder.ln"))
    for i in range(N_LAYER):
        out.update(block(f"encoder.blocks.{i}", cross=False))
        out.update(block(f"decoder.blocks.{i}", cross=True))
    return out


def half_type(name, data):
    # Matrices of the linear layers, the token embedding and the convolutions
    # are F16; positional embeddings, norms and biases F32.
    if name.endswith("positional_embedding"):
        return F32
    if "conv" in name and name.endswith("weight"):
        return F16
    return F16 if data.ndim == 2 and name.endswith("weight") else F32


def main(path):
    with open(path, "wb") as out:
        out.write(struct.pack("<I", 0x67676D6C))
        out.write(struct.pack("<11i", N_VOCAB, N_AUDIO_CTX, N_STATE, N_HEAD, N_LAYER, N_TEXT_CTX, N_STATE,
                              N_HEAD, N_LAYER, N_MELS, F16))
        filters = np.full((N_MELS, 201), 1.0 / 201, dtype=np.float32)
        out.write(struct.pack("<2i", N_MELS, 201))
        out.write(filters.tobytes())
        tokens = vocabulary()
        out.write(struct.pack("<i", len(tokens)))
        for token in tokens:
            out.write(struct.pack("<I", len(token)))
            out.write(token)
        for name, data in tensors().items():
            kind = half_type(name, data)
            encoded = name.encode()
            dims = list(reversed(data.shape))
            out.write(struct.pack("<3i", len(dims), len(encoded), kind))
            out.write(struct.pack(f"<{len(dims)}i", *dims))
            out.write(encoded)
            out.write(data.astype(np.float16 if kind == F16 else np.float32).tobytes())


if __name__ == "__main__":
    main(sys.argv[1])
