// One parameter of a URL's query, and form-encoded text ("+" for a blank, "%XX" for a byte).
#pragma once

#include "text/string.h"

namespace quelm {

// The value of the key in the query: after "?key=" or "&key=" up to the next "&"; a key written
// without "=" between two separators ("?key&", "&key&") has the empty value. False, with `value`
// untouched, when the key is not there.
bool url_query_get_param(string& value, const char* key, const char* url);

// "+" becomes a blank, "%%" one "%", "%XX" the byte of two hexadecimal digits ("%00" adds
// nothing). A "%" that is not followed by two hexadecimal digits is kept as it is.
void url_decode(string& out, const char* text);

}  // namespace quelm
