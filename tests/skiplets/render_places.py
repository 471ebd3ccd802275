#!/usr/bin/env python3
"""Draws what the saver says it shows, with ImageMagick and nothing of the saver's: the frames come
out of the archive (Python's zipfile), are scaled to the sprite's size by ImageMagick and laid over
black in each view, cut at the view's edges, in the order given. Then compares that picture with a
screenshot of the same area.

usage: render_places.py ARCHIVE PLACES OUT.png [SCREENSHOT.png OFFSET_X OFFSET_Y]
  PLACES: "window W H", "view L T R B", "sprite N K X Y W H" lines (window coordinates).
  With a screenshot: its region at (OFFSET_X, OFFSET_Y) of the window's size is compared; prints
  "differing=<pixels> sprite_pixels=<pixels> lit_outside_sprites=<pixels>" and exits 1 when more
  than one in a thousand of the sprites' pixels differ by more than a tenth of the range in a
  channel (the two scalers agree far closer than that), or a pixel outside every sprite is not
  black.
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile


def frames_of(archive):
    """Per folder number, the frame entries in the order of their numbers."""
    folders = {}
    with zipfile.ZipFile(archive) as z:
        for name in z.namelist():
            m = re.match(r"characters[/\\](\d+)[/\\][^/\\]*?_(\d+)\.[^/\\]+$", name, re.IGNORECASE)
            if m:
                folders.setdefault(int(m.group(1)), []).append((int(m.group(2)), name))
    return {n: [name for _, name in sorted(entries)] for n, entries in folders.items()}


def read_places(path):
    window, views = None, []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            numbers = [int(w) for w in words[1:]]
            if words[0] == "window":
                window = numbers
            elif words[0] == "view":
                views.append((numbers, []))
            elif words[0] == "sprite":
                views[-1][1].append(numbers)
    return window, views


def render(archive, places, out, work):
    window, views = read_places(places)
    folders = frames_of(archive)
    command = ["convert", "-size", f"{window[0]}x{window[1]}", "xc:black"]
    mask = ["convert", "-size", f"{window[0]}x{window[1]}", "xc:black"]
    with zipfile.ZipFile(archive) as z:
        for (left, top, right, bottom), sprites in views:
            command += ["(", "-size", f"{right - left}x{bottom - top}", "xc:black"]
            for number, index, x, y, w, h in sprites:
                entry = folders[number][index]
                png = os.path.join(work, f"{number}_{index}.png")
                if not os.path.exists(png):
                    with open(png, "wb") as f:
                        f.write(z.read(entry))
                command += ["(", png, "-filter", "Catrom", "-resize", f"{w}x{h}!", ")", "-geometry",
                            f"{x - left:+d}{y - top:+d}", "-compose", "over", "-composite"]
                mask += ["-fill", "white", "-draw",
                         f"rectangle {max(x, left)},{max(y, top)} {min(x + w, right) - 1},{min(y + h, bottom) - 1}"]
            command += [")", "-geometry", f"+{left}+{top}", "-compose", "over", "-composite"]
    subprocess.run(command + ["-alpha", "off", out], check=True)
    subprocess.run(mask + [out + ".mask.png"], check=True)
    return window


def main():
    archive, places, out = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        window = render(archive, places, out, work)
        if len(sys.argv) < 7:
            return 0
        shot, dx, dy = sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
        region = os.path.join(work, "region.png")
        subprocess.run(["convert", shot, "-crop", f"{window[0]}x{window[1]}{dx:+d}{dy:+d}", "+repage", "-alpha", "off",
                        region], check=True)
        # Pixels that differ by more than a tenth of the range in any channel, inside the sprites'
        # rectangles; pixels not black outside them.
        def ones(*arguments):
            done = subprocess.run(["convert", *arguments, "-format", "%[fx:int(mean*w*h+0.5)]", "info:"],
                                  capture_output=True, text=True, check=True)
            return int(done.stdout)
        mask = out + ".mask.png"
        differing = os.path.join(work, "differing.png")
        subprocess.run(["convert", region, out, "-compose", "difference", "-composite", "-separate", "-evaluate-sequence",
                        "max", "-threshold", "10%", differing], check=True)
        inside = ones(differing, mask, "-compose", "multiply", "-composite")
        outside = ones(region, "-separate", "-evaluate-sequence", "max", "-threshold", "2%", "(", mask, "-negate", ")",
                       "-compose", "multiply", "-composite")
        area = ones(mask)
        print(f"differing={inside} sprite_pixels={area} lit_outside_sprites={outside}")
        return 0 if area > 0 and inside <= area // 1000 and outside == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
