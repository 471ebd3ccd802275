// get_window_text_timeout: a window's text, asked for with a bound on how long its thread may take.
#pragma once

#include "platform/user/user.h"
#include "text/string.h"

// The window's text as UTF-8; empty for a null window, or when its thread does not answer the
// length or the text request within about a second each.
string get_window_text_timeout(HWND window);
