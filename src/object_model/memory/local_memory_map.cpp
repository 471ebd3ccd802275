// File-backed memory map over the kernel's file and mapping calls.
#include "object_model/memory/local_memory_map.h"

#include "object_model/exception/exception.h"
#include "platform/kernel/kernel.h"

#include <cstdio>
#include <vector>

// Maps a file into memory in three dependent steps: a file handle, a mapping over it, and a view
// of that mapping. The path, flags and size are stored first, so open() can run again with no
// arguments. If any step fails, close() undoes the earlier ones, so the object ends up either
// fully open or holding nothing, and a non-null view alone means open.
local_memory_map::local_memory_map() : m_file(INVALID_HANDLE_VALUE) { reset(); }

local_memory_map::local_memory_map(const char* path, bool read, bool write, bool create, int size)
    : m_file(INVALID_HANDLE_VALUE) {
  reset();
  if (!open(path, read, write, create, size)) {
    const char* format = "failed to open local_memory_map : \"%s\" bRead %d bWrite %d bCreate %d size %lld ";
    const char* shown = m_path.c_str();
    // The first pass writes nothing and only measures the text, so a path of any length fits; the
    // extra byte in the vector is for the closing NUL.
    const int length = std::snprintf(nullptr, 0, format, shown, read ? 1 : 0, write ? 1 : 0, create ? 1 : 0,
                                     static_cast<long long>(size));
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), format, shown, read ? 1 : 0, write ? 1 : 0, create ? 1 : 0,
                  static_cast<long long>(size));
    throw simple_exception(get_thread_app(), text.data());
  }
}

local_memory_map::~local_memory_map() {
  // A failed open() has already closed its handles, so without a view there is nothing left to
  // release.
  if (m_view != nullptr) close();
}

void local_memory_map::store(const char* path, bool read, bool write, bool create, int size) {
  m_path = path != nullptr ? path : "";
  m_read = read;
  m_write = write;
  m_create = create;
  m_size = size;
}

bool local_memory_map::open(const char* path, bool read, bool write, bool create, int size) {
  store(path, read, write, create, size);
  return open();
}

bool local_memory_map::open() {
  close();
  if (m_path.is_empty() || (!m_read && !m_write)) return false;
  const DWORD access = m_write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
  m_file = CreateFileA(m_path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       m_create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER current{};
  if (!GetFileSizeEx(m_file, &current)) {
    close();
    return false;
  }
  // A read-only map cannot grow the file, so it needs the bytes to be there.
  if (!m_write && m_size > 0 && current.QuadPart < m_size) {
    close();
    return false;
  }
  const auto wanted = static_cast<DWORD>(m_size > 0 ? m_size : 0);
  // The mapping grows a smaller file to the size and never shrinks a larger one.
  const DWORD mapping_size = current.QuadPart >= static_cast<LONGLONG>(wanted) ? 0 : wanted;
  // With a size of 4096, a 100-byte file gets a mapping of 4096 and grows, while an 8192-byte file
  // gets 0, which means its present length, and the view covers its first 4096 bytes. An empty
  // file with size 0 fails here, since Windows cannot map zero bytes.
  m_mapping = CreateFileMappingA(m_file, nullptr, m_write ? PAGE_READWRITE : PAGE_READONLY, 0, mapping_size, nullptr);
  if (m_mapping == nullptr) {
    close();
    return false;
  }
  m_view = MapViewOfFile(m_mapping, m_write ? FILE_MAP_WRITE | FILE_MAP_READ : FILE_MAP_READ, 0, 0, wanted);
  if (m_view == nullptr) {
    close();
    return false;
  }
  return true;
}

// Releases in the reverse order of open() and clears each member as it goes, so a repeated call
// does nothing. The path, flags and size stay for the next open().
bool local_memory_map::close() {
  if (m_view != nullptr) {
    UnmapViewOfFile(m_view);
    m_view = nullptr;
  }
  if (m_mapping != nullptr) {
    try {
      CloseHandle(m_mapping);
    } catch (...) {
    }
    m_mapping = nullptr;
  }
  if (m_file != INVALID_HANDLE_VALUE) {
    try {
      CloseHandle(m_file);
    } catch (...) {
    }
    m_file = INVALID_HANDLE_VALUE;
  }
  return true;
}

// Only overwrites the members and releases nothing, so an open map has to go through close()
// first.
void local_memory_map::reset() {
  m_path.clear();
  m_file = INVALID_HANDLE_VALUE;
  m_mapping = nullptr;
  m_view = nullptr;
  m_read = m_write = m_create = false;
}
