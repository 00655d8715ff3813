"""The key-by-key piece of the piano bench: every third key from A0 to C8 in turn, held HELD
seconds in slots of SLOT seconds, at one velocity (program 0).
    notes.py <velocity> <output .mid>"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from smf_write import chunk, track_chunk  # noqa: E402

KEYS = list(range(21, 109, 3))
VELOCITIES = [30, 64, 100, 127]
HELD = 3.0
SLOT = 4.5
TICKS = 480  # per quarter note; at the default 120 bpm a second is 960 ticks


def main():
    velocity, out = int(sys.argv[1]), sys.argv[2]
    per_second = 2 * TICKS
    events = [(0, 0, bytes([0xC0, 0]))]
    for i, key in enumerate(KEYS):
        start = round((i * SLOT + 0.5) * per_second)
        events.append((start, 1, bytes([0x90, key, velocity])))
        events.append((start + round(HELD * per_second), 0, bytes([0x80, key, 0])))
    with open(out, "wb") as f:
        f.write(chunk(b"MThd", struct.pack(">HHH", 0, 1, TICKS)) + track_chunk(events))


if __name__ == "__main__":
    main()
