// Text calls under their Windows names: automation strings (BSTR), OEM/ANSI code-page
// conversion, environment variables, message formatting and local memory; and the C-locale
// formatted print that number formatting relies on.
#pragma once

#include <string>

#include <cstdarg>
#include <cstddef>

#include "platform/kernel/kernel.h"

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using HLOCAL = void*;

constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// ---- automation strings --------------------------------------------------------------------
// A BSTR points at its characters; the 32-bit byte length stands right before them and a NUL
// unit after them. Null counts as the empty string.
BSTR SysAllocStringLen(const OLECHAR* source, UINT length);
BSTR SysAllocString(const OLECHAR* source);
// Replaces *bstr by a string of length units copied from source (uninitialised when null);
// FALSE when no memory could be had (*bstr is then unchanged).
INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* source, UINT length);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);

// ---- OEM and ANSI --------------------------------------------------------------------------
// Both code pages are UTF-8 here, so the conversions copy the bytes unchanged (source and
// target may be the same buffer). Null arguments give FALSE and ERROR_INVALID_PARAMETER.
BOOL OemToCharBuffA(LPCSTR source, LPSTR target, DWORD length);
BOOL CharToOemBuffA(LPCSTR source, LPSTR target, DWORD length);
BOOL OemToCharA(LPCSTR source, LPSTR target);
BOOL CharToOemA(LPCSTR source, LPSTR target);

// ---- environment ---------------------------------------------------------------------------
// The value's length without the terminator when it fits into size bytes; else the size needed
// including the terminator (nothing written); 0 and ERROR_ENVVAR_NOT_FOUND when it is not set.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);

// ---- local memory --------------------------------------------------------------------------
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success.
HLOCAL LocalFree(HLOCAL block);

// ---- message formatting --------------------------------------------------------------------
constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// FORMAT_MESSAGE_FROM_STRING formats the given text; FORMAT_MESSAGE_FROM_SYSTEM the text of an
// error code the stand-ins set (platform::system_message; ERROR_MR_MID_NOT_FOUND for others);
// modules carry no message tables (ERROR_NOT_SUPPORTED). Inserts: %1 to %99, each optionally followed by !printf
// spec! (default !s!; no floating point, no '*'), %0 (end without more text), %n (line
// break "\r\n"), %% %. %! and "% " (the character itself). With ALLOCATE_BUFFER, buffer is a
// char** receiving a LocalAlloc block of at least size bytes. arguments is a va_list* or, with
// ARGUMENT_ARRAY, an array of pointer-sized values. Returns the characters stored without the
// terminator, 0 on failure (ERROR_INVALID_PARAMETER for a bad insert,
// ERROR_INSUFFICIENT_BUFFER when the caller's buffer is too small).
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id, LPSTR buffer, DWORD size,
                     std::va_list* arguments);
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

namespace platform {
// The text of an error code as FORMAT_MESSAGE_FROM_SYSTEM gives it (a sentence ending in "\r\n"),
// or null for a code no stand-in sets.
const char* system_message(DWORD code);
// The same as a part of a sentence, for messages that name why something failed: "the file does
// not exist (error 2)"; "error N" for a code without a text.
std::string error_text(DWORD code);

// A UTF-16 text as UTF-8; unpaired surrogates become U+FFFD. A null text gives an empty one.
std::string utf8_of_utf16(const char16_t* text, std::size_t length);
std::string utf8_of_utf16(const char16_t* text);

// vsnprintf under the "C" locale for the calling thread, whatever the process locale is.
int vsnprintf_c_locale(char* out, std::size_t capacity, const char* format, std::va_list arguments);
int snprintf_c_locale(char* out, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
}  // namespace platform
