// Process tokens, security identifiers and account names under their Windows names. A token is a
// process's effective user; a user's SID is the Unix-user form S-1-22-1-<uid>, its domain
// "Unix User". Elevation is running as root: a full token for euid 0, else a limited one for a
// member of the administrators' group ("sudo" or "wheel", who may elevate through pkexec), else a
// default one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/kernel.h"

constexpr DWORD TOKEN_DUPLICATE = 0x0002u;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004u;
constexpr DWORD TOKEN_QUERY = 0x0008u;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020u;
constexpr DWORD TOKEN_READ = 0x00020008u;

enum TOKEN_INFORMATION_CLASS : int { TokenUser = 1, TokenElevationType = 18, TokenElevation = 20 };
enum TOKEN_ELEVATION_TYPE : int {
  TokenElevationTypeDefault = 1,
  TokenElevationTypeFull = 2,
  TokenElevationTypeLimited = 3,
};
struct TOKEN_ELEVATION {
  DWORD TokenIsElevated;
};

using PSID = void*;
struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
// A SID with its sub-authorities following the first.
struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
};
struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
// Followed in the same buffer by the SID it points to.
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};
enum SID_NAME_USE : int { SidTypeUser = 1, SidTypeGroup = 2, SidTypeDomain = 3 };

// The calling process (GetCurrentProcess) or a process opened by id, when it runs as our effective
// user (or we are root); ERROR_ACCESS_DENIED otherwise.
BOOL OpenProcessToken(HANDLE process, DWORD desired_access, HANDLE* token);
// TokenUser, TokenElevationType and TokenElevation; other classes ERROR_NOT_SUPPORTED. A buffer
// that is too small gives ERROR_INSUFFICIENT_BUFFER with the size needed in `returned`.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, LPVOID information, DWORD length,
                         DWORD* returned);
// A local account from the password database ("name" or "Unix User\name"); the domain is
// "Unix User". Remote systems (any name but this host's) have no counterpart: ERROR_NOT_SUPPORTED.
// ERROR_NONE_MAPPED for an unknown account; ERROR_INSUFFICIENT_BUFFER with both sizes set when a
// buffer is too small.
BOOL LookupAccountNameA(LPCSTR system_name, LPCSTR account_name, PSID sid, DWORD* sid_size, LPSTR domain_name,
                        DWORD* domain_size, SID_NAME_USE* use);
DWORD GetLengthSid(PSID sid);
BOOL IsValidSid(PSID sid);

namespace platform {
// The account name of a user id (the password database); false when it has none.
bool user_name_of(std::uint32_t uid, std::string& name);
}  // namespace platform
