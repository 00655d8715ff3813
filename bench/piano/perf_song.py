"""A fixed 60 s piano performance with pedal: broken chords under a melody, the sustain pedal
changed every bar, so that 8 to 24 notes sound at once."""
import struct
import sys

sys.path.insert(0, "tools")
from smf_write import track_chunk  # noqa: E402

TPB = 480  # ticks per beat at 120 bpm: 960 ticks a second
chords = [(48, 52, 55, 60), (45, 48, 52, 57), (41, 45, 48, 53), (43, 47, 50, 55)]
events = []
for bar in range(30):  # 2 s bars
    t0 = bar * 4 * TPB
    events.append((t0, 0, bytes((0xB0, 64, 0))))
    events.append((t0 + 10, 1, bytes((0xB0, 64, 127))))
    chord = chords[bar % 4]
    for i, n in enumerate(chord * 2):
        t = t0 + i * TPB // 2
        note = n + (12 if i >= 4 else 0)
        events.append((t, 2, bytes((0x90, note, 60 + (i * 7) % 40))))
        events.append((t + TPB // 2, 1, bytes((0x80, note, 0))))
    for i in range(8):
        t = t0 + i * TPB // 2 + TPB // 4
        note = 72 + (bar * 3 + i * 2) % 12
        events.append((t, 2, bytes((0x90, note, 80 + i * 4))))
        events.append((t + TPB // 3, 1, bytes((0x80, note, 0))))
end = 30 * 4 * TPB
events.append((end, 0, bytes((0xB0, 64, 0))))
track = track_chunk(events)
open(sys.argv[1], "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TPB) + track)
