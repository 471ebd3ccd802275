// The user's language as a Windows language id, from the locale environment (LC_ALL, else
// LC_MESSAGES, else LANG: the first that is set and not empty).
#pragma once

#include "platform/kernel/kernel.h"

// The primary language in the low 10 bits, the sublanguage above it. "C" and "POSIX" (and no locale
// at all) are US English 0x0409; a language this table does not know is 0 (neutral). Asked anew on
// every call.
WORD GetUserDefaultLangID();

namespace platform {
// The id of one locale text such as "pt_BR.UTF-8" or "de_AT@euro".
WORD language_id_of_locale(const char* locale);
}  // namespace platform
