#!/usr/bin/env python3
"""Writes small WAV and FLAC files, whole and damaged, as the audio fuzzer's seeds into the folder
given. The whole ones are made by sox and flac; the damaged ones are cut or altered copies."""
import struct
import subprocess
import sys
from pathlib import Path

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)


def sox(name, *args, effect=("synth", "0.03", "sine", "440", "vol", "0.5")):
    subprocess.run(["sox", "-D", "-n", *args, str(out / name), *effect], check=True)


def flac(name, wav, blocksize):
    subprocess.run(["flac", "-s", "-f", "--channel-map=none", "--no-padding", f"--blocksize={blocksize}", str(out / wav), "-o",
                    str(out / name)],
                   check=True)


sox("s16_stereo.wav", "-r", "48000", "-c", "2", "-b", "16")
sox("s24_three.wav", "-r", "44100", "-c", "3", "-b", "24")
# Long enough (0.5 s) for a loudness figure.
sox("u8_mono.wav", "-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer",
    effect=("synth", "0.5", "sine", "440", "vol", "0.5"))
sox("f32_stereo.wav", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point")
sox("s32_stereo.wav", "-r", "96000", "-c", "2", "-b", "32", "-e", "signed-integer")
flac("s16_stereo.flac", "s16_stereo.wav", 192)
flac("s24_three.flac", "s24_three.wav", 576)
sox("s16_mono.wav", "-r", "8000", "-c", "1", "-b", "16", effect=("synth", "0.5", "square", "100"))
flac("s16_mono.flac", "s16_mono.wav", 256)

# 24 valid bits in the high-order bytes of 4-byte containers (WAVE_FORMAT_EXTENSIBLE).
guid_tail = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])
fmt = struct.pack("<HHIIHHHHIH", 0xFFFE, 2, 48000, 48000 * 8, 8, 32, 22, 24, 3, 1) + guid_tail
data = b"".join(struct.pack("<i", (v * 4096) << 8) for v in range(-64, 64))
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
(out / "ext24in32.wav").write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)

whole = (out / "s16_stereo.flac").read_bytes()
(out / "cut_half.flac").write_bytes(whole[: len(whole) // 2])
flipped = bytearray(whole)
flipped[len(whole) * 3 // 4] ^= 0x5A
(out / "flipped.flac").write_bytes(bytes(flipped))
(out / "zero_length_block.flac").write_bytes(b"fLaC\x82\x00\x00\x00abcd")
wav = (out / "s24_three.wav").read_bytes()
(out / "cut.wav").write_bytes(wav[: len(wav) // 3])
claims = bytearray((out / "s16_stereo.wav").read_bytes())
claims[40:44] = struct.pack("<I", 0xFFFFFFF0)  # the data chunk claims more than the file holds
(out / "claims_more.wav").write_bytes(bytes(claims))
