// Text forms that the XML writer is built from and that other writers of markup reuse.
#pragma once

#include "text/string.h"

namespace xml {

// The reference HTML writes for one of its five special characters ("&" "&amp;", '"' "&quot;",
// "'" "&#039;", "<" "&lt;", ">" "&gt;"); null for any other character.
const char* html_special_reference(char c);
// The text with each special character replaced by its reference (in one pass, so "&" is
// never replaced again).
string escape_html_text(const char* text);
inline string escape_html_text(const string& text) { return escape_html_text(text.c_str()); }

}  // namespace xml
