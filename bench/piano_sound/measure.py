"""Measures renders of the key-by-key piece (notes.py) and prints them beside the recording's.

    measure.py <out dir> <recording dir> <render dir>...   (a render dir's name is its label)

Each directory holds v30.wav, v64.wav, v100.wav and v127.wav. Writes piano_sound.json and, with
matplotlib, piano_sound.png into the out dir; prints the table."""
import json
import math
import os
import struct
import sys

import numpy as np

from notes import HELD, KEYS, SLOT, VELOCITIES

RATE = 48000


def read_wav(path):
    """A RIFF WAVE file as a (frames, channels) float array: 16/24/32-bit integer or 32-bit float."""
    data = open(path, "rb").read()
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
        elif kind == b"data":
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    code, channels, rate, _, _, bits = fmt
    if code == 0xFFFE:
        code = struct.unpack("<H", data[data.index(b"fmt ") + 32:data.index(b"fmt ") + 34])[0]
    if rate != RATE:
        raise SystemExit(f"{path}: {rate} Hz, expected {RATE}")
    if code == 3:
        x = np.frombuffer(body, dtype="<f4").astype(np.float64)
    elif bits == 16:
        x = np.frombuffer(body, dtype="<i2") / 32768.0
    elif bits == 24:
        b = np.frombuffer(body, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        x = np.where(v >= 1 << 23, v - (1 << 24), v) / float(1 << 23)
    else:
        x = np.frombuffer(body, dtype="<i4") / 2147483648.0
    return x.reshape(-1, channels)


def db(p):
    return 10.0 * math.log10(max(p, 1e-30))


def onset(x, start):
    """The first sample of the slot at 40 dB under its early peak (the note-on is 0.5 s in)."""
    seg = np.abs(x[start:start + int(1.0 * RATE)]).max(axis=1)
    if seg.max() <= 0:
        return start
    return start + int(np.argmax(seg >= seg.max() * 0.01))


def partials(mono, key, count=6):
    """Frequencies and levels (dB) of the first partials, from 20 ms to 1.02 s after the onset."""
    seg = mono[int(0.02 * RATE):int(1.02 * RATE)]
    n = 1 << 20
    spec = np.abs(np.fft.rfft(seg * np.hanning(len(seg)), n))
    hz = RATE / n
    nominal = 440.0 * 2 ** ((key - 69) / 12)

    def peak(lo, hi):
        a, b = int(lo / hz), min(int(hi / hz) + 1, len(spec) - 2)
        if b <= a:
            return None, None
        i = a + int(np.argmax(spec[a:b]))
        y0, y1, y2 = (math.log(max(spec[j], 1e-30)) for j in (i - 1, i, i + 1))
        d = 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2) if (y0 - 2 * y1 + y2) != 0 else 0.0
        return (i + d) * hz, 20 * math.log10(max(spec[i], 1e-30))

    # The lowest keys' fundamental lies 20-40 dB under their strongest partials in the recording,
    # and the window is narrower than the spectrum's resolution there: a peak at the window's edge
    # is the skirt of nothing, and the second partial places the fundamental instead.
    f1, l1 = peak(nominal * 0.96, nominal * 1.04)
    f2, l2 = peak(2 * nominal * 0.96, 2 * nominal * 1.04)
    edge = min(abs(f1 - nominal * 0.96), abs(f1 - nominal * 1.04)) < 1.0  # Hz: a bin of the 1 s window
    if edge or l1 < l2 - 20:
        f1 = f2 / 2
        l1 = 20 * math.log10(max(spec[int(round(f1 / hz))], 1e-30))
    out = [(f1, l1)]
    b = 0.0
    for k in range(2, count + 1):
        guess = k * f1 * math.sqrt((1 + b * k * k) / (1 + b))
        if guess > 0.45 * RATE:
            out.append((None, None))
            continue
        f, lv = peak(guess * 0.985, guess * 1.015)
        out.append((f, lv))
        r = f / ((k) * f1)
        b = max((r * r - 1) / (k * k - 1 - (r * r - 1)), 0.0) if k * k - 1 - (r * r - 1) > 0 else b
    return out


