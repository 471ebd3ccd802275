#!/usr/bin/python3
"""The peer of bench_hilite: pygments colouring one file, set up as a careful user would.

    pygments_peer.py WORK FILE time    for every line "go" on standard input, colours the file once
                                       and writes the CPU time in nanoseconds and the output's size
    pygments_peer.py WORK FILE memory  colours the file once and writes the kilobytes of resident
                                       memory the page took above the size before it

WORK is cpp_to_html (the C++ lexer, a full HTML page), json_colour (the JSON lexer and the null
formatter: the lexing alone) or json_to_html (the JSON lexer, a full HTML page). Both modes first
colour the file's first lines, so the lexer's expressions are compiled before the measured page.
"""
import gc
import sys
import time

from pygments import highlight
from pygments.formatters import HtmlFormatter, NullFormatter
from pygments.lexers import CppLexer, JsonLexer

WORKS = {
    "cpp_to_html": (CppLexer, lambda: HtmlFormatter(full=True)),
    "json_colour": (JsonLexer, NullFormatter),
    "json_to_html": (JsonLexer, lambda: HtmlFormatter(full=True)),
}


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def main():
    work, path, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    make_lexer, make_formatter = WORKS[work]
    with open(path, encoding="utf-8") as f:
        code = f.read()
    lexer = make_lexer()
    formatter = make_formatter()
    highlight("\n".join(code.split("\n")[:200]), lexer, formatter)
    if mode == "memory":
        gc.collect()
        base = status_kib("VmRSS")
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5\n")
        page = highlight(code, lexer, formatter)
        sys.stdout.write("%d\n" % (status_kib("VmHWM") - base))
        return len(page) < 0
    for _ in sys.stdin:
        start = time.process_time_ns()
        page = highlight(code, lexer, formatter)
        spent = time.process_time_ns() - start
        sys.stdout.write("%d %d\n" % (spent, len(page)))
        sys.stdout.flush()
    return 0


sys.exit(main())
