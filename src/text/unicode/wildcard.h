// Matching of names against patterns of literal bytes, "*" (any run of bytes) and "?" (one byte).
#pragma once

#include "object_model/types.h"

// The first "*" or "?" of a pattern, or null (also for a null pattern).
const char* wildcard_next_stop(const char* pattern);

namespace str {

// Whole-text matches; "*.*" means "*". The _ci form folds ASCII letters.
bool wildcard_match(const char* pattern, const char* text);
bool wildcard_match_ci(const char* pattern, const char* text);

// Position in text where the first count bytes of needle occur, or null (also when the needle
// is shorter than count). For count 0: find_bounded gives text, find_bounded_ci the text's end.
const char* find_bounded(const char* text, const char* needle, strsize count);
const char* find_bounded_ci(const char* text, const char* needle, strsize count);

}  // namespace str
