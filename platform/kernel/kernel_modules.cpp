// The built-in modules: each a name and the platform functions it exports by name.
#include "platform/kernel/kernel_modules.h"

#include <cstring>
#include <iterator>
#include <string>

#include "platform/com/com_stream.h"

namespace {

// Offers platform functions by name, as if they came from loaded libraries. A module handle is the
// address of its row in a constant table, so nothing is loaded, counted or released.
// builtin_module turns a name into such a handle, and builtin_entry looks a function up in that
// row.
struct entry {
  const char* name;
  FARPROC address;
};

struct builtin {
  const char* name;
  const entry* entries;
  std::size_t count;
};

template <class F>
FARPROC as_entry(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

const entry shlwapi_entries[] = {
    {"SHCreateMemStream", as_entry(&SHCreateMemStream)},
};

const builtin builtins[] = {
    {"shlwapi", shlwapi_entries, std::size(shlwapi_entries)},
};

std::string folded_module_name(const char* name) {
  std::string text;
  for (const char* p = name; *p != '\0'; ++p) text += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p + 32) : *p;
  // "SHLWAPI.DLL" becomes "shlwapi"; a bare ".dll" is left as it is, so the name never becomes
  // empty here.
  if (text.size() > 4 && text.compare(text.size() - 4, 4, ".dll") == 0) text.resize(text.size() - 4);
  return text;
}

}  // namespace

namespace platform {

HMODULE builtin_module(LPCSTR name) {
  if (name == nullptr) return nullptr;
  const std::string folded = folded_module_name(name);
  for (const builtin& b : builtins) {
    if (folded == b.name) return reinterpret_cast<HMODULE>(const_cast<builtin*>(&b));
  }
  return nullptr;
}

// Compares addresses without reading through the handle, so any value may be passed.
bool is_builtin_module(HMODULE module) {
  for (const builtin& b : builtins) {
    if (reinterpret_cast<HMODULE>(const_cast<builtin*>(&b)) == module) return true;
  }
  return false;
}

FARPROC builtin_entry(HMODULE module, LPCSTR name) {
  // The handle must be known as a table row before it is read as one below.
  if (!is_builtin_module(module) || name == nullptr) return nullptr;
  const auto* b = reinterpret_cast<const builtin*>(module);
  for (std::size_t i = 0; i < b->count; ++i) {
    // Unlike module names, entry names must match in letter case.
    if (std::strcmp(b->entries[i].name, name) == 0) return b->entries[i].address;
  }
  return nullptr;
}

}  // namespace platform
