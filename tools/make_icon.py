#!/usr/bin/env python3
"""Draws the program icon: a 256 x 256 RGBA PNG, a rounded dark tile with a wave in light blue
over a row of gold tiles (a tessellated line), edges smoothed by 4 x 4 supersampling.
    make_icon.py OUT.png"""
import math
import struct
import sys
import zlib

SIZE = 256
SUB = 4


def rounded_square(x, y, inset, radius):
    """Whether (x, y) lies inside the square inset from the edges with corners of `radius`."""
    lo, hi = inset + radius, SIZE - inset - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius and inset <= x <= SIZE - inset and inset <= y <= SIZE - inset


def wave_y(x):
    return 112 + 44 * math.sin((x - 28) / 200 * 2.2 * math.pi) * math.exp(-((x - 128) / 150) ** 2)


def colour_at(x, y):
    """(r, g, b, a) of one sub-sample."""
    if not rounded_square(x, y, 8, 44):
        return (0, 0, 0, 0)
    # The tile: dark slate, a little lighter towards the top.
    shade = 1.0 - 0.25 * (y / SIZE)
    colour = (int(40 * shade), int(46 * shade), int(60 * shade), 255)
    # Gold tiles along the bottom, one gap between each.
    if 176 <= y <= 204 and 36 <= x <= 220 and (x - 36) % 24 < 19:
        colour = (235, 200, 50, 255)
    # The wave: a line 10 points thick.
    if 28 <= x <= 228:
        dy = abs(y - wave_y(x))
        slope = (wave_y(x + 0.5) - wave_y(x - 0.5))
        if dy / math.sqrt(1 + slope * slope) <= 6:
            colour = (98, 190, 255, 255)
    return colour


def main():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    r, g, b, a = colour_at(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (SUB * SUB)
            if acc[3] == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
