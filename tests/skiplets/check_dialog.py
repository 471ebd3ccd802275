#!/usr/bin/env python3
"""Checks a screenshot of the settings dialog against the resources it comes from, with nothing of
the saver's code: the control rectangles are the templates' dialog units turned into pixels here
(6/4 across, 13/8 down), each text the dialog should show (labels, check boxes, buttons, the
first character rows from the catalogue, the chosen song, the count) is drawn by ImageMagick in
the font fontconfig picks for it and must be found inside its control's rectangle, and nothing is
drawn outside the rectangles.

usage: check_dialog.py SCREENSHOT.png ASSETS_DIR LANGUAGE(1033|17) [TEXTS]
Prints one line per text (only the first TEXTS of them when given); exits 1 when a check fails.
usage: check_dialog.py SCREENSHOT.png ASSETS_DIR LANGUAGE --in-list TEXT
Exits 0 when the text (a check box's label) is drawn whole inside the character list's area.
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def template(path):
    """The controls of a template: (id, class, text, rectangle in pixels, styles)."""
    controls = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = re.findall(r'"(?:[^"\\]|\\.)*"|\S+', line)
            if not words or words[0] != "CONTROL":
                continue
            cid, cls, text = int(words[1]), words[2].strip('"').lower(), words[3].strip('"')
            x, y, w, h = (int(v) for v in words[4:8])
            rect = (x * 6 // 4, y * 13 // 8, (x + w) * 6 // 4, (y + h) * 13 // 8)
            controls.append((cid, cls, text, rect, " ".join(words[8:])))
    return controls


def height_of(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("DIALOG"):
                return int(line.split()[4]) * 13 // 8
    raise ValueError(path)


_fonts = {}


def font_for(text):
    # The dialog asks for Liberation Sans; fontconfig gives the Japanese texts another face.
    wanted = "Liberation Sans" if all(ord(c) < 128 for c in text) else "Sans:lang=ja"
    if wanted not in _fonts:
        _fonts[wanted] = subprocess.run(["fc-match", "-f", "%{file}", wanted], capture_output=True, text=True,
                                        check=True).stdout
    return _fonts[wanted]


def find_text(shot, text, box, centred, work, margin=4):
    """The best match of the text drawn by ImageMagick inside box: (similarity, x, y). The text
    starts near the box's left edge (behind a check box's mark at most), or is centred in it."""
    label = os.path.join(work, "label.png")
    size = subprocess.run(["convert", "-background", "#f6f5f4", "-fill", "#2e3436", "-density", "96", "-font",
                           font_for(text), "-pointsize", "8", "label:" + text, "-trim", "+repage", "-write", label,
                           "-format", "%w %h", "info:"], capture_output=True, text=True, check=True).stdout
    lw, lh = (int(v) for v in size.split())
    left, top, right, bottom = box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin
    # Only where the text can start: the search costs as much as the places it tries.
    slack = 2 * margin + 32
    if centred:
        middle = (box[0] + box[2]) // 2
        left, right = max(left, middle - lw // 2 - margin - 2), min(right, middle + (lw + 1) // 2 + margin + 2)
    else:
        right = min(right, left + lw + slack)
    if right - left < lw or bottom - top < lh:
        return 0.0, 0, 0
    area = os.path.join(work, "area.png")
    subprocess.run(["convert", shot, "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage", area],
                   check=True)
    done = subprocess.run(["compare", "-metric", "NCC", "-dissimilarity-threshold", "1", "-subimage-search", area,
                           label, "null:"], capture_output=True, text=True)
    m = re.match(r"\s*([0-9.e+-]+)\s*@\s*(\d+),(\d+)", done.stderr)
    if not m:
        return 0.0, 0, 0
    return float(m.group(1)), left + int(m.group(2)), top + int(m.group(3))


def dark_lines(shot, x, y, width, height, across):
    """The pixel rows (across: columns) of a region that hold something darker than the
    background, as offsets into it."""
    scale = f"{width}x1!" if across else f"1x{height}!"
    text = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-colorspace", "gray",
                           "-scale", scale, "-depth", "8", "txt:-"], capture_output=True, text=True, check=True).stdout
    out = []
    for line in text.splitlines()[1:]:
        m = re.match(r"(\d+),(\d+): \((\d+)", line)
        if m and int(m.group(3)) < 235:
            out.append(int(m.group(1 if across else 2)))
    return out


def in_list(shot, main_controls, row_controls, text):
    """Whether a row's check box label is drawn whole inside the list's area. The rows' labels
    are the only text in their column: the lines of dark pixels there are where labels lie, and
    the text must match one of them where it starts, nearly perfectly (the labels share words)."""
    box = next(rect for cid, _, _, rect, _ in main_controls if cid == 3004)
    check = next(rect for cid, _, _, rect, _ in row_controls if cid == 10000)
    # Past the check box's mark.
    left, right = box[0] + check[0] + 24, box[0] + check[2]
    bands = []
    for y in dark_lines(shot, left, box[1], right - left, box[3] - box[1], False):
        if bands and y - bands[-1][1] <= 2:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    best = 0.0
    with tempfile.TemporaryDirectory() as work:
        label = os.path.join(work, "label.png")
        size = subprocess.run(["convert", "-background", "#f6f5f4", "-fill", "#2e3436", "-density", "96", "-font",
                               font_for(text), "-pointsize", "8", "label:" + text, "-trim", "+repage", "-write", label,
                               "-format", "%w %h", "info:"], capture_output=True, text=True, check=True).stdout
        lw, lh = (int(v) for v in size.split())
        area = os.path.join(work, "area.png")
        for first, last in bands:
            # Whole inside the list: a label cut by its edge does not count.
            if first == 0 or box[1] + last >= box[3] - 1:
                continue
            top = box[1] + first
            columns = dark_lines(shot, left, top, right - left, last - first + 1, True)
            if not columns:
                continue
            x = left + columns[0]
            subprocess.run(["convert", shot, "-crop", f"{lw + 2}x{lh + 2}+{x - 1}+{top - 1}", "+repage", area], check=True)
            done = subprocess.run(["compare", "-metric", "NCC", "-dissimilarity-threshold", "1", "-subimage-search",
                                   area, label, "null:"], capture_output=True, text=True)
            m = re.match(r"\s*([0-9.e+-]+)", done.stderr)
            if m:
                best = max(best, float(m.group(1)))
    print(f"{best:.2f} {text!r} among {len(bands)} labels in {box}")
    return best >= 0.95


def main():
    shot, assets, language = sys.argv[1], sys.argv[2], int(sys.argv[3])
    dialogs = os.path.join(assets, "dialogs")
    main_controls = template(os.path.join(dialogs, f"2003_{language}.dlg"))
    if len(sys.argv) > 5 and sys.argv[4] == "--in-list":
        rows = template(os.path.join(dialogs, f"2004_{language}.dlg"))
        return 0 if in_list(shot, main_controls, rows, sys.argv[5]) else 1
    row_controls = template(os.path.join(dialogs, f"2004_{language}.dlg"))
    row_height = height_of(os.path.join(dialogs, f"2004_{language}.dlg"))
    with open(os.path.join(assets, "json", f"123_catalogue_{language}.json"), encoding="utf-8") as f:
        catalogue = sorted(json.load(f), key=lambda e: e.get("FriendlyOrder", 0))
    with open(os.path.join(assets, "json", f"125_songs_{language}.json"), encoding="utf-8") as f:
        songs = {v["order"]: v["name"] for v in json.load(f).values()}
    with open(os.path.join(assets, "json", "124_defaults_1033.json"), encoding="utf-8") as f:
        defaults = json.load(f)

    texts = []  # (text, rectangle, centred)
    list_box = None
    for cid, cls, text, rect, styles in main_controls:
        if cid == 3004:
            list_box = rect
        elif cid == 1000:
            texts.append((songs[defaults["CurrentMusic"] + 1], rect[:3] + (rect[1] + 14 * 13 // 8,), False))
        elif cid == 1007:
            texts.append((str(defaults["NumberOfCharacters"]), rect, False))
        elif text:
            texts.append((text, rect, "PUSHBUTTON" in styles))
    # The rows fill the list from its top: the first and the last that shows whole are checked.
    shown_rows = (list_box[3] - list_box[1]) // row_height
    for i in sorted({0, shown_rows - 1}):
        top = list_box[1] + i * row_height
        for cid, cls, text, rect, styles in row_controls:
            moved = (rect[0] + list_box[0], rect[1] + top, rect[2] + list_box[0], rect[3] + top)
            if cid == 10000:
                texts.append((catalogue[i]["FriendlyName"], moved, False))
            elif text:
                texts.append((text, moved, False))

    if len(sys.argv) > 4:
        texts = texts[:int(sys.argv[4])]
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for text, box, centred in texts:
            similarity, x, y = find_text(shot, text, box, centred, work)
            ok = similarity >= 0.7
            print(f"{'ok' if ok else 'MISSING'} {similarity:.2f} {text!r} at {x},{y} in {box}")
            failed |= not ok
        # Outside every control (and the list), the dialog's own background only.
        boxes = [rect for _, _, _, rect, _ in main_controls]
        draw = []
        for left, top, right, bottom in boxes:
            draw += ["-draw", f"rectangle {left - 4},{top - 4} {right + 3},{bottom + 3}"]
        outside = subprocess.run(
            ["convert", shot, "-fill", "#f6f5f4", *draw, "-fuzz", "6%", "-fill", "black", "-opaque", "#f6f5f4",
             "-fill", "white", "+opaque", "black", "-format", "%[fx:int(mean*w*h+0.5)]", "info:"],
            capture_output=True, text=True, check=True).stdout
        print(f"drawn outside the controls: {outside} pixels")
        failed |= int(outside) != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
