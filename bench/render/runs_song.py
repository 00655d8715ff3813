#!/usr/bin/env python3
"""Writes a multi-channel MIDI file of chords and runs for render benchmarks: four channels, each
alternating bars of block chords with bars of fast scale runs (legato, overlapping by a few
ticks), velocities moving, for MINUTES minutes (deterministic).

usage: runs_song.py OUT.mid MINUTES
"""
import random
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from smf_write import track_chunk  # noqa: E402

PPQ = 480
BPM = 132
SCALE = (0, 2, 4, 5, 7, 9, 11)


def main():
    out, minutes = sys.argv[1], float(sys.argv[2])
    rng = random.Random(7)
    bars = int(minutes * BPM / 4)
    tempo = track_chunk([(0, 0, b"\xff\x51\x03" + (60_000_000 // BPM).to_bytes(3, "big"))])
    tracks = [tempo]
    for ch, root in enumerate((43, 50, 57, 64)):
        ev = []
        for bar in range(bars):
            t0 = bar * 4 * PPQ
            vel = 60 + 40 * (bar % 4) // 3
            if (bar + ch) % 2 == 0:
                for beat in range(4):
                    t = t0 + beat * PPQ
                    chord = [root + SCALE[(beat * 2 + i * 2) % 7] + 12 * ((beat * 2 + i * 2) // 7) for i in range(3)]
                    for n in chord:
                        ev.append((t, 1, bytes((0x90 | ch, n, vel + rng.randrange(-6, 7)))))
                        ev.append((t + PPQ - 30, 0, bytes((0x80 | ch, n, 0))))
            else:
                step = PPQ // 4
                for i in range(16):
                    t = t0 + i * step
                    n = root + SCALE[i % 7] + 12 * (i // 7)
                    ev.append((t, 1, bytes((0x90 | ch, n, vel + rng.randrange(-6, 7)))))
                    ev.append((t + step + 8, 0, bytes((0x80 | ch, n, 0))))
        tracks.append(track_chunk(ev))
    with open(out, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ) + b"".join(tracks))


main()
