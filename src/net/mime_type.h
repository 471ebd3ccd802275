// The content type the HTTP server gives a static file, by its extension.
#pragma once

#include <string_view>

#include "text/string.h"

// The extension without its leading dot, compared exactly (case-sensitively); the empty text
// for one that is not known.
string mime_type_by_extension(std::string_view extension);
