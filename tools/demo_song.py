#!/usr/bin/env python3
"""Writes the demo song: a swing tune in F for a wind band, as a Standard MIDI File.

Melody (channel 1), four-voice harmony (channel 2) and a walking bass (channel 3) over an
intro, an AABA chorus of 32 bars and a tag with a held final chord. Dynamics come from the
velocities and from expression (CC11) swells, which the wind engine follows; the sustain pedal
(CC64) holds the final chord. Deterministic: the same file on every run.

usage: tools/demo_song.py OUT.mid
"""
import random
import struct
import sys

from smf_write import track_chunk, vlq

PPQ = 480
BPM = 132
SWING = 2 / 3  # the second eighth of a beat falls two thirds of the way through it

# Chords by bar: (root pitch class, quality). F major.
NOTE = {"C": 0, "Db": 1, "D": 2, "Eb": 3, "E": 4, "F": 5, "Gb": 6, "G": 7, "Ab": 8, "A": 9, "Bb": 10, "B": 11}
QUALITY = {
    "6": (0, 4, 7, 9),
    "maj7": (0, 4, 7, 11),
    "7": (0, 4, 7, 10),
    "m7": (0, 3, 7, 10),
    "m7b5": (0, 3, 6, 10),
    "dim7": (0, 3, 6, 9),
}


def chords(text):
    bars = []
    for bar in text.split("|"):
        names = bar.split()
        bars.append([parse(n) for n in names])
    return bars


def parse(name):
    root = name[:2] if len(name) > 1 and name[1] == "b" else name[:1]
    return NOTE[root], QUALITY[name[len(root):]]


INTRO = chords("Gm7 C7 | Am7 D7 | Gm7 C7 | F6 C7")
A = chords("F6 | D7 | Gm7 | C7 | Am7 D7 | Gm7 C7 | F6 D7 | Gm7 C7")
A_END = chords("F6 | D7 | Gm7 | C7 | Am7 D7 | Gm7 C7 | F6 | F6")
B = chords("Cm7 F7 | Bbmaj7 | Bbm7 Eb7 | Am7 D7 | Gm7 | C7 | Am7 D7 | Gm7 C7")
TAG = chords("Gm7 C7 | Am7 D7 | Gm7 C7 | F6 | F6 | F6")
FORM = [("intro", INTRO), ("A", A), ("A", A), ("B", B), ("A", A_END), ("tag", TAG)]
LEVEL = {"intro": 70, "A": 84, "B": 100, "tag": 108}  # base velocity of each section


def tick(beat):
    """Swung beats (floats) to ticks."""
    whole = int(beat)
    frac = beat - whole
    if abs(frac - 0.5) < 1e-9:
        frac = SWING
    return round((whole + frac) * PPQ)


