#!/usr/bin/env python3
"""Checks that the saver's archive and its JSON resources agree, as the saver relies on them:

- every catalogue entry (both languages, same Names in the same order) names by its Prefix a folder
  of the archive holding exactly Number frames <Prefix><MM>.<Extension>, numbered from 00 without
  gaps, each an 8-bit RGBA PNG, the folder's frames at the sizes laid out for a 1920 x 1080 view;
- no archive folder lacks a catalogue entry;
- the song lists (both languages) name exactly the archive's songs, with orders 1..N;
- the default preferences speak of exactly the catalogue's Names and choose a song that exists.

    check_archive.py ARCHIVE.zip JSON_DIR
"""
import json
import re
import struct
import sys
import zipfile

# Folder: (frames, sizes its frames may have); the first size is the first frame's.
LAYOUT = {
    1: (12, [(81, 81)]), 2: (3, [(128, 128)]), 3: (12, [(81, 81)]), 4: (12, [(40, 40)]),
    5: (36, [(81, 81), (85, 85)]), 6: (12, [(81, 81)]), 7: (12, [(81, 81)]), 8: (12, [(85, 85), (101, 101)]),
    9: (1, [(280, 280)]), 10: (3, [(128, 128)]), 11: (3, [(128, 128)]), 12: (1, [(81, 81)]),
    13: (1, [(55, 55)]), 14: (1, [(81, 81)]), 15: (35, [(81, 81), (85, 85)]), 16: (1, [(100, 70)]),
    17: (7, [(81, 81)]), 18: (31, [(81, 81)]), 19: (8, [(101, 101)]), 20: (3, [(85, 85)]),
    21: (31, [(180, 180)]), 22: (1, [(81, 81)]), 23: (1, [(85, 95)]), 24: (1, [(85, 85)]),
    25: (48, [(240, 160)]), 26: (12, [(100, 100)]), 27: (12, [(100, 100)]), 28: (12, [(40, 40)]),
    29: (1, [(90, 90)]), 30: (19, [(85, 85)]),
}
SONGS = ["song.mp3", "plinket.mp3", "baby.mp3", "flapping.mp3"]


def load(json_dir, name):
    with open(f"{json_dir}/{name}", encoding="utf-8-sig") as f:
        return json.load(f)


def png_header(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    archive_path, json_dir = sys.argv[1], sys.argv[2]
    faults = []
    archive = zipfile.ZipFile(archive_path)
    names = [i.filename for i in archive.infolist() if not i.is_dir()]

    folders = {}
    for path in names:
        m = re.fullmatch(r"characters/(\d+)/([^/]+)", path)
        if m:
            folders.setdefault(int(m.group(1)), []).append(m.group(2))
    songs = [p.rsplit("/", 1)[-1] for p in names if p.lower().endswith(".mp3")]
    if sorted(songs) != sorted(SONGS) or any(not p.startswith("music/") for p in names if p.lower().endswith(".mp3")):
        faults.append(f"songs in the archive: {sorted(songs)}, expected music/ {sorted(SONGS)}")
    if set(folders) != set(LAYOUT):
        faults.append(f"archive folders {sorted(folders)} differ from the layout's {sorted(LAYOUT)}")

    for folder, (count, sizes) in LAYOUT.items():
        files = sorted(folders.get(folder, []))
        expected = [f"character{folder}_{i:02d}.png" for i in range(count)]
        if files != expected:
            faults.append(f"folder {folder}: frames {files[:3]}... ({len(files)}), expected {count} from 00")
            continue
        for i, name in enumerate(files):
            header = png_header(archive.read(f"characters/{folder}/{name}"))
            if header is None or header[2:] != (8, 6):
                faults.append(f"characters/{folder}/{name}: not an 8-bit RGBA PNG")
            elif (header[0], header[1]) not in (sizes if i else sizes[:1]):
                faults.append(f"characters/{folder}/{name}: {header[0]}x{header[1]}, expected one of {sizes}")

    catalogues = {lang: load(json_dir, f"123_catalogue_{lang}.json") for lang in (1033, 17)}
    if [e["Name"] for e in catalogues[1033]] != [e["Name"] for e in catalogues[17]]:
        faults.append("the catalogue's two languages differ in their Names or order")
    for lang, catalogue in catalogues.items():
        seen = set()
        for e in catalogue:
            m = re.fullmatch(r"character(\d+)_", e.get("Prefix", ""))
            if not m:
                faults.append(f"{lang} {e.get('Name')}: Prefix {e.get('Prefix')!r} is not character<N>_")
                continue
            folder = int(m.group(1))
            seen.add(folder)
            files = folders.get(folder, [])
            matching = [f for f in files if f.startswith(e["Prefix"]) and f.endswith("." + e["Extension"])]
            if e["Number"] != len(files) or len(matching) != len(files):
                faults.append(f"{lang} {e['Name']}: Number {e['Number']}, folder {folder} holds {len(files)} frames")
            if e["Direction"] not in ("RIGHT_TO_LEFT", "LEFT_TO_RIGHT"):
                faults.append(f"{lang} {e['Name']}: Direction {e['Direction']!r}")
        if seen != set(folders):
            faults.append(f"{lang}: archive folders without a catalogue entry: {sorted(set(folders) - seen)}")
        orders = sorted(e["FriendlyOrder"] for e in catalogue)
        if orders != list(range(1, len(catalogue) + 1)):
            faults.append(f"{lang}: FriendlyOrder values are not 1..{len(catalogue)}")

    for lang in (1033, 17):
        song_list = load(json_dir, f"125_songs_{lang}.json")
        if sorted(k.lower() for k in song_list) != sorted(s.lower() for s in songs):
            faults.append(f"song list {lang} names {sorted(song_list)}, the archive holds {sorted(songs)}")
        if sorted(v["order"] for v in song_list.values()) != list(range(1, len(song_list) + 1)):
            faults.append(f"song list {lang}: orders are not 1..{len(song_list)}")

    defaults = load(json_dir, "124_defaults_1033.json")
    if sorted(defaults.get("character", {})) != sorted(e["Name"] for e in catalogues[1033]):
        faults.append("the default preferences' characters differ from the catalogue's Names")
    if not 0 <= defaults.get("CurrentMusic", 0) < len(songs):
        faults.append("the default preferences choose a song the archive lacks")
    if not 1 <= defaults.get("NumberOfCharacters", 20) <= 20:
        faults.append("the default NumberOfCharacters is outside 1..20")

    for fault in faults:
        print("check_archive: " + fault, file=sys.stderr)
    if not faults:
        print(f"check_archive: {archive_path}: {len(folders)} characters, "
              f"{sum(len(v) for v in folders.values())} frames, {len(songs)} songs agree with the resources")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
