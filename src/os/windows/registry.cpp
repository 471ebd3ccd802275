// Registry keys over the platform's registry calls.
#include "os/windows/registry.h"

#include <string>
#include <vector>

#include "platform/kernel/kernel_utf16.h"

namespace windows {

// Holds one open registry key per object and reads, writes and lists its values and subkeys. open
// must succeed before the other methods are useful, since they work on the m_key it sets; the
// destructor closes it. The setters convert UTF-8 names and text to UTF-16 for the wide call,
// while the getters use the narrow one, asking for type and size before fetching data. Registry
// result codes become bool in the methods, but the free functions registry_get_string_w and
// registry_delete_tree return them unchanged.
registry::Key::Key(HKEY parent, const char* subkey, bool create) { open(parent, subkey, create); }

registry::Key::~Key() { close(); }

bool registry::Key::open(HKEY parent, const char* subkey, bool create) {
  // The previous key is released first, so a failed open does not fall back to it.
  close();
  HKEY made = nullptr;
  const LONG r = create ? RegCreateKeyA(parent, subkey, &made) : RegOpenKeyA(parent, subkey, &made);
  if (r != 0) return false;
  m_key = made;
  return true;
}

void registry::Key::close() {
  // The handle is forgotten only once it is really closed, which makes a second close do nothing.
  if (m_key != nullptr && RegCloseKey(m_key) == 0) m_key = nullptr;
}

int32 registry::Key::get_value_names(string_array<>& names) {
  std::vector<char> buffer(16384);
  for (DWORD index = 0;; ++index) {
    // The call overwrites size with the length of the name it found, so the full capacity must be
    // restored for each value.
    DWORD size = static_cast<DWORD>(buffer.size());
    if (RegEnumValueA(m_key, index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    names.add(buffer.data());
  }
  // This is the size of the whole list, including names it held on entry; get_subkey_names counts
  // only those it added.
  return names.get_size();
}

int32 registry::Key::get_subkey_names(string_array<>& names) {
  char buffer[1024];
  int32 added = 0;
  for (DWORD index = 0; RegEnumKeyA(m_key, index, buffer, sizeof buffer) == 0; ++index, ++added) names.add(buffer);
  return added;
}

bool registry::Key::delete_key() { return m_key != nullptr && RegDeleteKeyA(m_key, nullptr) == 0; }

bool registry::Key::delete_value(const char* name) { return RegDeleteValueA(m_key, name) == 0; }

bool registry::Key::set_dword(const char* name, uint32 value) {
  const std::u16string wide = name != nullptr ? platform::utf16_of_utf8(std::string(name)) : std::u16string();
  return RegSetValueExW(m_key, wide.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == 0;
}

bool registry::Key::set_binary(const char* name, const memory& data) {
  const std::u16string wide = name != nullptr ? platform::utf16_of_utf8(std::string(name)) : std::u16string();
  return RegSetValueExW(m_key, wide.c_str(), 0, REG_BINARY, data.get_data(), data.get_size()) == 0;
}

bool registry::Key::set_string(const char* name, const char* text) {
  const std::u16string wide_name = name != nullptr ? platform::utf16_of_utf8(std::string(name)) : std::u16string();
  const std::u16string wide = text != nullptr ? platform::utf16_of_utf8(std::string(text)) : std::u16string();
  // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8. Null text is
  // stored as an empty string of 2 bytes.
  return RegSetValueExW(m_key, wide_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                        static_cast<DWORD>((wide.size() + 1) * 2)) == 0;
}

bool registry::Key::get_string(const char* name, string& text) { return registry_get_string(m_key, name, text); }

bool registry::Key::get_dword(const char* name, uint32& value) {
  DWORD type = 0;
  DWORD size = 4;
  uint32 read = 0;
  // Checking type and size first ensures the second query fits the four bytes of read. value
  // changes only on full success.
  if (RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size) != 0 || type != REG_DWORD || size != 4)
    return false;
  if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) != 0) return false;
  value = read;
  return true;
}

bool registry::Key::get_binary(const char* name, memory& data) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size) != 0 || type != REG_BINARY) return false;
  data.allocate(size);
  if (RegQueryValueExA(m_key, name, nullptr, &type, data.get_data(), &size) != 0) {
    data.allocate(0);
    return false;
  }
  // The second query updates size to the bytes actually read, so the block is trimmed if the value
  // shrank in between.
  data.allocate(size);
  return true;
}

bool registry_get_string(HKEY key, const char* name, string& text) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != 0 || type != REG_SZ) return false;
  // The extra zeroed byte keeps the buffer non-empty and terminated, even for a value stored
  // without a terminator.
  std::vector<char> buffer(size + 1, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != 0) return false;
  // The stored bytes up to the value's own terminator, never beyond what was read.
  std::size_t length = 0;
  while (length < size && buffer[length] != '\0') ++length;
  text = string(buffer.data(), static_cast<strsize>(length));
  return true;
}

LONG registry_get_string_w(HKEY key, const char16_t* subkey, const char16_t* name, DWORD* type, void* buffer,
                           DWORD* size) {
  return RegGetValueW(key, subkey, name, RRF_RT_REG_SZ, type, buffer, size);
}

LONG registry_delete_tree(HKEY key, const char* subkey) {
  HKEY opened = nullptr;
  if (RegOpenKeyA(key, subkey, &opened) == 0) {
    std::vector<char> name(65664);
    // Index 0 is asked for each time because deleting a subkey moves the next one into its place.
    // Counting upwards would skip every second subkey.
    while (RegEnumKeyA(opened, 0, name.data(), static_cast<DWORD>(name.size())) == 0) {
      // Without this break, a subkey that cannot be deleted would be found at index 0 forever.
      if (registry_delete_tree(opened, name.data()) != 0) break;
    }
    RegCloseKey(opened);
  }
  // Runs after the subkeys are gone and the handle is closed, as a key with subkeys cannot be
  // deleted this way. Its code is the result, also when the key could not be opened.
  return RegDeleteKeyA(key, subkey);
}

}  // namespace windows
