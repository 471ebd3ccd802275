// The protected credential store: the desktop's Secret Service (gnome-keyring, KWallet) through
// libsecret. One item per realm holds the user name as an attribute and the password as the
// secret; nothing is written to plain files and nothing here logs a password. With the
// environment variable ZELQ_SECRET_STORE=none the store is absent (ERROR_NOT_SUPPORTED).
#pragma once

#include <cstddef>
#include <string>

#include "platform/services/services.h"

namespace platform {

// NO_ERROR once stored (replacing the realm's earlier item); ERROR_NOT_SUPPORTED when no Secret
// Service can be reached on the session bus; ERROR_ACCESS_DENIED when it refuses.
DWORD secret_store_save(const char* realm, const char* user, const char* password);
// The realm's user name and password (terminated, at most size - 1 bytes; the buffer is cleared
// first and on every failure). ERROR_NOT_FOUND when nothing is stored for the realm,
// ERROR_INSUFFICIENT_BUFFER when the password does not fit, ERROR_NOT_SUPPORTED without a service.
DWORD secret_store_find(const char* realm, std::string& user, char* password, std::size_t size);
// NO_ERROR when an item was removed, ERROR_NOT_FOUND when there was none.
DWORD secret_store_remove(const char* realm);

// Overwrites the bytes in a way the compiler keeps.
void secure_wipe(void* data, std::size_t size);

}  // namespace platform
