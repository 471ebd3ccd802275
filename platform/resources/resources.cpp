// Lookup in the linked resource table. A resource handle points at its table entry; the data
// handle is the entry's bytes, which live as long as the program.
#include "platform/resources/resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/resources/resource_table.h"

namespace platform {

// Looks up resources in a table linked into the executable and hands out their bytes or texts. The
// FindResource calls turn names and types into keys, find scans the table and picks an entry by
// language, and LoadResource and SizeofResource read that entry through the handle. The LoadString
// calls use the same search by way of string_entry. This weak definition supplies an empty table
// and gives way to a strong one at link time. Handles and UTF-16 copies are kept until the process
// ends, so pointers given out stay valid.
[[gnu::weak]] const resource_table& linked_resources() {
  static const resource_table empty{nullptr, 0};
  return empty;
}

}  // namespace platform

// Holds a copy of the table entry; the pointers in it still lead to the table's own names and
// bytes.
struct resource_handle_tag {
  platform::resource_entry entry;
};

namespace {

using platform::resource_entry;

// A name or type as the caller gave it: a number, or a text ("#N" being the number N).
struct key {
  // Decides which of the two fields below counts; the other keeps its default.
  bool numeric = false;
  unsigned number = 0;
  std::string text;
};

// "#123" becomes the number 123, while "#", "#12a" and "#70000" stay texts, the last because it
// exceeds 0xFFFF.
key key_of(const std::string& text) {
  key k;
  if (text.size() > 1 && text[0] == '#') {
    unsigned value = 0;
    bool digits = true;
    for (std::size_t i = 1; i < text.size(); ++i) {
      // Testing the value before it is multiplied keeps it from overflowing: it can reach 65535 *
      // 10 + 9 at most.
      if (text[i] < '0' || text[i] > '9' || value > 0xFFFF) {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (digits && value <= 0xFFFF) {
      k.numeric = true;
      k.number = value;
      return k;
    }
  }
  k.text = text;
  return k;
}

key key_of(LPCSTR name) {
  // The pointer may be a small integer in disguise, so this test must come before anything reads
  // through it.
  if (IS_INTRESOURCE(name)) return key{true, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name)), {}};
  return key_of(std::string(name));
}

key key_of(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return key{true, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name)), {}};
  return key_of(platform::utf8_of_utf16(name));
}

