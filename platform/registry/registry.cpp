// The registry's file store: folders for keys, one ".values" file per key, rewritten atomically.
#include "platform/registry/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"
#include "platform/kernel/private_folders.h"

// Stores a registry tree on disk, with a directory for each key and one text file for its values.
// A handle is a heap object holding its directory's path, or one of the predefined constants.
// Under g_lock, the calls turn the handle into a folder with folder_of, read the whole value file,
// change the list in memory and write it all back. Values are not cached between calls; the shared
// state in memory is the set of open handles. Handles from the open and create calls stay valid
// until RegCloseKey.
struct registry_key_tag {
  std::string folder;
};

namespace {

constexpr LONG kSuccess = 0;
constexpr LONG kUnsupportedType = 1630;  // ERROR_UNSUPPORTED_TYPE

// Guards g_open and keeps each read, change and rewrite of a value file together within the
// process. It is not recursive, so the helpers that run under it, such as folder_of and resolve,
// do not take it.
std::mutex g_lock;
// Handles given out by open_key and not yet closed. folder_of checks membership here before it
// reads through the pointer.
std::set<const registry_key_tag*> g_open;

struct value {
  // Unescaped, in the spelling first written; the empty name is the key's default value.
  std::string name;
  DWORD type = REG_NONE;
  std::string bytes;  // strings: UTF-8 without terminator (MULTI_SZ: NUL-separated)
};

bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Gives an empty string when neither variable holds an absolute path, which callers treat as
// having no store. With HOME=/home/u and no XDG_CONFIG_HOME the result is
// /home/u/.config/zelq/registry.
std::string store_root() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::string();
    base = std::string(home) + "/.config";
  }
  return base + "/zelq/registry";
}

// Empty either for a handle that is not predefined or when the folder cannot be provided. It makes
// the folder as a side effect, so a predefined key exists from its first use.
std::string root_folder(HKEY key) {
  const char* name = nullptr;
  // Predefined handles are integers cast to pointers: they may be compared but must not be
  // dereferenced.
  if (key == HKEY_CLASSES_ROOT) name = "HKEY_CLASSES_ROOT";
  else if (key == HKEY_CURRENT_USER) name = "HKEY_CURRENT_USER";
  else if (key == HKEY_LOCAL_MACHINE) name = "HKEY_LOCAL_MACHINE";
  else if (key == HKEY_USERS) name = "HKEY_USERS";
  if (name == nullptr) return std::string();
  const std::string root = store_root();
  if (root.empty()) return std::string();
  const std::string folder = root + "/" + name;
  return platform::make_private_folders(folder) ? folder : std::string();
}

// The folder of an open or predefined key; empty for a bad handle (or a deleted key).
std::string folder_of(HKEY key) {
  if (key == nullptr) return std::string();
  const std::string root = root_folder(key);
  if (!root.empty()) return root;
  // Must come before key->folder is read. A predefined key whose folder could not be made also
  // ends here, since it is not in the set.
  if (g_open.count(key) == 0) return std::string();
  struct stat st{};
  // Another handle or process may have removed the directory since this one was opened.
  return stat(key->folder.c_str(), &st) == 0 ? key->folder : std::string();
}

// Control bytes are escaped so that tab and newline can separate fields and lines in the value
// file. For folders, '/' and a leading '.' are escaped too, so a key name stays a single path
// component and cannot collide with ".values": ".a/b" becomes "%2Ea%2Fb".
std::string escape(const std::string& text, bool for_folder) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool special = c == '%' || c < 0x20 || c == 0x7F || (for_folder ? (c == '/' || (i == 0 && c == '.')) : false);
    if (special) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two hex digits after the '%'; otherwise the '%' is kept as it stands. "%41" has size
    // 3, so at i = 0 the test 2 < 3 just holds.
    if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool equal_ci(const std::string& a, const std::string& b) {
  // The size test comes first because this form of std::equal reads as many bytes from b as a has.
  // The casts matter because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns unescaped names; a folder that cannot be opened counts as having no subkeys.
std::vector<std::string> subkeys_of(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      // Skips "." and ".." as well as the value file and its temporary. No key is lost, as escape
      // never leaves a leading dot in a folder name.
      if (entry->d_name[0] == '.') continue;
      const std::string path = folder + "/" + entry->d_name;
      struct stat st{};
      if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(unescape(entry->d_name));
    }
    closedir(dir);
  }
  // readdir has no defined order, so sorting is what gives RegEnumKeyA stable indexes.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  });
  return names;
}

