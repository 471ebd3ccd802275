#!/usr/bin/env python3
"""Checks the JSON writer's output with strict outside readers.

Runs the json test program's table case with JSON_TABLE_OUT set, then reads both written files
with python's json module (no NaN or Infinity literals, no repeated keys) and, when it is
installed, with jq, and compares every value with the table below (the same table as
json_external_test.cpp).

The other way round, it writes one document as people's tools write it: python's json module
(ASCII escapes or UTF-8, compact, indented, with CR LF line ends), jq (indented, compact, tabs,
ASCII output) and node (JSON.stringify), when they are installed. The program reads each one
and writes it back, and what python reads of that is compared with what python reads of the
writer's own text.
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

VALUES = [
    "back\\slash \\\\ \\u0041",
    "quote\" and 'single'",
    "\x01\x08\x0c\n\r\t\x1f\x7f",
    "nul\x00inside",
    "\u00e9 \U0001F600 </script>",
    "\ufffd\ufffd\ufffd\ufffd x \ufffd",
    -9223372036854775808,
    -1,
    -7,
    9223372036854775807,
    18446744073709551615,
    5e-324,
    1e-300,
    0.1,
    -0.0,
    2.0,
    1.7976931348623157e308,
    1e21,
    -123456.789e-10,
    math.inf,
    None,  # NaN has no JSON form
    True,
    False,
    None,
    [],
    {},
]
KEYS = {"q\"k\\": "v", "tab\tkey\n": 1, "\u00e9": 2, "/\\u0041": 3, "\ufffd": 4}


def no_constants(name):
    raise ValueError("non-standard literal " + name)


def no_repeats(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("repeated key in " + repr(keys))
    return dict(pairs)


def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        if not (isinstance(a, float) and isinstance(b, float)):
            return False
        if math.isinf(a) or math.isinf(b):
            return a == b
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    return type(a) is type(b) and a == b


def check(path):
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")  # the writer's output is UTF-8
    doc = json.loads(text, parse_constant=no_constants, object_pairs_hook=no_repeats)
    failures = []
    values = doc["values"]
    if len(values) != len(VALUES):
        failures.append("values: %d read, %d expected" % (len(values), len(VALUES)))
    for i, (got, want) in enumerate(zip(values, VALUES)):
        if not same(got, want):
            failures.append("values[%d]: read %r, expected %r" % (i, got, want))
    if doc["keys"] != KEYS:
        failures.append("keys: read %r, expected %r" % (doc["keys"], KEYS))
    jq = shutil.which("jq")
    if jq:
        r = subprocess.run([jq, "-e", ".values | length", path], capture_output=True, text=True)
        if r.returncode != 0 or r.stdout.strip() != str(len(VALUES)):
            failures.append("jq refused %s: %s %s" % (path, r.stdout, r.stderr))
        r = subprocess.run([jq, "-c", ".keys | to_entries | map(.key) | sort", path], capture_output=True, text=True)
        if r.returncode != 0 or json.loads(r.stdout) != sorted(KEYS):
            failures.append("jq keys of %s: %s %s" % (path, r.stdout, r.stderr))
    else:
        print("jq not installed: checked with python's json only")
    return failures


def outside_document():
    points = [[i * 0.5 - 12.25, 1e-3 * i] for i in range(60)]
    ragged = [[1, 2], [3, 4], [5, 6], [7], [8, 9, 10], [], [11, 12], [[13, 14], [15, 16]], [17, 18]]
    deep = ["bottom", {"k": [1, [2, [3]]]}]
    for _ in range(60):
        deep = [deep]
    return {
        "strings": ["", "plain", "\u00e9\u4e2d \U0001F600", "\u2028\u2029", "ctl \x00\x01\x1f\x7f",
                    "q\"b\\s/ </script>", "x" * 70000],
        "numbers": [0, 1, -1, 123456789012345678, -9223372036854775808, 9223372036854775807, 0.1,
                    -0.0, 1e308, 5e-324, 2.5e-8, 1.7976931348623157e308, 12345.6789, 1e21, 3.0],
        "literals": [True, False, None],
        "points": points,
        "ragged": ragged,
        "deep": deep,
        "records": [{"id": i, "name": "n%d" % i, "tags": ["a", "b"], "ok": i % 2 == 0, "none": None}
                    for i in range(20)],
        "": "empty key",
        "\u00e9": "a key beyond ASCII",
        "k\U0001F600": {},
    }


def write_outside(folder):
    """The document as each outside writer writes it; the names of the files written."""
    doc = outside_document()
    forms = {
        "python_ascii": json.dumps(doc),
        "python_utf8_indented": json.dumps(doc, ensure_ascii=False, indent=4),
        "python_compact": json.dumps(doc, separators=(",", ":")),
        "python_crlf": json.dumps(doc, indent=2).replace("\n", "\r\n") + "\r\n",
    }
    for name, text in forms.items():
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8", newline="") as f:
            f.write(text)
    source = os.path.join(folder, "python_ascii.json")
    jq = shutil.which("jq")
    if jq:
        for name, flags in (("jq_indented", ["."]), ("jq_compact", ["-c", "."]), ("jq_tab_ascii", ["--tab", "-a", "."])):
            r = subprocess.run([jq] + flags + [source], capture_output=True, check=True)
            with open(os.path.join(folder, name + ".json"), "wb") as f:
                f.write(r.stdout)
    node = shutil.which("node")
    if node:
        script = ("const fs = require('fs'); const d = JSON.parse(fs.readFileSync(process.argv[1], 'utf8'));"
                  "fs.writeFileSync(process.argv[2], JSON.stringify(d));"
                  "fs.writeFileSync(process.argv[3], JSON.stringify(d, null, '\\t'));")
        subprocess.run([node, "-e", script, source, os.path.join(folder, "node_compact.json"),
                        os.path.join(folder, "node_tabs.json")], check=True)
    return sorted(n for n in os.listdir(folder) if n.endswith(".json"))


def same_tree(a, b, where="$"):
    """Where two read documents differ, or None."""
    if isinstance(a, dict) and isinstance(b, dict):
        if sorted(a) != sorted(b):
            return "%s: keys %r and %r" % (where, sorted(a)[:8], sorted(b)[:8])
        for k in a:
            d = same_tree(a[k], b[k], "%s.%s" % (where, k[:20]))
            if d:
                return d
        return None
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return "%s: %d and %d elements" % (where, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            d = same_tree(x, y, "%s[%d]" % (where, i))
            if d:
                return d
        return None
    if isinstance(a, int) and not isinstance(a, bool) and not -(2 ** 63) <= a < 2 ** 64 and isinstance(b, float):
        # An integer beyond 64 bits (jq and node write -2**63 so) is read as the nearest double.
        return None if float(a) == b else "%s: %r read as %r" % (where, a, b)
    return None if same(a, b) else "%s: %r and %r" % (where, a if not isinstance(a, str) else a[:40],
                                                       b if not isinstance(b, str) else b[:40])


def check_read(folder, names):
    failures = []
    for name in names:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            theirs = json.loads(f.read())
        back = os.path.join(folder, name + ".back")
        if not os.path.exists(back):
            failures.append(name + ": not written back")
            continue
        with open(back, encoding="utf-8") as f:
            ours = json.loads(f.read(), parse_constant=no_constants, object_pairs_hook=no_repeats)
        d = same_tree(theirs, ours)
        if d:
            failures.append("%s read otherwise: %s" % (name, d))
    return failures


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as read_in:
        names = write_outside(read_in)
        print("outside writers' documents: " + ", ".join(names))
        env = dict(os.environ, JSON_TABLE_OUT=out, JSON_READ_IN=read_in)
        r = subprocess.run([program, "--gtest_filter=json_external.*"], env=env, capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stdout, r.stderr)
            return 1
        failures = []
        for name in ("table_one_line.json", "table_multi_line.json"):
            path = os.path.join(out, name)
            if not os.path.exists(path):
                failures.append(name + " was not written")
                continue
            failures += [name + ": " + f for f in check(path)]
        failures += check_read(read_in, names)
    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
