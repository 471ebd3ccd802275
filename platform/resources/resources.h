// Resources of the executable under their Windows names: lookup by (type, id, language) in the
// table the build links into the program, string-table entries, and the user-interface language.
#pragma once

#include <cstdint>

#include "platform/kernel/kernel.h"

using HRSRC = struct resource_handle_tag*;
using HGLOBAL = void*;
using LANGID = WORD;

// An integer id in the place of a name, as the resource calls take it.
inline LPCSTR MAKEINTRESOURCEA(unsigned id) {
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
inline LPCWSTR MAKEINTRESOURCEW(unsigned id) {
  return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
template <typename C>
inline bool IS_INTRESOURCE(const C* name) {
  return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

inline LPCSTR const RT_DIALOG = MAKEINTRESOURCEA(5);
inline LPCSTR const RT_STRING = MAKEINTRESOURCEA(6);
inline LPCSTR const RT_RCDATA = MAKEINTRESOURCEA(10);

constexpr LANGID LANG_NEUTRAL_DEFAULT = 0;
constexpr LANGID LANG_ENGLISH_US = 1033;
constexpr LANGID LANG_JAPANESE_NEUTRAL = 17;

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;

// The module is null or the executable's own handle (GetModuleHandleA(nullptr)); shared
// libraries carry no resources here (ERROR_RESOURCE_DATA_NOT_FOUND). Names and types are
// integers (MAKEINTRESOURCE) or texts, compared without regard to ASCII case; "#123" is 123.
// Without a language the user-interface language's variant is taken, else English (1033), else
// the neutral one (0), else the first of that type and name.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// Exactly that language (ERROR_RESOURCE_LANG_NOT_FOUND when the name has no such variant).
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
// The data stay where the program holds them: loading copies nothing and freeing frees nothing.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

// String-table entries are kept one per id (not in blocks of 16): FindResource on RT_STRING with
// a string's id answers its UTF-8 text. LoadStringW converts it to UTF-16 and always terminates
// the buffer; a size of 0 stores a pointer to a read-only UTF-16 copy (not terminated) in the
// buffer and answers its length. 0 with ERROR_RESOURCE_NAME_NOT_FOUND when there is no entry.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

// 17 (Japanese) when LC_ALL, else LC_MESSAGES, else LANG (the first of them that is set and not
// empty) starts with "ja"; 1033 otherwise. Asked anew on every call.
LANGID GetUserDefaultUILanguage();
LANGID GetThreadUILanguage();