def decay_rates(mono, freqs, f1):
    """Decay rate (dB/s, positive) of each partial: a line through its envelope from 50 ms to 1.4 s,
    stopping where it falls 50 dB under its start."""
    frame = max(2048, int(6 * RATE / f1))
    hop = frame // 4
    win = np.hanning(frame)
    starts = range(0, int(min(2.0, HELD - 0.1) * RATE) - frame, hop)
    frames = np.array([np.abs(np.fft.rfft(mono[s:s + frame] * win)) for s in starts])
    times = np.array([(s + frame / 2) / RATE for s in starts])
    hz = RATE / frame
    rates = []
    for f in freqs:
        if f is None:
            rates.append(None)
            continue
        a, b = max(int((f - f1 / 4) / hz), 0), int((f + f1 / 4) / hz) + 1
        env = 20 * np.log10(np.maximum(frames[:, a:b].max(axis=1), 1e-30))
        use = (times >= 0.05) & (times <= 1.4)
        t, e = times[use], env[use]
        if len(t) < 3:
            rates.append(None)
            continue
        keep = e >= e[0] - 50
        t, e = t[keep], e[keep]
        rates.append(-float(np.polyfit(t, e, 1)[0]) if len(t) >= 3 else None)
    return rates


def damper_step(x, on):
    """The largest fall in 10 ms (dB) within 0.5 s after key-up, of the 5 ms mean power."""
    up = on + int(HELD * RATE)
    p = (x[up - int(0.05 * RATE):up + int(0.5 * RATE)] ** 2).mean(axis=1)
    w = int(0.005 * RATE)
    env = np.array([db(p[i:i + w].mean()) for i in range(0, len(p) - w, w // 2)])
    lag = 4  # 10 ms at a 2.5 ms step
    return float((env[:-lag] - env[lag:]).max())


def measure_note(x, i, key):
    on = onset(x, int(i * SLOT * RATE))
    early = x[on:on + int(0.5 * RATE)]
    level = db((early ** 2).mean())
    strike = x[on:on + int(0.025 * RATE)]
    spec = (np.abs(np.fft.rfft(strike, axis=0)) ** 2).sum(axis=1)
    hz = np.fft.rfftfreq(len(strike), 1 / RATE)
    hf = db(spec[(hz >= 4000) & (hz < 16000)].sum()) - db(spec.sum())
    mono = x[on:on + int(HELD * RATE)].mean(axis=1)
    seg = mono[:int(0.5 * RATE)]
    power = np.abs(np.fft.rfft(seg * np.hanning(len(seg)))) ** 2
    centroid = float((power * np.fft.rfftfreq(len(seg), 1 / RATE)).sum() / (power.sum() + 1e-30))
    ps = partials(mono, key)
    f1 = ps[0][0]
    rates = decay_rates(mono, [f for f, _ in ps], f1)
    body = x[on:on + RATE]
    corr = float((body[:, 0] * body[:, 1]).sum() / math.sqrt((body[:, 0] ** 2).sum() * (body[:, 1] ** 2).sum() + 1e-30))
    mid, side = db((((body[:, 0] + body[:, 1]) / 2) ** 2).mean()), db((((body[:, 0] - body[:, 1]) / 2) ** 2).mean())
    p_all = (x[on:on + int(1.45 * RATE)] ** 2).mean(axis=1)
    blocks = [db(p_all[j:j + 2400].mean()) for j in range(0, len(p_all) - 2400, 2400)]
    tb = np.arange(len(blocks)) * 0.05 + 0.025
    sel = tb >= 0.05
    overall = -float(np.polyfit(tb[sel], np.array(blocks)[sel], 1)[0])
    return {
        "level": level, "hf": hf, "cents": 1200 * math.log2(f1 / (440.0 * 2 ** ((key - 69) / 12))),
        "p2": (ps[1][1] - ps[0][1]) if ps[1][1] is not None else None,
        "p1_under_max": max(lv for _, lv in ps if lv is not None) - ps[0][1],
        "decay": rates, "levels": [lv for _, lv in ps], "decay_all": overall, "damper": damper_step(x, on), "corr": corr,
        "side_over_mid": side - mid, "centroid": centroid,
    }


def measure_dir(d):
    out = {}
    for v in VELOCITIES:
        x = read_wav(f"{d}/v{v}.wav")
        out[v] = [measure_note(x, i, k) for i, k in enumerate(KEYS)]
    return out


def name(key):
    return ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"][key % 12] + str(key // 12 - 1)


def present(m, floor=40.0):
    """Which of a note's first partials stand within `floor` dB of its strongest: those under it
    are noise, leakage or missing, and their tracked decay means nothing."""
    levels = m["levels"]
    top = max(lv for lv in levels if lv is not None)
    return [lv is not None and lv >= top - floor for lv in levels]


def decay_ratio(ours, rec):
    """Geometric mean and worst ratio of our partials' decay rates to the recording's, over the
    partials both notes hold (measure_note's dicts)."""
    both = [a and b for a, b in zip(present(ours), present(rec))]
    r = [a / b for a, b, use in zip(ours["decay"], rec["decay"], both) if use and a and b and a > 0 and b > 0]
    if not r:
        return None, None
    logs = [math.log(v) for v in r]
    return math.exp(sum(logs) / len(logs)), math.exp(max(logs, key=abs))


def fmt(v, w=7, p=1):
    return f"{v:{w}.{p}f}" if v is not None else " " * (w - 1) + "-"


def columns(rec, runs, cols):
    """Prints one row a key: per column (title, velocity, field, decimals) the recording's value and
    each run's; a column without a field holds each run's decay ratio to the recording (mean, worst)."""
    labels = list(runs)
    head = f"{'key':>5}"
    for title, _, field, _ in cols:
        if field is None:
            head += "".join(f" {title + ' ' + lab[:5]:>10} {'worst':>6}" for lab in labels)
        else:
            head += f" {title + ' rc':>9}" + "".join(f" {lab[:5]:>7}" for lab in labels)
    print(head)
    for i, k in enumerate(KEYS):
        line = f"{name(k):>5}"
        for _, v, field, p in cols:
            if field is None:
                for lab in labels:
                    g, w = decay_ratio(runs[lab][v][i], rec[v][i])
                    line += f" {fmt(g, 10, p)} {fmt(w, 6, p)}"
            else:
                line += f" {fmt(rec[v][i][field], 9, p)}" + "".join(f" {fmt(runs[lab][v][i][field], 7, p)}" for lab in labels)
        print(line)


def report(rec, runs):
    """Prints the table; returns the summary per run."""
    summary = {}
    for label, m in runs.items():
        s = summary[label] = {}
        for v in VELOCITIES:
            d = [a["level"] - b["level"] for a, b in zip(m[v], rec[v])]
            off = sum(d) / len(d)
            s[f"level_off_{v}"] = off
            s[f"level_dev_{v}"] = [x - off for x in d]
    print("Per-key level, mean power of both channels over the first 0.5 s, dB; ours less the recording, each")
    print("velocity's mean offset removed (offsets below the table)")
    labels = list(runs)
    head = f"{'key':>5} " + " ".join(f"{lab[:5]}{v:>3}" for v in VELOCITIES for lab in labels) + "   rec64"
    print(head)
    for i, k in enumerate(KEYS):
        row = " ".join(fmt(summary[lab][f"level_dev_{v}"][i], 8) for v in VELOCITIES for lab in labels)
        print(f"{name(k):>5} {row} {fmt(rec[64][i]['level'], 7)}")
    for lab in labels:
        print(f"{lab:>5} offsets " + " ".join(f"v{v} {summary[lab][f'level_off_{v}']:+.1f}" for v in VELOCITIES)
              + "; worst |dev| " + " ".join(f"v{v} {max(abs(x) for x in summary[lab][f'level_dev_{v}']):.1f}"
                                            for v in VELOCITIES)
              + "; rms " + " ".join(f"v{v} {math.sqrt(sum(x * x for x in summary[lab][f'level_dev_{v}']) / len(KEYS)):.1f}"
                                    for v in VELOCITIES))
    print()
    print("Strike: 4-16 kHz energy in the first 25 ms against the whole 25 ms, dB (v64 | v127); 2nd partial")
    print("against the 1st, dB (v30 | v64); decay of partials 1-6 that both notes hold within 40 dB of their")
    print("strongest, ours/recording, geometric mean and worst (v64); whole-note decay over 0.05-1.4 s, dB/s (v64);")
    print("pitch of partial 1, cents (v64)")
    columns(rec, runs, [("hf64", 64, "hf", 1), ("hf127", 127, "hf", 1), ("p2_30", 30, "p2", 1), ("p2_64", 64, "p2", 1),
                        ("dec", 64, None, 2), ("dB/s", 64, "decay_all", 1), ("ct", 64, "cents", 1)])
    print()
    print("Set by the preset's knobs: damper step, largest fall in 10 ms after key-up, dB; L/R correlation over")
    print("the first second; side against mid, dB (v64); the fundamental under the strongest of partials 1-6 (v127);")
    print("spectral centroid over the first 0.5 s, Hz (v64)")
    columns(rec, runs, [("damp", 64, "damper", 1), ("corr", 64, "corr", 2), ("s-m", 64, "side_over_mid", 1),
                        ("p1", 127, "p1_under_max", 1), ("Hz", 64, "centroid", 0)])
    return summary


def plot(path, rec, runs, summary):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("(no matplotlib: no PNG)")
        return
    fig, ax = plt.subplots(2, 3, figsize=(16, 9))
    ks = KEYS
    for v, style in zip(VELOCITIES, ["-", "--", "-.", ":"]):
        ax[0, 0].plot(ks, [m["level"] - rec[64][0]["level"] for m in rec[v]], "k" + style, label=f"recording v{v}")
        if "final" in runs:
            off = summary["final"][f"level_off_{v}"]
            ax[0, 0].plot(ks, [m["level"] - off - rec[64][0]["level"] for m in runs["final"][v]], "C0" + style,
                          label=f"final v{v}")
    ax[0, 0].set_title("level over the first 0.5 s, dB (offset per velocity)")
    ax[0, 0].legend(fontsize=6)
    for lab, c in zip(["recording"] + list(runs), ["k", "C0", "C1"]):
        m = rec if lab == "recording" else runs[lab]
        ax[0, 1].plot(ks, [n["hf"] for n in m[64]], c + "-", label=f"{lab} v64")
        ax[0, 1].plot(ks, [n["hf"] for n in m[127]], c + "--", label=f"{lab} v127")
        ax[0, 2].plot(ks, [n["p2"] for n in m[30]], c + "-", label=f"{lab} v30")
        ax[0, 2].plot(ks, [n["p2"] for n in m[64]], c + "--", label=f"{lab} v64")
        ax[1, 1].plot(ks, [n["cents"] for n in m[64]], c + "-", label=lab)
        ax[1, 2].plot(ks, [n["decay_all"] for n in m[64]], c + "-", label=lab)
        if lab != "recording":
            ax[1, 0].plot(ks, [decay_ratio(a, b)[0] for a, b in zip(m[64], rec[64])], c + "-", label=lab)
    ax[0, 1].set_title("4-16 kHz in the first 25 ms, dB of the whole")
    ax[0, 2].set_title("2nd partial against the 1st, dB")
    ax[1, 0].set_title("decay of partials 1-6, ours / recording (v64)")
    ax[1, 0].axhline(1.5, color="grey", lw=0.5)
    ax[1, 0].axhline(1 / 1.5, color="grey", lw=0.5)
    ax[1, 1].set_title("pitch of partial 1, cents (v64)")
    ax[1, 2].set_title("whole-note decay 0.05-1.4 s, dB/s (v64)")
    for a in ax.flat:
        a.legend(fontsize=6)
        a.set_xlabel("MIDI key")
        a.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    print(f"(plot: {path})")


def main():
    out, rec_dir, runs_dirs = sys.argv[1], sys.argv[2], sys.argv[3:]
    rec = measure_dir(rec_dir)
    runs = {os.path.basename(d.rstrip("/")): measure_dir(d) for d in runs_dirs}
    summary = report(rec, runs)
    json.dump({"keys": KEYS, "recording": rec, **runs, "summary": summary}, open(f"{out}/piano_sound.json", "w"))
    plot(f"{out}/piano_sound.png", rec, runs, summary)


if __name__ == "__main__":
    main()
