"""A real piano piece for the exact render's benchmark: the first 24 bars of J. S. Bach's Prelude
in C major, BWV 846 (public domain), each bar's five-note chord broken in sixteenths twice, the
two lowest notes held for the half bar, the sustain pedal changed every half bar. About 87 s."""
import struct
import sys

sys.path.insert(0, "tools")
from smf_write import track_chunk  # noqa: E402

TPB = 480  # ticks per beat; the file's default tempo, 120 bpm, is slowed by the tempo event
BARS = [
    (48, 52, 55, 60, 64), (48, 50, 57, 62, 65), (47, 50, 55, 62, 65), (48, 52, 55, 60, 64),
    (48, 52, 57, 64, 69), (48, 50, 54, 57, 62), (47, 50, 55, 62, 67), (47, 48, 52, 55, 60),
    (45, 48, 52, 55, 60), (38, 45, 50, 54, 60), (43, 47, 50, 55, 59), (43, 46, 52, 55, 61),
    (41, 45, 50, 57, 62), (41, 44, 50, 53, 59), (40, 43, 48, 55, 60), (40, 41, 45, 48, 53),
    (38, 41, 45, 48, 53), (31, 38, 43, 47, 53), (36, 40, 43, 48, 52), (36, 43, 46, 48, 52),
    (29, 41, 45, 48, 52), (30, 36, 45, 48, 51), (32, 41, 47, 48, 50), (31, 41, 43, 47, 50),
]
S = TPB // 4  # a sixteenth
events = [(0, 0, bytes((0xFF, 0x51, 0x03)) + (909090).to_bytes(3, "big"))]  # 66 bpm
for bar, chord in enumerate(BARS):
    for half in range(2):
        t0 = (bar * 16 + half * 8) * S
        events.append((t0, 0, bytes((0xB0, 64, 0))))
        events.append((t0 + 20, 1, bytes((0xB0, 64, 127))))
        pattern = [0, 1, 2, 3, 4, 2, 3, 4]
        for i, n in enumerate(pattern):
            t = t0 + i * S
            length = 8 * S - 10 if n == 0 else 7 * S - 10 if n == 1 and i == 1 else S
            vel = 70 + (12 if i == 0 else 0) + (i * 5) % 11
            events.append((t, 2, bytes((0x90, chord[n], vel))))
            events.append((t + length, 1, bytes((0x80, chord[n], 0))))
end = len(BARS) * 16 * S
events.append((end, 0, bytes((0xB0, 64, 0))))
track = track_chunk(events)
open(sys.argv[1], "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TPB) + track)
