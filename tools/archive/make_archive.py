#!/usr/bin/env python3
"""Zips the generated frames and songs into the saver's archive, byte for byte the same on every
build: entries in a fixed order, one fixed date, fixed attributes, no folder entries.

    make_archive.py STAGE_DIR OUT.zip

STAGE_DIR holds characters/<N>/character<N>_<MM>.png and music/*.mp3.
"""
import os
import re
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)
FRAME = re.compile(r"character(\d+)_(\d+)\.png$")


def entries(stage):
    frames = []
    characters = os.path.join(stage, "characters")
    for folder in os.listdir(characters):
        for name in os.listdir(os.path.join(characters, folder)):
            m = FRAME.match(name)
            if not m or m.group(1) != folder:
                raise SystemExit(f"make_archive: unexpected file characters/{folder}/{name}")
            frames.append(((int(folder), int(m.group(2))), f"characters/{folder}/{name}"))
    songs = sorted(f"music/{n}" for n in os.listdir(os.path.join(stage, "music")) if n.lower().endswith(".mp3"))
    return [path for _, path in sorted(frames)] + songs


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    stage, out = sys.argv[1], sys.argv[2]
    partial = out + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for path in entries(stage):
            info = zipfile.ZipInfo(path, FIXED_DATE)
            info.create_system = 3  # unix, so the attributes below mean what they say
            info.external_attr = 0o100644 << 16
            # Frames deflate a little further; songs are already as small as they get.
            info.compress_type = zipfile.ZIP_STORED if path.endswith(".mp3") else zipfile.ZIP_DEFLATED
            with open(os.path.join(stage, path), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
