#!/usr/bin/env python3
"""Writes a few small MP4 index boxes (each after an 8-byte shift) as the box walker's seeds."""
import struct
import sys
from pathlib import Path


def box(kind, body=b""):
    return struct.pack(">I", 8 + len(body)) + kind + body


def stco(*offsets):
    return box(b"stco", struct.pack(">II", 0, len(offsets)) + b"".join(struct.pack(">I", o) for o in offsets))


def co64(*offsets):
    return box(b"co64", struct.pack(">II", 0, len(offsets)) + b"".join(struct.pack(">Q", o) for o in offsets))


def moov(*tracks):
    return box(b"moov", box(b"mvhd", bytes(100)) + b"".join(tracks))


def trak(table, edits=False):
    stbl = box(b"stbl", box(b"stsd", bytes(16)) + table)
    return box(b"trak", box(b"tkhd", bytes(84)) + (box(b"edts", box(b"elst", bytes(16))) if edits else b"") +
               box(b"mdia", box(b"mdhd", bytes(24)) + box(b"minf", stbl)))


seeds = {
    "two_tracks": moov(trak(stco(48, 9000, 20000)), trak(co64(100, 1 << 40))),
    "edit_list": moov(trak(stco(48), edits=True)),
    "near_limit": moov(trak(stco(0xFFFFFFF0))),
    "nested_elsewhere": moov(box(b"udta", stco(5)), trak(stco(1))),
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (out / f"{name}.bin").write_bytes(struct.pack("<Q", 4096) + data)
