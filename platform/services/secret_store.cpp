// The Secret Service items of the credential store.
#include "platform/services/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"

namespace {

// Keeps one realm's user name and password as a libsecret item and hands them back on request.
// Saving, finding and removing share a path: check the arguments, ask whether a session bus is
// there, make a synchronous libsecret call, then turn its GError into a DWORD. That code goes
// through secret_finish, so the return value and the last error agree. The realm alone selects an
// item in all three; the user name is just an attribute stored with it.
const SecretSchema* credential_schema() {
  // Static because callers are given its address. The entry with the null name ends the attribute
  // list.
  static const SecretSchema schema = {"org.zelq.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {{"realm", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// A session bus to ask on. Without one, GLib would try to launch a bus of its own through X11;
// the store then simply is not there.
bool session_bus_present() {
  // ZELQ_SECRET_STORE=none: a process that must not touch the user's keyring (tests of the prompt).
  const char* choice = std::getenv("ZELQ_SECRET_STORE");
  if (choice != nullptr && std::strcmp(choice, "none") == 0) return false;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != 0) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == 0) return false;
  const std::string bus = std::string(runtime) + "/bus";
  return g_file_test(bus.c_str(), G_FILE_TEST_EXISTS) != FALSE;
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards. D-Bus errors
// meaning that nobody answers, and the whole G_IO_ERROR domain, become ERROR_NOT_SUPPORTED; the
// rest, such as a refusal by the service, stay ERROR_ACCESS_DENIED.
DWORD secret_error_of(GError* error) {
  DWORD code = ERROR_ACCESS_DENIED;
  if (error != nullptr && error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND))
    code = ERROR_NOT_SUPPORTED;
  if (error != nullptr && error->domain == G_IO_ERROR) code = ERROR_NOT_SUPPORTED;
  if (error != nullptr) g_error_free(error);
  return code;
}

DWORD secret_finish(DWORD code) {
  SetLastError(code);
  return code;
}

}  // namespace

namespace platform {

// The volatile pointer makes each store an observable effect, so the compiler cannot drop the loop
// even when the buffer is not read again.
void secure_wipe(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
}

// An empty realm or a null password is refused, while an empty password is accepted. A null user
// is stored as an empty attribute.
DWORD secret_store_save(const char* realm, const char* user, const char* password) {
  if (realm == nullptr || *realm == 0 || password == nullptr) return secret_finish(ERROR_INVALID_PARAMETER);
  if (!session_bus_present()) return secret_finish(ERROR_NOT_SUPPORTED);
  // One item per realm: an item under another user name would otherwise stay beside it.
  GError* error = nullptr;
  // The user is left out of the match, so items of the realm go whatever user they carry. The
  // return value is not needed: FALSE without an error just means there was nothing to clear.
  secret_password_clear_sync(credential_schema(), nullptr, &error, "realm", realm, nullptr);
  if (error != nullptr) return secret_finish(secret_error_of(error));
  const std::string label = std::string("zelq credentials for ") + realm;
  const gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     password, nullptr, &error, "realm", realm, "user",
                                                     user != nullptr ? user : "", nullptr);
  if (!stored) return secret_finish(secret_error_of(error));
  return secret_finish(NO_ERROR);
}

DWORD secret_store_find(const char* realm, std::string& user, char* password, std::size_t size) {
  user.clear();
  if (password == nullptr || size == 0 || realm == nullptr) return secret_finish(ERROR_INVALID_PARAMETER);
  // Comes before the bus check so that the early returns below also leave a zeroed buffer.
  secure_wipe(password, size);
  if (!session_bus_present()) return secret_finish(ERROR_NOT_SUPPORTED);
  GHashTable* attributes = secret_attributes_build(credential_schema(), "realm", realm, nullptr);
  GError* error = nullptr;
  // LOAD_SECRETS fetches the password along with the item, and UNLOCK may make the desktop prompt
  // the user, so this call can block. Without SECRET_SEARCH_ALL libsecret returns just the first
  // match.
  GList* items = secret_service_search_sync(
      nullptr, credential_schema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK), nullptr, &error);
  g_hash_table_unref(attributes);
  if (error != nullptr) return secret_finish(secret_error_of(error));
  DWORD result = ERROR_NOT_FOUND;
  if (items != nullptr) {
    SecretItem* item = static_cast<SecretItem*>(items->data);
    GHashTable* found = secret_item_get_attributes(item);
    // The name belongs to the table, so it is copied into user before the table is released.
    const char* name = found != nullptr ? static_cast<const char*>(g_hash_table_lookup(found, "user")) : nullptr;
    if (name != nullptr) user = name;
    if (found != nullptr) g_hash_table_unref(found);
    SecretValue* value = secret_item_get_secret(item);
    if (value != nullptr) {
      gsize length = 0;
      const gchar* secret = secret_value_get(value, &length);
      // Strictly less, to leave a byte for the terminator: a buffer of 16 takes a password of 15
      // bytes, and one of 16 bytes gives ERROR_INSUFFICIENT_BUFFER.
      if (length < size) {
        std::memcpy(password, secret, length);
        password[length] = 0;
        result = NO_ERROR;
      } else {
        result = ERROR_INSUFFICIENT_BUFFER;
      }
      // The secret's own memory is libsecret's, wiped by it when the value goes.
      secret_value_unref(value);
    }
    // Frees the list and drops the reference held on each item.
    g_list_free_full(items, g_object_unref);
  }
  if (result != NO_ERROR) {
    secure_wipe(password, size);
    if (result == ERROR_INSUFFICIENT_BUFFER) user.clear();
  }
  return secret_finish(result);
}

DWORD secret_store_remove(const char* realm) {
  if (realm == nullptr) return secret_finish(ERROR_INVALID_PARAMETER);
  if (!session_bus_present()) return secret_finish(ERROR_NOT_SUPPORTED);
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "realm", realm, nullptr);
  if (error != nullptr) return secret_finish(secret_error_of(error));
  // No error and nothing removed means that no item matched the realm.
  return secret_finish(removed ? NO_ERROR : ERROR_NOT_FOUND);
}

}  // namespace platform
