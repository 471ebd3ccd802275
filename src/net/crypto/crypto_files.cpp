// The crypto service's random source, its per-installation key file and its enciphered files.
#include "net/crypto/crypto_files.h"

#include <string>

#include "filesystem/dir_locations.h"
#include "net/crypto/crypto.h"
#include "object_model/memory/memory.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/private_folders.h"
#include "streams/file_helpers.h"
#include "text/unicode/base64.h"
#include "values/var.h"

namespace crypto {

namespace {

constexpr std::size_t key_length = 256;
constexpr std::size_t random_block = 16;

bool write_all(HANDLE h, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD wrote = 0;
    if (WriteFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &wrote, nullptr) == FALSE ||
        wrote == 0)
      return false;
    done += wrote;
  }
  return true;
}

bool is_key_text(const std::string& key) {
  if (key.size() != key_length) return false;
  for (const char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

}  // namespace

bool read_whole_file(const std::string& path, std::string& out) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string data;
  char buffer[4096];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) data.append(buffer, got);
  CloseHandle(h);
  if (ok) out.swap(data);
  return ok;
}

int refuse_pem_password(char*, int, int, void*) { return 0; }

bool crypto::random_fill(void* buffer, std::size_t size) {
  if (buffer == nullptr) return size == 0;
  return platform::random_bytes(buffer, size);
}

int crypto::random_bytes(::memory& out) {
  unsigned char bytes[random_block];
  if (!random_fill(bytes, sizeof bytes)) {
    out.assign(nullptr, 0);
    return 0;
  }
  out.assign(bytes, sizeof bytes);
  return static_cast<int>(sizeof bytes);
}

string crypto::random_text() {
  ::memory bytes;
  if (random_bytes(bytes) == 0) return string();
  return str::base64().encode(bytes);
}

string crypto::key_file_path() { return (dir::roaming_app_data() / "user/databin.bin").str(); }

string crypto::get_key() {
  const std::string path = key_file_path().c_str();
  if (path.empty()) return string();
  std::string existing;
  if (read_whole_file(path, existing) && is_key_text(existing)) return string(existing.c_str());
  static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key;
  while (key.size() < key_length) {
    unsigned char bytes[64];
    if (!random_fill(bytes, sizeof bytes)) return string();
    // 248 is the largest multiple of 62 below 256: no letter is likelier than another.
    for (const unsigned char b : bytes)
      if (b < 248 && key.size() < key_length) key += alphabet[b % 62];
  }
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && !platform::make_private_folders(path.substr(0, slash))) return string();
  if (!existing.empty() || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // A file that holds no key is not ours to keep: it is replaced only by a fresh one.
    DeleteFileA(path.c_str());
  }
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Another process made it first: its key is the one.
    if (GetLastError() == ERROR_FILE_EXISTS && read_whole_file(path, existing) && is_key_text(existing))
      return string(existing.c_str());
    return string();
  }
  // The key opens every enciphered file of the user: nobody else may read it, whatever the folder's
  // mode or the umask.
  const bool written = platform::make_file_private(h) && write_all(h, key);
  CloseHandle(h);
  if (!written) {
    DeleteFileA(path.c_str());
    return string();
  }
  return string(key.c_str());
}

bool crypto::file_set(const var& p, const string& text, const string& salt, quelm::application*) {
  ::memory enciphered;
  if (!encrypt(enciphered, text, salt)) return false;
  // Through the whole-file save: a temporary of this writer's own, renamed over the target.
  return ::file::write_file_contents(p.get_string(), enciphered.get_data(), static_cast<int64>(enciphered.get_size()));
}

bool crypto::file_get(const var& p, string& text, const string& salt, quelm::application*) {
  std::string block;
  if (!read_whole_file(p.get_string().c_str(), block)) return false;
  const ::memory enciphered(block.data(), static_cast<uint32>(block.size()));
  string plain;
  if (!decrypt(plain, enciphered, salt)) return false;
  text = plain;
  return true;
}

}  // namespace crypto
