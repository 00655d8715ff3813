#!/usr/bin/env python3
"""Writes a dense multi-track MIDI file for render benchmarks: six tracks on their own channels,
sixteenth notes of two- and three-note chords in each register, velocities moving, for MINUTES
minutes (deterministic).

usage: dense_song.py OUT.mid MINUTES
"""
import random
import struct
import sys

PPQ = 480
BPM = 120


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(events):
    events.sort(key=lambda e: (e[0], e[1]))
    body, last = bytearray(), 0
    for tick, _, data in events:
        body += vlq(tick - last) + data
        last = tick
    body += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def main():
    out, minutes = sys.argv[1], float(sys.argv[2])
    rng = random.Random(11)
    sixteenth = PPQ // 4
    steps = int(minutes * BPM * 4)
    tempo = track([(0, 0, b"\xff\x51\x03" + (60_000_000 // BPM).to_bytes(3, "big"))])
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
        tracks.append(track(ev))
    with open(out, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ) + b"".join(tracks))


main()
