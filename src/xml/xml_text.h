// Text forms that the XML writer is built from and that other writers of markup reuse.
#pragma once

#include "text/string.h"

class property;

namespace xml {

class output_options;

// "&" "&amp;", '"' "&quot;", "'" "&#039;", "<" "&lt;", ">" "&gt;", in that order.
string escape_html_text(const string& text);
// name="value" followed by one blank: the value escaped through the options' table when they
// ask for it, then backslashes doubled and LF, TAB, CR, "'" and '"' written as \n, \t, \r, \'
// and \" (the parser reads them back).
string attribute_text(const property& p, const output_options& options);

}  // namespace xml