def chord_at(bar_chords, beat):
    return bar_chords[min(int(beat) // (4 // len(bar_chords)), len(bar_chords) - 1)]


def tones(chord, lo, hi):
    root, q = chord
    return [p for p in range(lo, hi + 1) if (p - root) % 12 in q]


SCALE = {0, 2, 4, 5, 7, 9, 10, 11}  # F major with a blue seventh (pitch classes from C)

# Melody rhythms for one bar: (beat, length in beats), swung eighths.
RHYTHMS = [
    [(0, 1.5), (1.5, 0.5), (2, 1), (3, 1)],
    [(0.5, 0.5), (1, 0.5), (1.5, 1), (2.5, 0.5), (3, 1)],
    [(0, 1), (1, 0.5), (1.5, 0.5), (2, 2)],
    [(0, 3), (3, 0.5), (3.5, 0.5)],
    [(0, 0.5), (0.5, 0.5), (1, 0.5), (1.5, 0.5), (2, 1.5)],
    [(0, 4)],
]


def compose_melody(progression, rng, start_pitch):
    """One phrase per bar: notes on chord tones at strong beats, scale steps between."""
    notes = []
    pitch = start_pitch
    for i, bar in enumerate(progression):
        rhythm = RHYTHMS[5] if i == len(progression) - 1 else RHYTHMS[rng.choice([0, 1, 2, 0, 4, 3])]
        for beat, length in rhythm:
            chord = chord_at(bar, beat)
            strong = beat == int(beat)
            if strong:
                cands = tones(chord, 65, 84)
            else:
                cands = [p for p in range(65, 85) if p % 12 in SCALE]
            step = rng.choice([-4, -2, -1, 1, 2, 3, 0])
            target = pitch + step
            pitch = min(cands, key=lambda p: (abs(p - target), p))
            notes.append((beat + 4 * i, length * 0.92, pitch, 1.0 if strong else 0.85))
    return notes


def voicing(chord, previous):
    """Four close voices between G3 and F5, moved as little as possible from the previous chord."""
    root, q = chord
    best = None
    for low in range(55, 68):
        v = []
        for pc in sorted(q, key=lambda x: (x + root - low) % 12):
            p = low + (root + pc - low) % 12
            v.append(p)
        v.sort()
        cost = sum(abs(a - b) for a, b in zip(v, previous)) if previous else abs(v[0] - 60)
        if best is None or cost < best[0]:
            best = (cost, v)
    return best[1]


def walking_bass(bar_chords, next_chord, last):
    """Four quarter notes: root, chord tone, chord tone, approach to the next root."""
    out = []
    for beat in range(4):
        chord = chord_at(bar_chords, beat)
        root, q = chord
        if beat == 0 or (len(bar_chords) == 2 and beat == 2):
            cands = [p for p in range(36, 56) if p % 12 == root]
        elif beat == 3:
            nroot = next_chord[0]
            targets = [p for p in range(36, 56) if p % 12 == nroot]
            goal = min(targets, key=lambda p: abs(p - last))
            cands = [goal - 1, goal + 1, goal + 2]
        else:
            cands = tones(chord, 36, 55)
        pick = min(cands, key=lambda p: (abs(p - last) if abs(p - last) > 0 else 5, p))
        out.append(pick)
        last = pick
    return out, last


def build():
    rng = random.Random(20261231)
    melody_a = compose_melody(A, rng, 72)
    melody_b = compose_melody(B, rng, 77)
    melody_end = melody_a[:-4] + compose_melody(A_END[-2:], rng, 72)[-3:]
    pickup = compose_melody(INTRO, rng, 69)

    tracks = {1: [], 2: [], 3: []}  # channel (1-16) -> [(tick, order, bytes)]

    def note(ch, beat, length, pitch, vel):
        vel = max(1, min(127, round(vel)))
        tracks[ch].append((tick(beat), 1, bytes([0x90 | (ch - 1), pitch, vel])))
        tracks[ch].append((tick(beat + length), 0, bytes([0x80 | (ch - 1), pitch, 0])))

    def cc(ch, beat, number, value):
        tracks[ch].append((tick(beat), 0, bytes([0xB0 | (ch - 1), number, max(0, min(127, round(value)))])))

    bar = 0
    voices = None
    bass_last = 41
    flat = [b for _, prog in FORM for b in prog]
    for section, prog in FORM:
        level = LEVEL[section]
        start = 4 * bar
        # Melody: the tune in the A and B sections, a softer call over the intro and the tag.
        if section == "A":
            mel = melody_end if prog is A_END else melody_a
        elif section == "B":
            mel = melody_b
        else:
            mel = pickup
        for beat, length, pitch, accent in mel:
            note(1, start + beat, length, pitch, level * accent + rng.randint(-4, 4))
        # Expression swells: each two-bar phrase of the melody rises and settles.
        for phrase in range(0, len(prog), 2):
            for k, value in enumerate((90, 104, 116, 122, 116, 104)):
                cc(1, start + 4 * phrase + 1.33 * k, 11, value)
        # Harmony: a chord per change, held, swelling through the bar; punches on the bridge.
        for i, bar_chords in enumerate(prog):
            per = 4 // len(bar_chords)
            for j, chord in enumerate(bar_chords):
                voices = voicing(chord, voices)
                beat = start + 4 * i + per * j
                if section == "B" and per == 4:
                    for hit, hl in ((0, 0.45), (1.5, 0.45), (2.5, 1.4)):
                        for v in voices:
                            note(2, beat + hit, hl, v, level - 8)
                else:
                    for v in voices:
                        note(2, beat, per * 0.96, v, level - 16)
                for k, value in enumerate((70, 88, 100, 88)[:per * len(bar_chords)]):
                    cc(2, beat + k, 11, value)
        # Bass walks under everything but the final held chord.
        for i, bar_chords in enumerate(prog):
            index = bar + i
            nxt = flat[index + 1][0] if index + 1 < len(flat) else bar_chords[0]
            line, bass_last = walking_bass(bar_chords, nxt, bass_last)
            for k, p in enumerate(line):
                note(3, start + 4 * i + k, 0.9, p, level - 6 + (6 if k == 0 else 0))
        bar += len(prog)

    # The tag ends on a long F6: sustained with the pedal, a crescendo, then released.
    end = 4 * bar
    for ch, pitches in ((1, [77]), (2, voicing(parse("F6"), voices)), (3, [41])):
        cc(ch, end - 0.25, 64, 127)
        note(ch, end, 1.0, pitches[0], 112)
        for p in pitches[1:]:
            note(ch, end, 1.0, p, 104)
        for k in range(9):
            cc(ch, end + 0.5 * k, 11, 80 + 5 * k)
        cc(ch, end + 6, 64, 0)
    return tracks, end + 8


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    tracks, total_beats = build()
    tempo = round(60_000_000 / BPM)
    meta = [
        (0, 0, b"\xff\x03" + vlq(len(b"Sorvane Swing")) + b"Sorvane Swing"),
        (0, 0, b"\xff\x51\x03" + tempo.to_bytes(3, "big")),
        (0, 0, b"\xff\x58\x04\x04\x02\x18\x08"),
        (0, 0, b"\xff\x59\x02\x00\x00"),
    ]
    chunks = [track_chunk(meta)] + [track_chunk(tracks[ch]) for ch in sorted(tracks)]
    head = b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), PPQ)
    with open(sys.argv[1], "wb") as f:
        f.write(head + b"".join(chunks))


if __name__ == "__main__":
    main()
