# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures what the null sink's monitor recorded (raw signed 16-bit mono) against wave files.

    sound.py [--rate R] segments REC [FROM [TO]]
        the sounding parts of the recording between FROM and TO seconds:
        "start duration peak_dbfs" per line (gaps under 0.05 s are bridged)
    sound.py [--rate R] rings REC FROM TO BRIDGE
        as segments, but parts less than BRIDGE seconds apart count as one (a dropout of
        the sound server inside a ring does not split it)
    sound.py [--rate R] active WAV
        "duration" of the sounding part of a wave file, measured the same way
    sound.py [--rate R] match REC START DURATION WAV...
        how well the recording from START for DURATION seconds matches each wave file:
        "score file" per line, best first (cosine of averaged spectra, 1 = identical)

Plain Python (no numpy): a Goertzel filter bank over short frames is enough here. Wave
files are turned into the recording's format by sox first.
"""

import array
import math
import os
import subprocess
import sys
import tempfile

FRAME = 0.01  # seconds per level frame
SILENCE_DB = -50.0
BRIDGE = 0.05


def read_raw(path):
    data = array.array("h")
    with open(path, "rb") as f:
        data.frombytes(f.read())
    if sys.byteorder != "little":
        data.byteswap()
    return data


def read_wave(path, rate):
    with tempfile.NamedTemporaryFile(suffix=".raw") as tmp:
        subprocess.run(["sox", path, "-t", "raw", "-r", str(rate), "-e", "signed", "-b", "16",
                        "-c", "1", "-L", tmp.name], check=True)
        return read_raw(tmp.name)


def levels(samples, rate):
    n = max(1, int(rate * FRAME))
    out = []
    for i in range(0, len(samples) - n + 1, n):
        chunk = samples[i:i + n]
        power = sum(s * s for s in chunk) / n
        out.append(-120.0 if power <= 0 else 10 * math.log10(power / (32768.0 ** 2)))
    return out


def segments(samples, rate, start=0.0, end=None):
    lv = levels(samples, rate)
    first = int(start / FRAME)
    last = len(lv) if end is None else min(len(lv), int(end / FRAME))
    found = []
    cur = None
    gap = 0
    for i in range(first, last):
        if lv[i] > SILENCE_DB:
            if cur is None:
                cur = [i, i, lv[i]]
            else:
                cur[1] = i
                cur[2] = max(cur[2], lv[i])
            gap = 0
        elif cur is not None:
            gap += 1
            if gap * FRAME >= BRIDGE:
                found.append(cur)
                cur = None
    if cur is not None:
        found.append(cur)
    return [(a * FRAME, (b - a + 1) * FRAME, peak) for a, b, peak in found]


def joined(found, bridge):
    """Segments (start, duration, peak) less than BRIDGE seconds apart, joined."""
    out = []
    for s, d, peak in found:
        if out and s - (out[-1][0] + out[-1][1]) < bridge:
            ps, _, ppeak = out[-1]
            out[-1] = (ps, s + d - ps, max(ppeak, peak))
        else:
            out.append((s, d, peak))
    return out


def spectrum(samples, rate, start, duration):
    """Average Goertzel power at log-spaced frequencies, as a unit vector."""
    freqs = [80.0 * (2 ** (k / 6.0)) for k in range(0, 42)]  # 80 Hz .. ~10 kHz
    freqs = [f for f in freqs if f < rate / 2.2]
    n = 1024
    hop = 2048
    a = int(start * rate)
    b = min(len(samples), int((start + duration) * rate))
    coeffs = [2 * math.cos(2 * math.pi * f / rate) for f in freqs]
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)) for i in range(n)]
    acc = [0.0] * len(freqs)
    frames = 0
    for pos in range(a, b - n + 1, hop):
        chunk = [samples[pos + i] * window[i] for i in range(n)]
        for k, c in enumerate(coeffs):
            s1 = s2 = 0.0
            for x in chunk:
                s1, s2 = x + c * s1 - s2, s1
            acc[k] += s1 * s1 + s2 * s2 - c * s1 * s2
        frames += 1
    if frames == 0:
        return None
    vec = [math.sqrt(max(0.0, p) / frames) for p in acc]
    norm = math.sqrt(sum(v * v for v in vec)) or 1.0
    return [v / norm for v in vec]


def main(argv):
    rate = 44100
    if len(argv) > 2 and argv[1] == "--rate":
        rate = int(argv[2])
        argv = argv[:1] + argv[3:]
    if len(argv) >= 3 and argv[1] == "segments":
        rec = read_raw(argv[2])
        start = float(argv[3]) if len(argv) > 3 else 0.0
        end = float(argv[4]) if len(argv) > 4 else None
        for s, d, peak in segments(rec, rate, start, end):
            print("%.2f %.2f %.1f" % (s, d, peak))
        return 0
    if len(argv) == 6 and argv[1] == "rings":
        rec = read_raw(argv[2])
        found = segments(rec, rate, float(argv[3]), float(argv[4]))
        for s, d, peak in joined(found, float(argv[5])):
            print("%.2f %.2f %.1f" % (s, d, peak))
        return 0
    if len(argv) == 3 and argv[1] == "active":
        found = segments(read_wave(argv[2], rate), rate)
        if not found:
            print("0.00")
        else:
            print("%.2f" % (found[-1][0] + found[-1][1] - found[0][0]))
        return 0
    if len(argv) >= 6 and argv[1] == "match":
        rec = read_raw(argv[2])
        start, duration = float(argv[3]), float(argv[4])
        mine = spectrum(rec, rate, start, duration)
        if mine is None:
            sys.stderr.write("the recording holds nothing from %.2f s on\n" % start)
            return 1
        scores = []
        for path in argv[5:]:
            theirs = spectrum(read_wave(path, rate), rate, 0.0, duration)
            score = 0.0 if theirs is None else sum(x * y for x, y in zip(mine, theirs))
            scores.append((score, os.path.basename(path)))
        for score, name in sorted(scores, reverse=True):
            print("%.4f %s" % (score, name))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
