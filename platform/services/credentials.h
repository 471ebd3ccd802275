// The credential prompt a service installation asks the desktop user with: a modal GTK dialog on
// the user's display. The password lives only in the caller's buffer; nothing here logs or keeps it.
#pragma once

#include <cstddef>

#include "platform/services/services.h"

constexpr DWORD ERROR_CANCELLED = 1223;

namespace platform {

// Shows the caption as the title, the message, the user name (not editable) and a password entry.
// NO_ERROR with the password (terminated, at most size - 1 bytes) once the user confirms;
// ERROR_CANCELLED when the user cancels or closes the dialog; ERROR_NOT_SUPPORTED when there is no
// display to show it on; ERROR_INSUFFICIENT_BUFFER when the typed password does not fit (the buffer
// is then cleared). Runs the dialog on the calling thread, which must be the one that runs the
// desktop's dialogs.
DWORD prompt_for_password(const char* caption, const char* message, const char* user, char* password,
                          std::size_t size);

// A stand-in for the user: once the dialog shows, it is asked for the password and the dialog gets
// that text typed and confirmed (true) or is cancelled (false). Null restores the user.
using password_prompt_answer = bool (*)(char* password, std::size_t size);
void set_password_prompt_answer(password_prompt_answer answer);

}  // namespace platform
