// Tokens over the process's effective uid (/proc/<pid>/status for other processes), accounts
// over the password and group databases.
#include "platform/kernel/kernel_security.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel_items.h"
#include "platform/kernel/kernel_process.h"

namespace {

// The authority and the first sub-authority that write_sid puts before the uid; sid_length below
// must match what it writes.
constexpr BYTE unix_authority[6] = {0, 0, 0, 0, 0, 22};
constexpr DWORD unix_user_kind = 1;
constexpr const char* unix_domain = "Unix User";
// Eight bytes of revision, count and six authority bytes, then two 4-byte sub-authorities: 16
// bytes in all.
constexpr DWORD sid_length = 8 + 2 * sizeof(DWORD);

// Holds the uid read when the token was opened, so a later change of the process's user does not
// show in it.
class token_item : public platform::kernel_item {
 public:
  explicit token_item(uid_t user) : uid(user) {}
  uid_t uid;
};

BOOL security_fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The effective uid of a process from its status file; false when it cannot be read.
bool effective_uid_of(DWORD pid, uid_t& uid) {
  // A file that cannot be opened ends the loop at once, so a process that is gone gives false.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    unsigned long real = 0, effective = 0;
    // The first number is the real uid and the second the effective one: "Uid: 1000 0 0 0" yields
    // 0.
    if (std::sscanf(line.c_str() + 4, "%lu %lu", &real, &effective) != 2) return false;
    uid = static_cast<uid_t>(effective);
    return true;
  }
  return false;
}

// Writes exactly sid_length bytes, which the caller must have checked for. Uid 1000 becomes
// S-1-22-1-1000. Copying bytes means the target needs no particular alignment.
void write_sid(void* out, uid_t uid) {
  SID head{};
  head.Revision = 1;
  head.SubAuthorityCount = 2;
  std::memcpy(head.IdentifierAuthority.Value, unix_authority, sizeof unix_authority);
  const DWORD sub[2] = {unix_user_kind, static_cast<DWORD>(uid)};
  // Only the fixed head is taken from the struct; both sub-authorities follow from their own
  // array.
  std::memcpy(out, &head, offsetof(SID, SubAuthority));
  std::memcpy(static_cast<char*>(out) + offsetof(SID, SubAuthority), sub, sizeof sub);
}

bool in_admin_group(uid_t uid) {
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // When 64 entries are too few, the call fails and leaves the needed number in count, which sizes
  // the second try.
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  // Drops the unused entries, whose zeros would otherwise count as membership of group 0.
  groups.resize(static_cast<std::size_t>(count));
  for (const char* name : {"sudo", "wheel"}) {
    std::vector<char> group_scratch(16384);
    group entry_group{};
    group* group_found = nullptr;
    // A system may have only one of the two groups, so a missing one just moves on to the next
    // name.
    if (::getgrnam_r(name, &entry_group, group_scratch.data(), group_scratch.size(), &group_found) != 0 ||
        group_found == nullptr)
      continue;
    for (const gid_t g : groups)
      if (g == group_found->gr_gid) return true;
  }
  return false;
}

}  // namespace

// The requested access is ignored. The output is cleared first, so a failed call leaves a null
// token.
BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
  if (token == nullptr) return security_fail(ERROR_INVALID_PARAMETER);
  *token = nullptr;
  uid_t uid = ::geteuid();
  if (process != GetCurrentProcess()) {
    const DWORD pid = GetProcessId(process);
    if (pid == 0) return security_fail(ERROR_INVALID_HANDLE);
    uid_t other = 0;
    if (!effective_uid_of(pid, other)) return security_fail(ERROR_ACCESS_DENIED);
    // Root may open a token for any process, other users only for processes with their own
    // effective uid.
    if (other != uid && uid != 0) return security_fail(ERROR_ACCESS_DENIED);
    uid = other;
  }
  HANDLE handle = platform::publish_item(std::make_unique<token_item>(uid));
  if (handle == nullptr) return FALSE;
  *token = handle;
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class, LPVOID information, DWORD length,
                         DWORD* returned) {
  const auto item = platform::find_item_of<token_item>(token);
  if (item == nullptr) return security_fail(ERROR_INVALID_HANDLE);
  if (returned == nullptr) return security_fail(ERROR_INVALID_PARAMETER);
  DWORD size = 0;
  switch (information_class) {
    case TokenUser: size = sizeof(TOKEN_USER) + sid_length; break;
    case TokenElevationType:
    case TokenElevation: size = sizeof(DWORD); break;
    default: return security_fail(ERROR_NOT_SUPPORTED);
  }
  *returned = size;
  // The needed size is already stored by now, so a first call with a null buffer measures and a
  // second one fills.
  if (information == nullptr || length < size) return security_fail(ERROR_INSUFFICIENT_BUFFER);
  if (information_class == TokenUser) {
    auto* user = static_cast<TOKEN_USER*>(information);
    // The SID sits right behind the structure in the caller's buffer, and User.Sid points at it:
    // it lasts as long as that buffer and must not be freed by itself.
    void* sid = static_cast<char*>(information) + sizeof(TOKEN_USER);
    write_sid(sid, item->uid);
    user->User.Sid = sid;
    user->User.Attributes = 0;
  } else if (information_class == TokenElevation) {
    const TOKEN_ELEVATION elevation{item->uid == 0 ? 1u : 0u};
    std::memcpy(information, &elevation, sizeof elevation);
  } else {
    // Uid 0 is full, a member of an admin group limited, anyone else default. Groups are looked up
    // at each query, not when the token is opened.
    const DWORD type = item->uid == 0            ? TokenElevationTypeFull
                       : in_admin_group(item->uid) ? TokenElevationTypeLimited
                                                   : TokenElevationTypeDefault;
    std::memcpy(information, &type, sizeof type);
  }
  return TRUE;
}

