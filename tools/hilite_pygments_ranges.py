#!/usr/bin/python3
"""Prints the byte ranges that pygments puts into comments, strings and keywords of a C or C++ file.

Used to compare the colouring engine's definitions with an independent lexer: one line per range,
"<class> <first byte> <byte after the last>", with the classes comment, string and keyword. Offsets count
bytes of the file as UTF-8; lines end with a line feed only. Preprocessor lines, which pygments counts as
comments, are left out: the engine colours them as directives.

Usage: hilite_pygments_ranges.py FILE
"""
import sys

from pygments.lexers import CppLexer
from pygments.token import Comment, Keyword, String


def classify(token):
    if token in Comment.Preproc or token in Comment.PreprocFile:
        return None
    if token in Comment:
        return "comment"
    if token in String:
        return "string"
    if token in Keyword:
        return "keyword"
    return None


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    offset = 0
    last = None
    out = []
    for token, value in CppLexer(stripnl=False, ensurenl=False).get_tokens(text):
        length = len(value.encode("utf-8"))
        kind = classify(token)
        # Trailing line feeds of line comments belong to no class.
        stripped = length
        if kind == "comment":
            stripped = len(value.rstrip("\n").encode("utf-8"))
        if kind is not None and stripped > 0:
            if last is not None and last[0] == kind and last[2] == offset:
                last[2] = offset + stripped
            else:
                last = [kind, offset, offset + stripped]
                out.append(last)
        offset += length
    for kind, start, end in out:
        print(kind, start, end)


if __name__ == "__main__":
    main()
