#!/usr/bin/env python3
"""Writes the benchmark's MIDI files (a few MB each, seeded, the same every run) into a folder."""
import random
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from smf_write import chunk, vlq  # noqa: E402


def track(rng, channel, events, running_status, extras):
    out = bytearray()
    last = None
    for _ in range(events):
        out += vlq(rng.choice((0, 0, 1, 12, 60, 240, 480)))
        r = rng.random()
        if extras and r < 0.01:
            data = bytes(rng.randrange(128) for _ in range(rng.randrange(4, 40)))
            out += b"\xF0" + vlq(len(data) + 1) + data + b"\xF7"
            last = None
            continue
        if extras and r < 0.02:
            text = b"lyric" * rng.randrange(1, 5)
            out += b"\xFF\x05" + vlq(len(text)) + text
            last = None
            continue
        if r < 0.7:
            msg = [0x90 | channel, rng.randrange(21, 109), rng.choice((0, rng.randrange(1, 128)))]
        elif r < 0.8:
            msg = [0x80 | channel, rng.randrange(21, 109), 64]
        elif r < 0.9:
            msg = [0xB0 | channel, rng.choice((1, 7, 11, 64, 66, 67, 91)), rng.randrange(128)]
        elif r < 0.97:
            v = rng.randrange(16384)
            msg = [0xE0 | channel, v & 0x7F, v >> 7]
        else:
            msg = [0xC0 | channel, rng.randrange(128)]
        if running_status and msg[0] == last:
            out += bytes(msg[1:])
        else:
            out += bytes(msg)
        last = msg[0]
    out += b"\x00\xFF\x2F\x00"
    return bytes(out)


def conductor(rng, changes):
    out = bytearray()
    for _ in range(changes):
        out += vlq(rng.randrange(100, 4000)) + b"\xFF\x51\x03" + rng.randrange(300000, 900000).to_bytes(3, "big")
    return bytes(out + b"\x00\xFF\x2F\x00")


def smf(fmt, division, tracks):
    return chunk(b"MThd", struct.pack(">HHH", fmt, len(tracks), division)) + b"".join(chunk(b"MTrk", t) for t in tracks)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(103)
    files = {
        "format1_16_tracks.mid": smf(1, 480, [conductor(rng, 2000)] +
                                     [track(rng, ch, 60000, True, False) for ch in range(15)]),
        "format0_no_running_status.mid": smf(0, 96, [track(rng, 0, 400000, False, True)]),
    }
    for name, data in files.items():
        (out / name).write_bytes(data)
        print(out / name)


main()