BOOL LookupAccountNameA(LPCSTR system_name, LPCSTR account_name, PSID sid, DWORD* sid_size, LPSTR domain_name,
                        DWORD* domain_size, SID_NAME_USE* use) {
  if (account_name == nullptr || sid_size == nullptr || domain_size == nullptr) {
    return security_fail(ERROR_INVALID_PARAMETER);
  }
  // A null or empty system name means this machine; otherwise it must equal the host name exactly,
  // including case.
  if (system_name != nullptr && *system_name != '\0') {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || std::strcmp(host, system_name) != 0) {
      return security_fail(ERROR_NOT_SUPPORTED);
    }
  }
  std::string name = account_name;
  const std::size_t slash = name.find('\\');
  // "Unix User\alice" is looked up as "alice"; another domain before the backslash maps to
  // nothing.
  if (slash != std::string::npos) {
    if (name.compare(0, slash, unix_domain) != 0) return security_fail(ERROR_NONE_MAPPED);
    name = name.substr(slash + 1);
  }
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (name.empty() || ::getpwnam_r(name.c_str(), &entry, scratch.data(), scratch.size(), &found) != 0 ||
      found == nullptr) {
    return security_fail(ERROR_NONE_MAPPED);
  }
  const DWORD domain_needed = static_cast<DWORD>(std::strlen(unix_domain) + 1);
  // Either buffer being absent or short reports both sizes, 16 and 10, so one measuring call is
  // enough. An unknown account has already failed above, with the sizes untouched.
  if (sid == nullptr || *sid_size < sid_length || domain_name == nullptr || *domain_size < domain_needed) {
    *sid_size = sid_length;
    *domain_size = domain_needed;
    return security_fail(ERROR_INSUFFICIENT_BUFFER);
  }
  write_sid(sid, found->pw_uid);
  *sid_size = sid_length;
  // The copy includes the terminator, but the length handed back on success leaves it out: 9
  // instead of the 10 asked for.
  std::memcpy(domain_name, unix_domain, domain_needed);
  *domain_size = domain_needed - 1;
  if (use != nullptr) *use = SidTypeUser;
  return TRUE;
}

// Computed from the SID's own count, so it also fits SIDs with other than two sub-authorities; two
// give 8 + 2 * 4 = 16.
DWORD GetLengthSid(PSID sid) {
  if (!IsValidSid(sid)) return 0;
  SID head{};
  std::memcpy(&head, sid, offsetof(SID, SubAuthority));
  return static_cast<DWORD>(offsetof(SID, SubAuthority) + head.SubAuthorityCount * sizeof(DWORD));
}

BOOL IsValidSid(PSID sid) {
  if (sid == nullptr) return FALSE;
  SID head{};
  std::memcpy(&head, sid, offsetof(SID, SubAuthority));
  // Fifteen is the most sub-authorities a SID may have.
  return head.Revision == 1 && head.SubAuthorityCount <= 15 ? TRUE : FALSE;
}

namespace platform {

bool user_name_of(std::uint32_t uid, std::string& name) {
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown uid returns 0 with a null result, hence both checks; name is then left as it was.
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr)
    return false;
  // The entry's strings live in scratch, so the name has to be copied out before returning.
  name = found->pw_name;
  return true;
}

}  // namespace platform
