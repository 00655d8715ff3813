"""Seeds for the OSC reader: a few messages and bundles as the wire carries them."""
import os
import struct
import sys


def text(s):
    b = s.encode()
    return b + b"\0" * (4 - len(b) % 4)


def message(address, tags, *data):
    return text(address) + text("," + tags) + b"".join(data)


def bundle(tag, *elements):
    return b"#bundle\0" + struct.pack(">Q", tag) + b"".join(struct.pack(">i", len(e)) + e for e in elements)


seeds = {
    "ping": message("/tl/ping", "is", struct.pack(">i", 7), text("abc")),
    "note": message("/tl/note_on", "iii", *(struct.pack(">i", v) for v in (60, 100, 2))),
    "tags": message("/a", "hdbsSfcTFNI[]tmr", struct.pack(">q", 1 << 40), struct.pack(">d", 0.1),
                    struct.pack(">i", 5) + b"12345\0\0\0", text("s"), text("S"), struct.pack(">f", 1.5),
                    b"\0" * 4, b"\0" * 8, b"\0" * 8),
    "bundle": bundle(1, message("/tl/cc", "ii", struct.pack(">i", 64), struct.pack(">i", 127)),
                     bundle(5 << 32, message("/tl/note_off", "i", struct.pack(">i", 60)))),
}
os.makedirs(sys.argv[1], exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
