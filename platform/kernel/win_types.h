// The basic Windows type names and BOOL values, declared once for every stand-in.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using INT = int;
using UINT = unsigned int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = unsigned long;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using HANDLE = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using WCHAR = char16_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;

#ifndef TRUE
// A macro with a guard, so that a header included earlier that already defines it keeps its
// definition without a clash.
#define TRUE 1
#endif
#ifndef FALSE
// Guarded separately from TRUE, as either may already be defined alone. BOOL is a plain int, so
// test against FALSE, not for equality with TRUE.
#define FALSE 0
#endif
