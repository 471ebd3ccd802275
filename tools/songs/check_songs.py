#!/usr/bin/env python3
"""Checks the encoded songs as a player meets them: MPEG layer III that mpg123 decodes whole,
44.1 kHz stereo, a loop of 30 to 90 seconds, audible, and quiet at both ends so the join where the
song starts again cannot click.

    check_songs.py SONG.mp3 ...
"""
import array
import math
import subprocess
import sys

RATE = 44100


def db(x):
    return 20 * math.log10(max(x, 1e-9))


def check(path):
    faults = []
    info = lambda flag: subprocess.run(["sox", "--i", flag, path], check=True, capture_output=True, text=True).stdout.strip()
    duration, rate, channels = float(info("-D")), int(info("-r")), int(info("-c"))
    if not 30 <= duration <= 90:
        faults.append(f"loop of {duration:.1f} s, not 30 to 90 s")
    if (rate, channels) != (RATE, 2):
        faults.append(f"{rate} Hz, {channels} channels; 44100 Hz stereo expected")
    test = subprocess.run(["mpg123", "--test", path], capture_output=True, text=True)
    if test.returncode != 0 or "error" in test.stderr.lower() or "L III" not in test.stderr:
        faults.append("mpg123 --test: " + test.stderr.strip().splitlines()[-1] if test.stderr.strip() else "mpg123 --test failed")
    raw = subprocess.run(["mpg123", "-q", "-s", "-r", str(RATE), "--stereo", path], check=True, capture_output=True).stdout
    pcm = array.array("h", raw)
    if sys.byteorder == "big":
        pcm.byteswap()
    ms = 2 * RATE // 1000  # samples per millisecond, both channels
    peak = lambda xs: max((abs(v) for v in xs), default=0) / 32768
    rms = math.sqrt(sum(v * v for v in pcm[::101]) / max(1, len(pcm[::101]))) / 32768
    head, tail = peak(pcm[: ms // 4]), peak(pcm[-10 * ms:])
    if db(rms) < -30:
        faults.append(f"too quiet: {db(rms):.1f} dBFS RMS")
    if db(head) > -30:
        faults.append(f"starts loud: {db(head):.1f} dBFS in its first quarter millisecond")
    if db(tail) > -40:
        faults.append(f"ends loud: {db(tail):.1f} dBFS in its last 10 ms")
    print(f"{path}: {duration:.2f} s, {db(rms):.1f} dBFS RMS, join {db(head):.1f} / {db(tail):.1f} dBFS"
          + ("" if not faults else " -- " + "; ".join(faults)))
    return not faults


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    ok = all([check(p) for p in sys.argv[1:]])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
