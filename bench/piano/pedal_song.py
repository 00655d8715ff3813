"""A fixed 60 s pedal-heavy ballad: sixteenth-note arpeggios over two octaves in the left hand,
a chord and a melody note on every beat in the right, the sustain pedal lifted and pressed again
on every beat (legato pedalling), so that each beat re-levels every string that rings along."""
import struct
import sys

sys.path.insert(0, "tools")
from smf_write import track_chunk  # noqa: E402

TPB = 480  # ticks per beat at 100 bpm: a beat lasts 0.6 s
harmony = [(36, 43, 48, 52, 55, 60, 64), (33, 40, 45, 48, 52, 57, 60), (29, 36, 41, 45, 48, 53, 57),
           (31, 38, 43, 47, 50, 55, 59)]
melody = [76, 74, 72, 71, 72, 74, 76, 79, 77, 76, 74, 72, 71, 69, 71, 72]
events = []
beats = 100
for beat in range(beats):
    tb = beat * TPB
    events.append((tb, 0, bytes((0xB0, 64, 0))))
    events.append((tb + 24, 1, bytes((0xB0, 64, 127))))
    h = harmony[(beat // 4) % 4]
    for i in range(4):  # left hand: up and down the chord in sixteenths
        t = tb + i * TPB // 4
        note = h[[0, 1, 2, 3, 4, 3, 2, 1][(beat % 2) * 4 + i]]
        events.append((t, 2, bytes((0x90, note, 48 + (i * 11 + beat * 3) % 28))))
        events.append((t + TPB // 4, 1, bytes((0x80, note, 0))))
    for n in h[4:]:  # right hand: the chord on the beat
        events.append((tb + 5, 2, bytes((0x90, n, 44 + (beat * 7) % 20))))
        events.append((tb + TPB - 30, 1, bytes((0x80, n, 0))))
    note = melody[beat % len(melody)]
    events.append((tb + 10, 2, bytes((0x90, note, 70 + (beat * 5) % 25))))
    events.append((tb + TPB - 20, 1, bytes((0x80, note, 0))))
end = beats * TPB
events.append((end, 0, bytes((0xB0, 64, 0))))
track = track_chunk(events)
# 100 beats a minute: the tempo meta event (600,000 us a beat) starts the track.
tempo = b"\x00\xff\x51\x03" + (600000).to_bytes(3, "big")
body = track[8:]
track = b"MTrk" + struct.pack(">I", len(tempo) + len(body)) + tempo + body
open(sys.argv[1], "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TPB) + track)
