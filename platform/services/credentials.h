// The credential prompts: a modal GTK dialog on the user's display, or (for the user name and
// password prompt) the controlling terminal when there is no display. The password lives only in
// the caller's buffer; nothing here logs or keeps it.
#pragma once

#include <cstddef>
#include <string>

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

// Asks for a user name and a password under the caption, with the message above them; `user` is
// offered as the user name and holds the answer. On the display: a dialog with both fields.
// Without one: the prompt on the controlling terminal ("User name [offered]: ", then "Password: "
// without echo; an empty user name keeps the offered one). NO_ERROR once the user answered;
// ERROR_CANCELLED when the user cancels (or ends the terminal's input); ERROR_NOT_SUPPORTED when
// there is neither a display nor a terminal; ERROR_INSUFFICIENT_BUFFER when the password does not
// fit. The password buffer is cleared first and on every failure, `user` is left as offered.
DWORD prompt_for_credentials(const char* caption, const char* message, std::string& user, char* password,
                             std::size_t size);

// A stand-in for the user of the dialog: once it shows, it is given the offered user name and the
// password buffer to fill, and confirms (true) or cancels (false). Null restores the user.
using credential_prompt_answer = bool (*)(std::string& user, char* password, std::size_t size);
void set_credential_prompt_answer(credential_prompt_answer answer);
// The terminal the prompt uses without a display; null restores the controlling terminal
// ("/dev/tty"). A test hands it one end of a pseudo-terminal.
void set_prompt_terminal(const char* path);

}  // namespace platform
