// The replaceable message-box hook behind the framework's message boxes, and the installer name.
#pragma once

#include "object_model/types.h"

// (owner window, UTF-8 text, UTF-8 caption, MessageBoxA type flags) -> the button result.
// The owner is the window handle as the windowing layer gives it.
using message_box_callback = int (*)(void* owner, const char* text, const char* caption, uint32 type);

// Installs the callback; null restores the default. Meant for start-up.
void set_message_box_callback(message_box_callback callback);
message_box_callback get_message_box_callback();
// The system message box. No windowing layer is linked here yet, so it answers 0, the
// system's failure value.
int message_box_default(void* owner, const char* text, const char* caption, uint32 type);
// The installed callback's answer, or the default's.
int message_box(void* owner, const char* text, const char* caption, uint32 type);

// Appends "app.install.exe" to a C-text buffer (nothing for null).
void append_installer_name(char* buffer);
