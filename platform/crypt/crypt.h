// CryptoAPI's random source: a provider handle and the random bytes drawn through it.
#pragma once

#include "platform/kernel/kernel.h"

using HCRYPTPROV = ULONG_PTR;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;
constexpr DWORD CRYPT_SILENT = 0x00000040;

// Any provider type and container answer one handle over the system random source; flags other
// than CRYPT_VERIFYCONTEXT and CRYPT_SILENT (key containers) fail with ERROR_NOT_SUPPORTED.
BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR provider_name, DWORD type, DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
// Fills the buffer from getrandom(2); FALSE with ERROR_INVALID_PARAMETER for a null handle or
// buffer, and with the random source's failure when it gives nothing.
BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer);
