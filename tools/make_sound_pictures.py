#!/usr/bin/env python3
"""Draws the two pictures of the main screen's sound area, 8-bit RGB PNGs: a dusk-blue hall with
strings running into the distance over a row of keys, lit warm from the left.
    make_sound_pictures.py HIDDEN.png MIX.png
HIDDEN is 2079 x 756 (the Hidden mode), MIX 2079 x 483 (Mix & touch)."""
import math
import struct
import sys
import zlib

WIDTH = 2079


def png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def picture(height):
    """The rows of one picture: the sky and hall in a vertical gradient, a warm glow, strings
    fanning towards a vanishing point, and the keys along the bottom fifth."""
    keys_top = int(height * 0.78)
    vanish_x, vanish_y = WIDTH * 0.62, height * 0.30
    glow_x, glow_y = WIDTH * 0.22, height * 0.35
    strings = [WIDTH * (i / 46.0) * 1.3 - WIDTH * 0.15 for i in range(47)]
    rows = []
    for y in range(height):
        v = y / height
        base = (18 + 22 * v, 24 + 26 * v, 40 + 30 * v)
        row = bytearray(WIDTH * 3)
        if y < keys_top:
            # Where each string crosses this row: a line from the vanishing point to its foot.
            t = (y - vanish_y) / (keys_top - vanish_y) if y > vanish_y else None
            crossings = [vanish_x + (s - vanish_x) * t for s in strings] if t is not None else []
            width_here = 0.6 + 1.8 * t if t is not None else 0
            for x in range(WIDTH):
                dx, dy = (x - glow_x) / WIDTH, (y - glow_y) / height
                glow = math.exp(-(dx * dx * 9 + dy * dy * 14)) * 0.9
                r, g, b = base[0] + 150 * glow, base[1] + 100 * glow, base[2] + 40 * glow
                row[3 * x:3 * x + 3] = bytes((clamp(r), clamp(g), clamp(b)))
            for c in crossings:
                lo, hi = int(c - width_here - 1), int(c + width_here + 2)
                for x in range(max(lo, 0), min(hi, WIDTH)):
                    a = max(0.0, 1 - abs(x - c) / (width_here + 0.5)) * (0.35 + 0.5 * t)
                    i = 3 * x
                    row[i] = clamp(row[i] + (230 - row[i]) * a)
                    row[i + 1] = clamp(row[i + 1] + (200 - row[i + 1]) * a)
                    row[i + 2] = clamp(row[i + 2] + (140 - row[i + 2]) * a)
        else:
            # The keys: 52 white keys across, black ones in the upper part, shaded downwards.
            depth = (y - keys_top) / (height - keys_top)
            key = WIDTH / 52.0
            for x in range(WIDTH):
                k = x / key
                i = int(k)
                frac = k - i
                black = depth < 0.6 and (i % 7) in (0, 1, 3, 4, 5) and frac > 0.7
                black = black or (depth < 0.6 and ((i - 1) % 7) in (0, 1, 3, 4, 5) and frac < 0.3 and i > 0)
                if frac < 0.04:
                    shade = (40, 40, 46)
                elif black:
                    shade = (16, 16, 20)
                else:
                    lit = 200 - 60 * depth + 30 * math.exp(-((x - glow_x) / WIDTH) ** 2 * 8)
                    shade = (lit, lit * 0.96, lit * 0.9)
                row[3 * x:3 * x + 3] = bytes(clamp(c) for c in shade)
        rows.append(bytes(row))
    return rows


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    for path, height in ((sys.argv[1], 756), (sys.argv[2], 483)):
        png(path, WIDTH, height, picture(height))


if __name__ == "__main__":
    main()
