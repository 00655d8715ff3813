"""Writes the short song that tools/render_hashes renders: chords, a run and a held bass under the
sustain pedal, on channel 1, about six seconds.
    render_set_song.py <output .mid>"""
import struct
import sys

from smf_write import chunk, track_chunk

TICKS = 480  # per quarter note; at the default 120 bpm a second is 960 ticks


def main():
    s = 2 * TICKS
    events = [(0, 0, bytes([0xC0, 0]))]

    def note(at, held, key, velocity):
        events.append((round(at * s), 2, bytes([0x90, key, velocity])))
        events.append((round((at + held) * s), 1, bytes([0x80, key, 0])))

    for i, chord in enumerate([(60, 64, 67), (62, 65, 69), (59, 62, 67, 71)]):
        for key in chord:
            note(i * 0.8, 0.6, key, 70 + 12 * i)
    for i, key in enumerate(range(72, 86, 2)):
        note(2.6 + i * 0.12, 0.1, key, 50 + 8 * i)
    events.append((round(3.4 * s), 0, bytes([0xB0, 64, 127])))
    note(3.5, 0.3, 36, 100)
    note(3.6, 0.3, 48, 90)
    events.append((round(4.6 * s), 0, bytes([0xB0, 64, 0])))
    header = chunk(b"MThd", struct.pack(">HHH", 0, 1, TICKS))
    with open(sys.argv[1], "wb") as f:
        f.write(header + track_chunk(events))


if __name__ == "__main__":
    main()