// Walks the subkey's components from the folder; creates what is missing when asked.
LONG resolve(const std::string& start, const char* subkey, bool create, std::string& folder) {
  folder = start;
  if (subkey == nullptr) return kSuccess;
  const std::string path = subkey;
  std::size_t begin = 0;
  // After the last component begin is size + 1, which ends the loop. For "a\b" it goes 0, 2, 4.
  while (begin <= path.size()) {
    std::size_t end = path.find('\\', begin);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(begin, end - begin);
    begin = end + 1;
    // Leading, doubled and trailing backslashes are ignored. An empty path thus leaves folder
    // equal to start, which RegDeleteKeyA relies on.
    if (part.empty()) continue;
    std::string found;
    // Looks for an existing spelling first, so "SOFTWARE" finds a folder made as "Software" even
    // where the file system tells case apart.
    for (const std::string& name : subkeys_of(folder))
      if (equal_ci(name, part)) found = name;
    if (found.empty()) {
      if (!create) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
      found = part;
      // EEXIST is accepted because another process may have made the folder after the listing.
      // Levels already created stay if a later one fails.
      if (mkdir((folder + "/" + escape(found, true)).c_str(), 0700) != 0 && errno != EEXIST)
        return static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    folder += "/" + escape(found, true);
  }
  return kSuccess;
}

// Each line holds the escaped name, the decimal type and the payload, separated by tabs. A file
// that cannot be opened gives an empty list, the same as a key without values. File order is kept,
// and RegEnumValueA indexes by it.
std::vector<value> read_values(const std::string& folder) {
  std::vector<value> values;
  std::FILE* f = std::fopen((folder + "/.values").c_str(), "rb");
  if (f == nullptr) return values;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
    // A line with fewer than two tabs is not a value and is skipped.
    if (tab2 == std::string::npos) continue;
    value v;
    v.name = unescape(line.substr(0, tab1));
    v.type = static_cast<DWORD>(std::strtoul(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str(), nullptr, 10));
    const std::string payload = line.substr(tab2 + 1);
    if (is_string_type(v.type)) {
      v.bytes = unescape(payload);
    } else if (v.type == REG_DWORD || v.type == REG_QWORD) {
      const unsigned long long number = std::strtoull(payload.c_str(), nullptr, 10);
      // Takes the leading bytes of the number, which are its low half on a little-endian machine:
      // 258 as REG_DWORD becomes 02 01 00 00.
      v.bytes.assign(reinterpret_cast<const char*>(&number), v.type == REG_DWORD ? 4 : 8);
    } else {
      // Two hex digits make a byte; a lone last digit is ignored.
      for (std::size_t i = 0; i + 1 < payload.size(); i += 2)
        v.bytes += static_cast<char>(std::strtol(payload.substr(i, 2).c_str(), nullptr, 16));
    }
    values.push_back(std::move(v));
  }
  return values;
}

// Replaces the complete list: the text goes to a temporary file that is then renamed over the old
// one, so a reader sees either the old or the new values. On failure the old file stays in place.
// The caller must hold g_lock, because the temporary's name differs only by process.
LONG write_values(const std::string& folder, const std::vector<value>& values) {
  std::string text;
  for (const value& v : values) {
    text += escape(v.name, false) + "\t" + std::to_string(v.type) + "\t";
    if (is_string_type(v.type)) {
      text += escape(v.bytes, false);
    } else if ((v.type == REG_DWORD && v.bytes.size() == 4) || (v.type == REG_QWORD && v.bytes.size() == 8)) {
      // Starts at zero so that copying four bytes leaves the upper half clear.
      unsigned long long number = 0;
      std::memcpy(&number, v.bytes.data(), v.bytes.size());
      text += std::to_string(number);
    } else {
      for (unsigned char c : v.bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", c);
        text += hex;
      }
    }
    text += "\n";
  }
  const std::string target = folder + "/.values";
  // Kept in the same folder because rename cannot cross file systems.
  const std::string temporary = folder + "/.values.tmp" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  bool ok = true;
  // write may take only part of the text, so the loop goes on from the bytes already done.
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename makes it visible. The call stands left of "&& ok" so
  // that it runs even after a failed write; the same order in the next line makes sure the
  // descriptor is closed.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return static_cast<LONG>(ERROR_ACCESS_DENIED);
  }
  return kSuccess;
}

// The pointer goes into the caller's vector and is valid only until that vector grows or shrinks.
value* find_value(std::vector<value>& values, const std::string& name) {
  for (value& v : values)
    if (equal_ci(v.name, name)) return &v;
  return nullptr;
}

