#!/usr/bin/python3
"""Prints, per file given, "name MB/s-load MB/s-load+seconds" for mido: the best of a few runs of
reading the file from memory, and of reading it and walking its merged events in seconds; first a
line "mido VERSION". Debian's own python3, where python3-mido lives."""
import io
import sys
import time

import mido


def best(fn, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def load_and_walk(data):
    total = 0.0
    for msg in mido.MidiFile(file=io.BytesIO(data)):
        total += msg.time
    return total


print("mido", mido.__version__)
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    mb = len(data) / 1e6
    load = best(lambda: mido.MidiFile(file=io.BytesIO(data)), 2)
    walk = best(lambda: load_and_walk(data), 2)
    print(path.rsplit("/", 1)[-1], mb / load, mb / walk)
