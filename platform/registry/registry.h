// Registry calls under their Windows names over a per-user file store. ANSI names and texts are
// UTF-8 here; UTF-16 data is kept as UTF-8 and given back in UTF-16.
#pragma once

#include "platform/kernel/kernel.h"

using HKEY = struct registry_key_tag*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_KEY_DELETED = 1018;

// Null or empty subkeys open (a new handle to) the key itself. Results are Windows error codes.
LONG RegCreateKeyA(HKEY key, LPCSTR subkey, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR subkey, PHKEY result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result);
LONG RegCloseKey(HKEY key);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys, as on Windows.
LONG RegDeleteKeyA(HKEY key, LPCSTR subkey);
LONG RegDeleteValueA(HKEY key, LPCSTR value_name);
// Null or empty names are the key's default value.
LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Texts come back terminated; the size is in bytes (in: the buffer's, out: what the value needs).
// ERROR_MORE_DATA when the buffer is too small (the size then tells what it needs).
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegGetValueW(HKEY key, LPCWSTR subkey, LPCWSTR value_name, DWORD flags, DWORD* type, void* data, DWORD* size);
// Names in the order they were first written; the size is in characters (in and out).
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* name_size, DWORD* reserved, DWORD* type, BYTE* data,
                   DWORD* data_size);
// Subkey names sorted; the size is the buffer's in characters.
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size);
