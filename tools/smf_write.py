"""Small pieces for writing Standard MIDI Files from Python scripts (demo song, benchmark files)."""
import struct


def vlq(n):
    """A variable-length quantity: 7 bits a byte, most significant first."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + bytes(body)


def track_chunk(events):
    """An MTrk chunk from (tick, order, bytes) events, sorted by tick then order, ended properly."""
    body = bytearray()
    now = 0
    for t, _, data in sorted(events, key=lambda e: (e[0], e[1])):
        body += vlq(t - now) + data
        now = t
    body += b"\x00\xff\x2f\x00"
    return chunk(b"MTrk", body)
