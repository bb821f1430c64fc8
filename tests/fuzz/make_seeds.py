#!/usr/bin/env python3
# Writes the hand-made seed inputs of the dispatcher fuzzer into corpus/ (record layout: dispatcher_fuzz_target.cpp).
import math
import pathlib
import struct

DISPATCH, SET, GET, REPLACING, PROCESS = 0, 4, 5, 6, 7
TEXT_IN = {4, 27, 51, 24}  # effSetProgramName, effString2Parameter, effCanDo, effSetChunk


def rec(action, opcode=0, index=0, value=0, opt=0.0, text=None):
    out = struct.pack("<BBiqf", action, opcode, index, value, opt)
    if action % 8 < 4 and opcode in TEXT_IN:
        data = (text or "").encode()
        out += bytes([len(data)]) + data
    return out


def block(frames, replacing=True, in_place=False, sample_at=0, sample=0.5):
    value = (frames + 8) << 8 | (2 if in_place else 0)
    return rec(REPLACING if replacing else PROCESS, 0, sample_at, value, sample)


seeds = {
    "identity": b"".join(rec(DISPATCH, op, i) for op in (3, 5, 6, 7, 8, 29, 35, 45, 47, 48, 49, 58, 22, 9)
                         for i in (0, 1, 3, 4)),
    "parameters": b"".join(rec(SET, 0, i, 0, v) + rec(GET, 0, i) + rec(DISPATCH, 7, i)
                           for i in (0, 1, 2, 3, 4, -1) for v in (0.0, 0.29, 0.5, 1.0, 1.5, -1.0, 1e30)),
    "program names": rec(DISPATCH, 4, 0, 0, 0, "Init") + rec(DISPATCH, 5) + rec(DISPATCH, 29, 0) +
                     rec(DISPATCH, 4, 0, 0, 0, "A name far longer than the twenty-three characters") +
                     rec(DISPATCH, 5) + rec(DISPATCH, 29, 1) + rec(DISPATCH, 2, 0, 0) + rec(DISPATCH, 2, 0, 5),
    "audio": rec(DISPATCH, 10, 0, 0, 48000.0) + rec(DISPATCH, 11, 0, 64) + rec(DISPATCH, 12, 0, 1) +
             b"".join(block(f, r, p) for f in (0, 1, 7, 64, 128, -3) for r in (True, False) for p in (False, True)) +
             rec(DISPATCH, 43, 0, 256, 96000.0) + rec(DISPATCH, 12, 0, 0),
    "bad numbers": rec(SET, 1, 1, 0, math.inf) + rec(SET, 0, 2, 0, math.nan) + block(128, sample=math.nan) +
                   block(64, sample=math.inf) + rec(DISPATCH, 10, 0, 0, 0.0) + rec(DISPATCH, 10, 0, 0, -1.0) +
                   rec(DISPATCH, 10, 0, 0, math.nan) + rec(DISPATCH, 10, 0, 0, 1.0) + block(128) +
                   rec(DISPATCH, 10, 0, 0, 3.4e38) + block(128),
    "editor without window": rec(DISPATCH, 13) + rec(DISPATCH, 19) + rec(DISPATCH, 59, 65, 7, 1.0) +
                             rec(DISPATCH, 60, 65, 7, 8.0) + rec(DISPATCH, 61, 0, 2) + rec(DISPATCH, 15) +
                             rec(DISPATCH, 51, 0, 0, 0, "receiveVstEvents") + rec(DISPATCH, 27, 1, 0, 0, "-6.0") +
                             rec(DISPATCH, 23, 0) + rec(DISPATCH, 24, 0, 0, 0, "chunk"),
}

corpus = pathlib.Path(__file__).resolve().parent / "corpus"
corpus.mkdir(exist_ok=True)
for name, data in seeds.items():
    (corpus / ("seed-" + name.replace(" ", "-"))).write_bytes(data)
