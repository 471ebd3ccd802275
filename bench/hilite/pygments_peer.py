#!/usr/bin/python3
"""The peer of bench_hilite: colours one C++ file to HTML with pygments, as often as asked.

Reads the file once, then for every line "go" on standard input writes the CPU time in nanoseconds that
one full colouring to an HTML page took (process time, so other load on the machine counts less).
"""
import sys
import time

from pygments import highlight
from pygments.formatters import HtmlFormatter
from pygments.lexers import CppLexer

with open(sys.argv[1], encoding="utf-8") as f:
    code = f.read()
lexer = CppLexer()
formatter = HtmlFormatter(full=True)
for request in sys.stdin:
    start = time.process_time_ns()
    page = highlight(code, lexer, formatter)
    spent = time.process_time_ns() - start
    sys.stdout.write("%d %d\n" % (spent, len(page)))
    sys.stdout.flush()
