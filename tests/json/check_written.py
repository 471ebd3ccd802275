#!/usr/bin/env python3
"""Checks the JSON writer's output with strict outside readers.

Runs the json test program's table case with JSON_TABLE_OUT set, then reads both written files
with python's json module (no NaN or Infinity literals, no repeated keys) and, when it is
installed, with jq, and compares every value with the table below (the same table as
json_external_test.cpp).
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


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, JSON_TABLE_OUT=out)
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
    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