// Folds only A to Z, whatever the locale; other UTF-8 bytes must be equal. The length test keeps
// both indexes in range.
bool equal_ci(const char* a, const std::string& b) {
  if (std::strlen(a) != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A number never matches an entry that has a text, nor a text one that has a number.
bool matches(const key& k, const char* text, unsigned number) {
  if (k.numeric) return text == nullptr && number == k.number;
  return text != nullptr && equal_ci(text, k.text);
}

// Null and the executable's own handle both mean the linked table; for other modules the lookups
// fail.
bool own_module(HMODULE module) {
  if (module == nullptr) return true;
  static HMODULE const self = GetModuleHandleA(nullptr);
  return module == self;
}

// One handle per entry, made on first use and kept (handles are compared by callers).
HRSRC handle_of(const resource_entry& entry) {
  static std::mutex lock;
  // Never destroyed, so handles still work while static objects are torn down. Map nodes do not
  // move, which keeps the addresses stable as entries are added.
  static auto* handles = new std::map<const resource_entry*, resource_handle_tag>;
  std::lock_guard guard(lock);
  auto [it, added] = handles->try_emplace(&entry);
  if (added) it->second.entry = entry;
  return &it->second;
}

// Without a language (language < 0) the preference order of the header; else exactly it.
HRSRC find(HMODULE module, const key& name, const key& type, int language) {
  if (!own_module(module)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const platform::resource_table& table = platform::linked_resources();
  // The position in this array is the rank, and lower is better. Any other language gets rank 3,
  // which still beats the initial 4, so a resource in an unlisted language is found when nothing
  // better exists.
  const unsigned wanted[] = {GetUserDefaultUILanguage(), LANG_ENGLISH_US, LANG_NEUTRAL_DEFAULT};
  const resource_entry* best = nullptr;
  int best_rank = 4;
  bool type_seen = false;
  bool name_seen = false;
  for (std::size_t i = 0; i < table.count; ++i) {
    const resource_entry& entry = table.entries[i];
    if (!matches(type, entry.type_name, entry.type_id)) continue;
    type_seen = true;
    if (!matches(name, entry.name, entry.id)) continue;
    name_seen = true;
    if (language >= 0) {
      if (entry.language == static_cast<unsigned>(language)) return handle_of(entry);
      continue;
    }
    int rank = 3;
    for (int r = 0; r < 3; ++r) {
      if (entry.language == wanted[r]) {
        rank = r;
        break;
      }
    }
    // Strictly less, so the first entry in the table wins among equals.
    if (rank < best_rank) {
      best = &entry;
      best_rank = rank;
    }
  }
  if (best != nullptr) return handle_of(*best);
  // The flags tell how far the search got. The language error comes only from a search for an
  // exact language, as the other kind accepts any entry with the right name and type.
  SetLastError(!type_seen   ? ERROR_RESOURCE_TYPE_NOT_FOUND
               : !name_seen ? ERROR_RESOURCE_NAME_NOT_FOUND
                            : ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
}

// Each string is an entry of its own, found by its id. The result points into the handle kept by
// handle_of, so its address can serve as the key in utf16_copy.
const resource_entry* string_entry(HINSTANCE instance, UINT id) {
  HRSRC found = find(instance, key{true, id, {}}, key{true, 6, {}}, -1);
  return found != nullptr ? &found->entry : nullptr;
}

// Read-only UTF-16 copies for LoadStringW with a size of 0, one per entry.
const std::u16string& utf16_copy(const resource_entry* entry) {
  static std::mutex lock;
  static auto* copies = new std::map<const resource_entry*, std::u16string>;
  std::lock_guard guard(lock);
  auto [it, added] = copies->try_emplace(entry);
  if (added) {
    it->second = platform::utf16_of_utf8(
        std::string(reinterpret_cast<const char*>(entry->data), entry->size));
  }
  return it->second;
}

// The first variable that is set and not empty decides, even if it does not name Japanese:
// LC_ALL=C with LANG=ja_JP gives English.
LANGID language_of_environment() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == 0) continue;
    return std::strncmp(value, "ja", 2) == 0 ? LANG_JAPANESE_NEUTRAL : LANG_ENGLISH_US;
  }
  return LANG_ENGLISH_US;
}

}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  // A numeric id of 0 is the same as a null pointer and is refused too.
  if (name == nullptr || type == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return find(module, key_of(name), key_of(type), -1);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (name == nullptr || type == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return find(module, key_of(name), key_of(type), -1);
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  if (name == nullptr || type == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The public call takes the type before the name, while find wants the name first. A language of
  // 0 is searched for exactly and does not bring back the preference order.
  return find(module, key_of(name), key_of(type), language);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr || !own_module(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The cast only fits the handle type; the bytes belong to the table and must not be written or
  // freed.
  return const_cast<unsigned char*>(resource->entry.data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr || !own_module(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(resource->entry.size);
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  if (buffer == nullptr || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const resource_entry* entry = string_entry(instance, id);
  if (entry == nullptr) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  const std::u16string& text = utf16_copy(entry);
  // With a size of 0 the buffer is really the address of a pointer. It receives the kept copy,
  // which the caller must not change or free.
  if (size == 0) {
    *reinterpret_cast<const char16_t**>(buffer) = text.data();
    return static_cast<int>(text.size());
  }
  // One unit is reserved for the terminator: a text of 10 units with a size of 5 gives 4 units and
  // returns 4.
  const int count = std::min(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(count) * sizeof(char16_t));
  buffer[count] = 0;
  return count;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  // Unlike LoadStringW, a size of 0 is an error here.
  if (buffer == nullptr || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const resource_entry* entry = string_entry(instance, id);
  if (entry == nullptr) {
    buffer[0] = 0;
    return 0;
  }
  // Cut at a whole UTF-8 character.
  std::size_t count = std::min(entry->size, static_cast<std::size_t>(size - 1));
  while (count > 0 && count < entry->size && (entry->data[count] & 0xC0) == 0x80) --count;
  // A cut inside a character has moved back to its first byte: a two-byte character with a size of
  // 2 gives a count of 0. The count is below size, so the terminator fits.
  std::memcpy(buffer, entry->data, count);
  buffer[count] = 0;
  return static_cast<int>(count);
}

// Reads the environment at each call, and find uses it as its first choice of language.
LANGID GetUserDefaultUILanguage() { return language_of_environment(); }
LANGID GetThreadUILanguage() { return language_of_environment(); }
