// The texts of the JSON readers' refusals: what was wrong, in words, where it stands (line and
// column) and in what it stands, followed by the reader's fixed text in parentheses.
#pragma once

#include "text/string.h"

namespace json::refusal {

// What to name as found at the refusal's place.
enum class found_form { none, character, word };

// "JSON: <what>[, found <X>] at line L, column C[, inside <an array|an object|a text> opened at
// line L2, column C2] (<fixed>)". start is where the read began (line 1, column 1), limit one
// past the last byte it may read, at the place of the refusal (the limit for the end of the
// text). Lines end at LF, CR LF or CR; columns count characters (UTF-8 sequences), from 1. With
// found_form::word the letters from `at` are named whole.
string text(const char* start, const char* limit, const char* at, const char* what, found_form found,
            const char* fixed);

// Throws a json_parsing_exception with that text.
[[noreturn]] void raise(const char* start, const char* limit, const char* at, const char* what, found_form found,
                        const char* fixed);

// The same, unless the calling thread avoids parsing exceptions: then it returns and the reader
// takes its fallback.
void report(const char* start, const char* limit, const char* at, const char* what, found_form found,
            const char* fixed);

// A refusal of the text reader below the JSON readers (its fixed text only) as a JSON refusal:
// the text opened at `open` is named, and an end of text inside it is placed at the end.
[[noreturn]] void raise_text_refusal(const char* start, const char* limit, const char* open, const string& fixed);

}  // namespace json::refusal
