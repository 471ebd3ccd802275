// Text forms that the XML writer is built from and that other writers of markup reuse.
#pragma once

#include "text/escape.h"
#include "text/string.h"

namespace xml {

// The text with each of HTML's five special characters replaced by its reference ("&" "&amp;",
// '"' "&quot;", "'" "&#039;", "<" "&lt;", ">" "&gt;"; in one pass, so "&" is never replaced again).
string escape_html_text(const char* text);
inline string escape_html_text(const string& text) { return escape_html_text(text.c_str()); }

}  // namespace xml