// Each success makes a new handle, even for a key that is already open, and the caller must close
// each one. On failure *result is left alone.
LONG open_key(HKEY key, LPCSTR subkey, bool create, PHKEY result) {
  if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  std::lock_guard hold(g_lock);
  const std::string start = folder_of(key);
  if (start.empty()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  std::string folder;
  const LONG r = resolve(start, subkey, create, folder);
  if (r != kSuccess) return r;
  auto* made = new registry_key_tag{folder};
  g_open.insert(made);
  *result = made;
  return kSuccess;
}

std::string narrow_name(LPCWSTR name) { return name != nullptr ? platform::utf8_of_utf16(name) : std::string(); }

// An existing value is changed in place and keeps its spelling and its position in the
// enumeration; a new one goes to the end. Takes g_lock itself, so callers must not hold it.
LONG set_value(HKEY key, const std::string& name, DWORD type, std::string bytes) {
  std::lock_guard hold(g_lock);
  const std::string folder = folder_of(key);
  if (folder.empty()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  std::vector<value> values = read_values(folder);
  if (value* existing = find_value(values, name)) {
    existing->type = type;
    existing->bytes = std::move(bytes);
  } else {
    values.push_back(value{name, type, std::move(bytes)});
  }
  return write_values(folder, values);
}

// Hands out a copy of the value in the caller's form.
LONG query_value(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size, bool wide) {
  std::string bytes;
  DWORD found_type = REG_NONE;
  {
    // Held only while the value is read; the conversion below works on a private copy.
    std::lock_guard hold(g_lock);
    const std::string folder = folder_of(key);
    if (folder.empty()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    std::vector<value> values = read_values(folder);
    const value* v = find_value(values, name);
    if (v == nullptr) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    found_type = v->type;
    bytes = v->bytes;
  }
  std::string out;
  if (is_string_type(found_type)) {
    std::string text = bytes;
    // Terminators are not stored, so they are added here: one for a string, two for a list. "ab"
    // as REG_SZ takes 3 bytes in the narrow form, and a REG_MULTI_SZ of a and b takes 5.
    text += '\0';
    if (found_type == REG_MULTI_SZ) text += '\0';
    if (wide) {
      const std::u16string units = platform::utf16_of_utf8(text);
      out.assign(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    } else {
      out = text;
    }
  } else {
    out = bytes;
  }
  if (type != nullptr) *type = found_type;
  const DWORD needed = static_cast<DWORD>(out.size());
  // Without a buffer the call only reports the type and the size needed, and succeeds.
  if (data != nullptr) {
    if (size == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    // The type has already been given out at this point, but nothing is copied into the buffer.
    if (*size < needed) {
      *size = needed;
      return static_cast<LONG>(ERROR_MORE_DATA);
    }
    std::memcpy(data, out.data(), needed);
  }
  if (size != nullptr) *size = needed;
  return kSuccess;
}

}  // namespace

LONG RegCreateKeyA(HKEY key, LPCSTR subkey, PHKEY result) { return open_key(key, subkey, true, result); }
LONG RegOpenKeyA(HKEY key, LPCSTR subkey, PHKEY result) { return open_key(key, subkey, false, result); }
// The options and access rights are ignored, so a handle opened for reading can also write.
LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD, REGSAM, PHKEY result) { return open_key(key, subkey, false, result); }

LONG RegCloseKey(HKEY key) {
  // Predefined keys own no object, so closing them does nothing and succeeds.
  if (!root_folder(key).empty()) return kSuccess;
  std::lock_guard hold(g_lock);
  // Erasing first makes sure only a registered handle reaches delete; closing one twice in a row
  // gives an error instead.
  if (g_open.erase(key) == 0) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  delete key;
  return kSuccess;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subkey) {
  std::lock_guard hold(g_lock);
  const std::string start = folder_of(key);
  if (start.empty()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  std::string folder;
  if (const LONG r = resolve(start, subkey, false, folder); r != kSuccess) return r;
  // An empty subkey means the key itself, which is refused for predefined keys. For an opened key
  // it deletes that key's folder, and the handle must still be closed.
  if (!root_folder(key).empty() && folder == start) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  // Checked before the value file goes, so a refused delete loses no values.
  if (!subkeys_of(folder).empty()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  // rmdir needs an empty directory. The result is ignored because a key without values may have no
  // file.
  unlink((folder + "/.values").c_str());
  return rmdir(folder.c_str()) == 0 ? kSuccess : static_cast<LONG>(ERROR_ACCESS_DENIED);
}

LONG RegDeleteValueA(HKEY key, LPCSTR value_name) {
  std::lock_guard hold(g_lock);
  const std::string folder = folder_of(key);
  if (folder.empty()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  std::vector<value> values = read_values(folder);
  const std::string name = value_name != nullptr ? value_name : "";
  const auto it = std::find_if(values.begin(), values.end(), [&](const value& v) { return equal_ci(v.name, name); });
  if (it == values.end()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  values.erase(it);
  return write_values(folder, values);
}

LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (data == nullptr && size != 0) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  std::string bytes(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  // query_value adds the terminators back, so trailing ones are dropped. A list "a\0b\0\0" is kept
  // as "a\0b", with the inner separator intact.
  if (is_string_type(type)) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  }
  return set_value(key, value_name != nullptr ? value_name : "", type, std::move(bytes));
}

LONG RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (data == nullptr && size != 0) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  std::string bytes;
  if (is_string_type(type)) {
    // The size is in bytes and an odd last byte is dropped: 7 bytes give 3 units. The copy also
    // avoids reading data as char16_t at an unaligned address.
    std::u16string units(size / 2, u'\0');
    if (data != nullptr) std::memcpy(units.data(), data, units.size() * 2);
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    bytes = platform::utf8_of_utf16(units.c_str(), units.size());
  } else {
    bytes.assign(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  }
  return set_value(key, narrow_name(value_name), type, std::move(bytes));
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  return query_value(key, value_name != nullptr ? value_name : "", type, data, size, false);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  return query_value(key, narrow_name(value_name), type, data, size, true);
}

LONG RegGetValueW(HKEY key, LPCWSTR subkey, LPCWSTR value_name, DWORD flags, DWORD* type, void* data, DWORD* size) {
  // Staying equal to key means no handle was opened here, and so none is closed at the end.
  HKEY opened = key;
  if (subkey != nullptr && subkey[0] != 0) {
    if (const LONG r = RegOpenKeyA(key, narrow_name(subkey).c_str(), &opened); r != kSuccess) return r;
  }
  DWORD found = REG_NONE;
  LONG r = query_value(opened, narrow_name(value_name), &found, nullptr, nullptr, true);
  // Only REG_SZ and REG_DWORD have a flag of their own here; other types pass only with the full
  // RRF_RT_ANY mask.
  const bool allowed = (flags & RRF_RT_ANY) == RRF_RT_ANY || (found == REG_SZ && (flags & RRF_RT_REG_SZ) != 0) ||
                       (found == REG_DWORD && (flags & RRF_RT_REG_DWORD) != 0);
  if (r == kSuccess && !allowed) r = kUnsupportedType;
  if (r == kSuccess) r = query_value(opened, narrow_name(value_name), type, static_cast<BYTE*>(data), size, true);
  // Also reached after a failed query, so the temporary handle does not stay in g_open.
  if (opened != key) RegCloseKey(opened);
  return r;
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* name_size, DWORD*, DWORD* type, BYTE* data,
                   DWORD* data_size) {
  std::string found;
  {
    std::lock_guard hold(g_lock);
    const std::string folder = folder_of(key);
    if (folder.empty()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    const std::vector<value> values = read_values(folder);
    // Callers count up from 0 until this result. Deleting a value moves the later ones down by
    // one.
    if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
    found = values[index].name;
  }
  if (name == nullptr || name_size == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  // Equal is too small as well, because the terminator needs room: "abc" with a size of 3 fails
  // and asks for 4.
  if (*name_size <= found.size()) {
    *name_size = static_cast<DWORD>(found.size() + 1);
    return static_cast<LONG>(ERROR_MORE_DATA);
  }
  std::memcpy(name, found.c_str(), found.size() + 1);
  *name_size = static_cast<DWORD>(found.size());
  // Runs after the lock is released, since query_value takes it again. The name is already filled
  // in if this reports an error.
  if (type != nullptr || data != nullptr || data_size != nullptr)
    return query_value(key, found, type, data, data_size, false);
  return kSuccess;
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size) {
  std::vector<std::string> names;
  {
    std::lock_guard hold(g_lock);
    const std::string folder = folder_of(key);
    if (folder.empty()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    names = subkeys_of(folder);
  }
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  // A null buffer gets the same answer as a short one; "abc" needs a size of at least 4.
  if (name == nullptr || name_size <= names[index].size()) return static_cast<LONG>(ERROR_MORE_DATA);
  std::memcpy(name, names[index].c_str(), names[index].size() + 1);
  return kSuccess;
}
