// The folder search over FindFirstFileW / FindNextFileW.
#include "os/windows/file_find.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "object_model/exception/dump_context.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"

namespace windows {

// A folder search is walked one entry behind the system. Two entry buffers take turns: find_file
// fills the next one, and each find_next_file makes it current and fetches another into the buffer
// just freed. That is how the caller learns, while reading an entry, whether more follow. The
// name, size, time and folder queries read the current buffer, and paths are built by joining the
// entry's name to the root worked out in find_file.
file_find::file_find() { std::memset(m_entries, 0, sizeof m_entries); }

file_find::~file_find() {
  close();
  m_search = nullptr;
}

dump_context& file_find::dump(dump_context& context) const {
  ::object::dump(context);
  context << "\nm_hContext = " << static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_search));
  return context;
}

bool file_find::find_file(const char* pattern) {
  close();
  m_search = nullptr;
  // Both pointers start null. The next entry takes buffer 1 and find_next_file later gives the
  // current one buffer 0; from then on they only swap, so they never share a buffer.
  if (m_pnext == nullptr) m_pnext = &m_entries[1];
  const std::u16string wide = platform::utf16_of_utf8(pattern != nullptr ? pattern : "*.*");
  m_search = FindFirstFileW(wide.c_str(), m_pnext);
  if (m_search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    close();
    // close skips INVALID_HANDLE_VALUE, so the member has to be cleared here. The error code was
    // saved beforehand so that the caller sees the search's own failure.
    m_search = nullptr;
    SetLastError(code);
    return false;
  }
  char16_t full[MAX_PATH];
  if (_wfullpath(full, wide.c_str(), MAX_PATH) == nullptr) {
    m_root.clear();
    close();
    m_search = nullptr;
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const std::string text = platform::utf8_of_utf16(full);
  // The full pattern loses its last part: "C:\data\*.txt" leaves the root "C:\data". "C:\*.txt"
  // leaves "C:", and get_file_path puts the separator back.
  const std::size_t cut = text.find_last_of("/\\");
  m_root = string((cut == std::string::npos ? text : text.substr(0, cut)).c_str());
  return true;
}

bool file_find::find_next_file() {
  if (m_search == nullptr || m_search == INVALID_HANDLE_VALUE) return false;
  if (m_pcurrent == nullptr) m_pcurrent = &m_entries[0];
  WIN32_FIND_DATAW* const fetched = m_pnext;
  m_pnext = m_pcurrent;
  m_pcurrent = fetched;
  // With entries a and b, the first call makes a current and answers true, the second makes b
  // current and answers false. Stop after false: another call would bring in a buffer that was not
  // filled.
  return FindNextFileW(m_search, m_pnext) != FALSE;
}

// The entry buffers and their pointers are left alone, so the current entry can still be read
// after closing.
void file_find::close() {
  if (m_search != nullptr && m_search != INVALID_HANDLE_VALUE) {
    FindClose(m_search);
    m_search = nullptr;
  }
}

bool file_find::is_directory() const {
  return m_pcurrent != nullptr && (m_pcurrent->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint64 file_find::get_length() const {
  if (m_pcurrent == nullptr) return 0;
  // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32. High
  // 1 and low 5 give 4294967301.
  return (static_cast<uint64>(m_pcurrent->nFileSizeHigh) << 32) | m_pcurrent->nFileSizeLow;
}

::file::path file_find::get_file_name() const {
  if (m_pcurrent == nullptr) return ::file::path(e_path_file);
  // Names here may hold '\\' as an ordinary character, so nothing is trimmed off them.
  const std::string name = platform::utf8_of_utf16(m_pcurrent->cFileName);
  return ::file::path::path_from_listing(string(name.c_str()), is_directory() ? 1 : 0,
                                         static_cast<int64>(get_length()));
}

::file::path file_find::get_file_path() const {
  string text = m_root;
  if (!text.ends_with("\\") && !text.ends_with("/")) text += string(m_separator);
  text += get_file_name().str();
  // Built as given: the "." and ".." entries keep their names rather than being resolved.
  return ::file::path(text, e_path_none, is_directory() ? 1 : 0, false, static_cast<int64>(get_length()));
}

string file_find::get_file_title() const {
  const string name = get_file_name().str();
  // The last dot is the cut, so "a.tar.gz" becomes "a.tar".
  const strsize dot = name.rfind('.');
  return dot < 0 ? name : name.left(dot);
}

string file_find::get_file_url() const { return string("file://") + get_file_path().str(); }

string file_find::get_root() const { return m_root; }

// The member pointer selects which of the entry's three times is read, so all the time getters
// share this one check for a current entry.
bool file_find::time_of(datetime::time& time, FILETIME WIN32_FIND_DATAW::*member) const {
  if (m_pcurrent == nullptr) return false;
  time = datetime::time(m_pcurrent->*member);
  return true;
}

bool file_find::file_time_of(FILETIME* time, FILETIME WIN32_FIND_DATAW::*member) const {
  if (m_pcurrent == nullptr || time == nullptr) return false;
  *time = m_pcurrent->*member;
  return true;
}

bool file_find::get_last_write_time(datetime::time& time) const { return time_of(time, &WIN32_FIND_DATAW::ftLastWriteTime); }
bool file_find::get_last_write_time(FILETIME* time) const { return file_time_of(time, &WIN32_FIND_DATAW::ftLastWriteTime); }
bool file_find::get_last_access_time(datetime::time& time) const { return time_of(time, &WIN32_FIND_DATAW::ftLastAccessTime); }
bool file_find::get_last_access_time(FILETIME* time) const { return file_time_of(time, &WIN32_FIND_DATAW::ftLastAccessTime); }
bool file_find::get_creation_time(datetime::time& time) const { return time_of(time, &WIN32_FIND_DATAW::ftCreationTime); }
bool file_find::get_creation_time(FILETIME* time) const { return file_time_of(time, &WIN32_FIND_DATAW::ftCreationTime); }

bool file_find::is_dots() const {
  // is_directory also answers false without a current entry, which guards the dereference below.
  if (!is_directory()) return false;
  const char16_t* name = m_pcurrent->cFileName;
  // The terminator is compared too, so names such as ".git" or "..." do not count.
  return (name[0] == u'.' && name[1] == 0) || (name[0] == u'.' && name[1] == u'.' && name[2] == 0);
}

}  // namespace windows
