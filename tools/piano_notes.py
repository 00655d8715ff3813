"""Writes the MIDI file that tools/piano_data renders: every piano key 21..108 in turn, one note
per slot, at one velocity (program 0, the grand piano).
    piano_notes.py <velocity> <seconds held> <seconds per slot> <output .mid>"""
import struct
import sys

from smf_write import chunk, track_chunk

TICKS = 480  # per quarter note; at the default 120 bpm a second is 960 ticks


def main():
    velocity, held, slot, out = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    per_second = 2 * TICKS
    events = [(0, 0, bytes([0xC0, 0]))]
    for i, key in enumerate(range(21, 109)):
        start = round(i * slot * per_second)
        events.append((start, 1, bytes([0x90, key, velocity])))
        events.append((start + round(held * per_second), 0, bytes([0x80, key, 0])))
    header = chunk(b"MThd", struct.pack(">HHH", 0, 1, TICKS))
    with open(out, "wb") as f:
        f.write(header + track_chunk(events))


if __name__ == "__main__":
    main()
