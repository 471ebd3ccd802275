#!/usr/bin/python3
"""Prints the byte ranges that pygments puts into the classes the colouring engine's definitions
colour, for one of the languages the project ships a definition for.

Used to compare the engine's definitions with an independent lexer: one line per range,
"<class> <first byte> <byte after the last>", with the classes comment, string, keyword, number,
tag and attribute, and "ignore" for what neither side should be judged on. Offsets count bytes of the file as UTF-8. Where the two
formats name things differently, the class is left out for that language rather than compared:
  cpp    preprocessor lines are comments to pygments and directives to the engine (ignored); a
         minus sign before a number is an operator to the engine; true, false and nullptr are
         builtins to pygments and keywords to the engine: compared as keywords.
  cmake  pygments takes every unquoted argument for a string and command names for builtins: only
         quoted and bracket arguments count as strings, and no keywords are compared.
  shell  command names are builtins to pygments: only reserved words count as keywords.
  json   member names are tags to pygments and attributes to the engine: compared as tags.
  xml    the declaration is a preprocessor comment to pygments (ignored); tags and attribute
         names are compared, the "=" that pygments takes into an attribute name left out.
  ini    section headers are keywords to pygments and tags to the engine: compared as tags;
         keys are attributes to both.

Usage: hilite_pygments_ranges.py [LANGUAGE] FILE   (LANGUAGE: cpp, cmake, shell, json, xml, ini, text;
cpp when it is not given)
"""
import sys

from pygments.lexers import get_lexer_by_name
from pygments.token import Comment, Keyword, Name, Number, String

LEXERS = {"cpp": "cpp", "cmake": "cmake", "shell": "bash", "json": "json", "xml": "xml", "ini": "ini", "text": "text"}


def classify(language, token, value=""):
    if language == "cpp" and token in Name.Builtin and value in ("true", "false", "nullptr"):
        return "keyword"
    if token in Comment.Preproc or token in Comment.PreprocFile:
        return "ignore"
    if token in Comment:
        return "comment"
    if language == "cmake":
        if token in String.Double or token in String.Multiline:
            return "string"
        return None
    if language in ("json", "xml") and token in Name.Tag:
        return "tag"
    if language == "ini" and token in Keyword:
        return "tag"
    if language in ("xml", "ini") and token in Name.Attribute:
        return "attribute"
    if language == "ini" and token in String:
        return None
    if token in String:
        return "string"
    if token in Keyword:
        return "keyword"
    if token in Number:
        return "number"
    return None


def ranges(language, text):
    lexer = get_lexer_by_name(LEXERS[language], stripnl=False, ensurenl=False)
    # The byte offset of every character; the lexer reads a carriage return and line feed as one
    # line feed, so the returns it dropped are stepped over here.
    byte_at = [0]
    for ch in text:
        byte_at.append(byte_at[-1] + len(ch.encode("utf-8")))
    position = 0
    last = None
    out = []
    for token, value in lexer.get_tokens(text):
        start = position
        for ch in value:
            if ch == "\n" and text.startswith("\r\n", position):
                position += 1
            position += 1
        kind = classify(language, token, value)
        first, end = start, position
        if kind == "number" and language == "cpp" and value.startswith("-"):
            first += 1
        if kind == "attribute" and value.endswith("="):
            end -= 1
        # Trailing line ends of line comments belong to no class.
        if kind == "comment":
            while end > first and text[end - 1] in "\r\n":
                end -= 1
        if kind is not None and end > first:
            if last is not None and last[0] == kind and last[2] == byte_at[first]:
                last[2] = byte_at[end]
            else:
                last = [kind, byte_at[first], byte_at[end]]
                out.append(last)
    return out


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[1] not in LEXERS):
        sys.exit(__doc__)
    language, path = (sys.argv[1], sys.argv[2]) if len(sys.argv) == 3 else ("cpp", sys.argv[1])
    # newline="" keeps a carriage return before each line feed, so offsets stay byte offsets.
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    for kind, start, end in ranges(language, text):
        print(kind, start, end)


if __name__ == "__main__":
    main()
