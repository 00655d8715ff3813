#!/usr/bin/env python3
"""Writes a dense multi-track MIDI file for render benchmarks: six tracks on their own channels,
sixteenth notes of two- and three-note chords in each register, velocities moving, for MINUTES
minutes (deterministic).

usage: dense_song.py OUT.mid MINUTES
"""
import random
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from smf_write import track_chunk  # noqa: E402

PPQ = 480
BPM = 120


def main():
    out, minutes = sys.argv[1], float(sys.argv[2])
    rng = random.Random(11)
    sixteenth = PPQ // 4
    steps = int(minutes * BPM * 4)
    tempo = track_chunk([(0, 0, b"\xff\x51\x03" + (60_000_000 // BPM).to_bytes(3, "big"))])
    tracks = [tempo]
    for ch, low in enumerate((40, 48, 55, 60, 67, 72)):
        ev = []
        for s in range(steps):
            if rng.random() < 0.25:
                continue
            t = s * sixteenth
            vel = 50 + int(60 * (0.5 + 0.5 * ((s // 64) % 4) / 3)) + rng.randrange(-8, 9)
            for n in rng.sample(range(low, low + 12), rng.choice((2, 3))):
                ev.append((t, 1, bytes((0x90 | ch, n, max(1, min(127, vel))))))
                ev.append((t + sixteenth - 10, 0, bytes((0x80 | ch, n, 0))))
        tracks.append(track_chunk(ev))
    with open(out, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ) + b"".join(tracks))


main()
