#!/usr/bin/python3
"""The peer of bench_hilite: pygments colouring one file, set up as a careful user would.

    pygments_peer.py WORK FILE time    for every line "go" on standard input, colours the file once
                                       and writes the CPU time in nanoseconds and the output's size
    pygments_peer.py WORK FILE memory  colours the file once and writes the kilobytes of resident
                                       memory the page took above the size before it

WORK is cpp_to_html (the C++ lexer, a full HTML page), json_colour and json_stream (the JSON lexer
and the null formatter: the lexing alone), json_tokens (the JSON lexer's tokens, kept in a list),
json_to_html (the JSON lexer, a full HTML page) or xml_long_lines (the XML lexer and the null
formatter). Both modes first colour the file's first lines, so the lexer's expressions are compiled
before the measured page.
"""
import gc
import sys
import time

from pygments import highlight
from pygments.formatters import HtmlFormatter, NullFormatter
from pygments.lexers import CppLexer, JsonLexer, XmlLexer


def formatted(lexer, formatter):
    return lambda code: highlight(code, lexer, formatter)


def token_list(lexer):
    return lambda code: list(lexer.get_tokens(code))


WORKS = {
    "cpp_to_html": lambda: formatted(CppLexer(), HtmlFormatter(full=True)),
    "json_colour": lambda: formatted(JsonLexer(), NullFormatter()),
    "json_stream": lambda: formatted(JsonLexer(), NullFormatter()),
    "json_tokens": lambda: token_list(JsonLexer()),
    "json_to_html": lambda: formatted(JsonLexer(), HtmlFormatter(full=True)),
    "xml_long_lines": lambda: formatted(XmlLexer(), NullFormatter()),
}


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def main():
    work, path, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    colour = WORKS[work]()
    with open(path, encoding="utf-8") as f:
        code = f.read()
    colour("\n".join(code.split("\n")[:200]))
    if mode == "memory":
        gc.collect()
        base = status_kib("VmRSS")
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5\n")
        page = colour(code)
        sys.stdout.write("%d\n" % (status_kib("VmHWM") - base))
        return len(page) < 0
    for _ in sys.stdin:
        start = time.process_time_ns()
        page = colour(code)
        spent = time.process_time_ns() - start
        size = len(page)
        del page
        sys.stdout.write("%d %d\n" % (spent, size))
        sys.stdout.flush()
    return 0


sys.exit(main())
