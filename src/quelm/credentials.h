// The credential callback: the user name, password and domain for a realm on behalf of the
// application that owns a connection handle, from the protected credential store or else asked
// of the user through the application's interaction channel.
#pragma once

#include "text/string.h"

namespace quelm {

class application;

// The process-wide map from a connection handle to the application that owns it.
void register_connection_handle(void* handle, application* app);
void unregister_connection_handle(void* handle);
application* find_connection_application(void* handle);

// 1 with the answers, 0 when nobody answered (no application for the handle, nobody to ask, or
// the user cancelled). Each answer is a separately allocated text for the caller to give
// back with free_credential_text; null out parameters are skipped. A stored or typed user name
// "corp/alice" hands out the domain "corp" and the user "alice"; without "/" no domain is handed
// out. The password copies this function makes on the way are wiped before they are released.
int credential_callback(void* handle, char** user, char** password, char** domain, const char* realm, void* reserved);
// Wipes the text and frees it; null is ignored.
void free_credential_text(char* text);

// Asks the user for a user name and password under the title, through the application's
// interaction channel (its session's prompt: a dialog on the display, else the terminal); false
// when there is no application or nobody to ask, or the user cancelled.
bool ask_credentials(application* app, const char* title, string& user, string& password);

// The stored credentials of a realm in the protected store; false when the store cannot be
// reached or refuses.
bool store_credentials(const char* realm, const char* user, const char* password);
bool remove_stored_credentials(const char* realm);

// Overwrites the text's bytes (its own copy of them when it shares them) and empties it.
void wipe_text(string& text);

}  // namespace quelm
