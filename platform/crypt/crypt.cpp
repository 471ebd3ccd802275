// CryptoAPI's random source over the kernel stand-in's random bytes.
#include "platform/crypt/crypt.h"

namespace {

// The one provider there is: a handle that only has to be non-zero.
constexpr HCRYPTPROV random_provider = 0x5eed;

}  // namespace

BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR, LPCSTR, DWORD, DWORD flags) {
  if (provider == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) != 0) {
    // Key containers (new, delete, machine keyset) are not kept here.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  *provider = random_provider;
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD) {
  if (provider != random_provider) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer) {
  if (provider != random_provider || (buffer == nullptr && length != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Key material: never the repeatable test source.
  if (!platform::secret_random_bytes(buffer, length)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}
