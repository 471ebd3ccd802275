// Text forms that the XML writer is built from and that other writers of markup reuse.
#pragma once

#include "text/string.h"

namespace xml {

// "&" "&amp;", '"' "&quot;", "'" "&#039;", "<" "&lt;", ">" "&gt;", in that order.
string escape_html_text(const string& text);

}  // namespace xml
