#!/usr/bin/env python3
"""Compares the date-time table written by the datetime test program with python's time and
datetime modules: UTC format codes, local fields under the test's zone text, ISO weeks and
weekdays, and epoch seconds of read-back texts."""
import calendar
import datetime
import os
import subprocess
import sys
import tempfile
import time

ZONE = "CET-1CEST,M3.5.0,M10.5.0/3"  # the zone text of zone_fixture.h


def main():
    program = sys.argv[1]
    os.environ["TZ"] = ZONE
    os.environ["LC_ALL"] = "C"
    time.tzset()
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, DATETIME_TABLE_OUT=out)
        r = subprocess.run([program, "--gtest_filter=*sweep_for_the_outside_reference*"], env=env,
                           capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stdout, r.stderr)
            return 1
        with open(os.path.join(out, "dates.tsv"), encoding="utf-8") as f:
            rows = [line.rstrip("\n").split("\t") for line in f]
    failures = []
    counts = {}
    for row in rows:
        kind = row[0]
        counts[kind] = counts.get(kind, 0) + 1
        if kind == "utc":
            t, code, got = int(row[1]), row[2], row[3]
            want = time.strftime(code, time.gmtime(t))
        elif kind == "local":
            t, got = int(row[1]), row[2]
            want = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(t))
        elif kind == "week":
            y, m, d, week, weekday = map(int, row[1:6])
            iso = datetime.date(y, m, d).isocalendar()
            got, want = (week, weekday), (iso[1], iso[2] - 1)
        elif kind == "parse":
            text, got = row[1], int(row[2])
            want = calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S UTC"))
        elif kind == "parse_local":
            text, got = row[1], int(row[2])
            fields = time.strptime(text, "%Y:%m:%d %H:%M:%S")
            want = int(time.mktime(fields[:8] + (-1,)))
            # A local time that occurs twice (the hour after summer time ends) may read as either.
            if got != want and time.strftime("%Y:%m:%d %H:%M:%S", time.localtime(got)) == text:
                want = got
        else:
            failures.append("unknown row " + repr(row))
            continue
        if got != want:
            failures.append("%s: got %r, python gives %r" % ("\t".join(row[:-1]), got, want))
    for f in failures[:40]:
        print(f)
    print("rows:", counts, "failures:", len(failures))
    return 1 if failures or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
