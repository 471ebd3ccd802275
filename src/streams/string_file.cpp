// The string file.
#include "streams/string_file.h"

#include <algorithm>
#include <cstring>

namespace file {

// Keeps a file's bytes in a string that m_string points to: m_own, or one lent by the caller. A
// null m_string means no text yet, and the first write or set_text then switches to m_own. Writes
// go to the end whatever m_position says, since that position belongs to reading alone.
string_file::string_file(quelm::application* app) : object(app), file(app) {}

string_file::string_file(quelm::application* app, const string& text) : object(app), file(app) {
  if (!text.is_empty()) {
    m_own = text;
    m_string = &m_own;
    m_owner = true;
  }
}

string_file::string_file(quelm::application* app, string* target) : object(app), file(app), m_string(target) {}

string_file::string_file(const string_file& source) : object(source.get_app()), file(source.get_app()) {
  // Copies the text even when the source works on a lent string, so the two files never write into
  // the same one.
  const string text = source.get_string();
  if (!text.is_empty()) {
    m_own = text;
    m_string = &m_own;
    m_owner = true;
  }
}

string_file::~string_file() { close(); }

void string_file::write(const void* data, memsize count) {
  if (data == nullptr || count == 0 || *static_cast<const char*>(data) == '\0') return;
  if (m_string == nullptr) {
    m_own.clear();
    m_string = &m_own;
    m_owner = true;
  }
  m_string->append(static_cast<const char*>(data), static_cast<strsize>(count));
}

void string_file::write_counted(const void* data, memsize count, memsize* written) {
  write(data, count);
  if (written != nullptr) *written = count;
}

memsize string_file::read(void* data, memsize count) {
  if (m_string == nullptr) return 0;
  const auto length = static_cast<uint64>(m_string->get_length());
  if (m_position >= length) return 0;
  // With 10 characters, position 8 and a count of 5, this gives 2.
  const auto n = static_cast<memsize>(std::min<uint64>(count, length - m_position));
  std::memcpy(data, m_string->c_str() + m_position, n);
  m_position += n;
  return n;
}

filesize string_file::get_position() { return m_position; }

filesize string_file::seek(filesize, e_seek) { return 0; }

filesize string_file::get_length() { return m_string != nullptr ? m_string->get_length() : 0; }

void string_file::close() {
  // A lent string is only detached and keeps its text.
  if (m_owner) m_own.clear();
  m_string = nullptr;
  m_owner = false;
  m_position = 0;
}

void string_file::flush() {}

filesize string_file::get_remaining_size() {
  // The string can become shorter than the read position, through set_text or its lender: length 3
  // at position 5 gives -2, answered as 0.
  const filesize left = get_length() - m_position;
  return left < 0 ? 0 : left;
}

string string_file::get_string() const { return m_string != nullptr ? *m_string : string(); }

void string_file::set_text(const char* text) {
  if (m_string == nullptr) {
    m_string = &m_own;
    m_owner = true;
  }
  *m_string = text != nullptr ? text : "";
}

}  // namespace file
