// One open registry key (`windows::registry::Key`) and the free registry helpers of the layer.
#pragma once

#include "containers/string_array.h"
#include "object_model/memory/memory.h"
#include "object_model/object.h"
#include "platform/registry/registry.h"
#include "text/string.h"

namespace windows {

// Wraps Windows registry access, with a nested Key that holds one HKEY through m_key. A Key starts
// out with a null handle and gets one from open or from the constructor that takes a parent. The
// value and listing methods take no handle argument, so they depend on that earlier open. Copying
// is deleted, so a handle cannot be duplicated into a second Key.
class registry : virtual public object {
 public:
  explicit registry(quelm::application* app = nullptr) : object(app) {}

  class Key {
   public:
    Key() = default;
    Key(HKEY parent, const char* subkey, bool create);
    virtual ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool open(HKEY parent, const char* subkey, bool create);
    HKEY handle() const { return m_key; }
    void close();

    int32 get_value_names(string_array<>& names);
    int32 get_subkey_names(string_array<>& names);
    bool delete_key();
    bool delete_value(const char* name);

    bool set_dword(const char* name, uint32 value);
    bool set_binary(const char* name, const memory& data);
    bool set_string(const char* name, const char* text);
    // Only the pointer is passed on, so the text's length is lost: text with an embedded zero
    // counts only up to it.
    bool set_string(const char* name, const string& text) { return set_string(name, text.c_str()); }

    // REG_SZ only; the text is exactly the stored one (its size, never past it).
    bool get_string(const char* name, string& text);
    bool get_dword(const char* name, uint32& value);
    bool get_binary(const char* name, memory& data);

   private:
    HKEY m_key = nullptr;
  };
};

bool registry_get_string(HKEY key, const char* name, string& text);
LONG registry_get_string_w(HKEY key, const char16_t* subkey, const char16_t* name, DWORD* type, void* buffer,
                           DWORD* size);
LONG registry_delete_tree(HKEY key, const char* subkey);

}  // namespace windows
