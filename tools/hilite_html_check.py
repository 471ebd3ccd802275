#!/usr/bin/python3
"""Checks that HTML files are well-formed: every element closed in order, no stray end tag, nothing
that python's HTML parser cannot read. Prints one line per fault and exits with 1 when there is any.

Usage: hilite_html_check.py FILE...
"""
import sys
from html.parser import HTMLParser

VOID = {"meta", "br", "hr", "img", "link", "input"}


class Checker(HTMLParser):
    def __init__(self, name):
        super().__init__(convert_charrefs=False)
        self.name = name
        self.open = []
        self.faults = []

    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.open.append((tag, self.getpos()))

    def handle_endtag(self, tag):
        if not self.open or self.open[-1][0] != tag:
            self.faults.append("%s:%d: end tag </%s> closes %s" % (self.name, self.getpos()[0], tag,
                                                                    self.open[-1][0] if self.open else "nothing"))
            return
        self.open.pop()

    def unknown_decl(self, data):
        self.faults.append("%s: unknown declaration %r" % (self.name, data))


def main():
    faults = []
    for name in sys.argv[1:]:
        checker = Checker(name)
        with open(name, encoding="utf-8") as f:
            checker.feed(f.read())
        checker.close()
        faults += checker.faults
        faults += ["%s:%d: <%s> never closed" % (name, pos[0], tag) for tag, pos in checker.open]
        if checker.rawdata:
            faults.append("%s: unread text at the end" % name)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
