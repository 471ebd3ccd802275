// Prepared statements and the binding of vars.
#include "database/sqlite/statement.h"

#include <sqlite3.h>

#include <cstring>

#include "text/unicode/utf8.h"

namespace sqlite {

// An empty or comment-only text prepares with SQLITE_OK and yields no statement, so valid() is
// false while get_prepare_result() is 0; a syntax error gives a non-zero result. m_tail points
// into the caller's sql, so that buffer must outlive any use of tail().
statement::statement(sqlite3* handle, const char* sql, int length) {
  m_prepare_result = sqlite3_prepare_v2(handle, sql, length, &m_statement, &m_tail);
  if (m_prepare_result != SQLITE_OK && m_statement != nullptr) {
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
  }
}

// The source gives up its handle, so its destructor finalises nothing and the statement is
// finalised once.
statement::statement(statement&& other) noexcept
    : m_statement(other.m_statement), m_tail(other.m_tail), m_prepare_result(other.m_prepare_result) {
  other.m_statement = nullptr;
}

statement& statement::operator=(statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far must go before its pointer is overwritten, or it would leak and
    // keep its connection from closing.
    finalize();
    m_statement = other.m_statement;
    m_tail = other.m_tail;
    m_prepare_result = other.m_prepare_result;
    other.m_statement = nullptr;
  }
  return *this;
}

// Clearing the pointer makes a second call harmless, so an explicit finalize() followed by the
// destructor is fine.
void statement::finalize() {
  if (m_statement != nullptr) sqlite3_finalize(m_statement);
  m_statement = nullptr;
}

// SQLite binds NULL for a null pointer, so a null text is replaced by "" and arrives as empty
// TEXT. SQLITE_TRANSIENT makes the engine copy the bytes before returning, which lets bind() pass
// a local string.
int statement::bind_text(int index, const char* text, int length) {
  return sqlite3_bind_text(m_statement, index, text == nullptr ? "" : text, length, SQLITE_TRANSIENT);
}

// Subtracting 1 as unsigned folds two tests into one: byte 0 wraps to a huge number and byte 0x80
// becomes 0x7f, so both stop the scan, while 0x01 to 0x7f pass.
bool is_plain_text(const char* data, strsize length) {
  // Most settings are ASCII: the decoder is asked only from the first byte above it.
  strsize i = 0;
  while (i < length && static_cast<unsigned char>(data[i]) - 1u < 0x7fu) ++i;
  if (i == length) return true;
  // The scan may have stopped at a NUL or at a high byte. Everything before i is plain ASCII, so
  // checking from i on covers the whole text.
  return std::memchr(data + i, '\0', static_cast<std::size_t>(length - i)) == nullptr && str::is_valid_utf8(data + i, length - i);
}

int statement::bind_bytes(int index, const char* data, int length) {
  if (is_plain_text(data, length)) return bind_text(index, data, length);
  return sqlite3_bind_blob(m_statement, index, data, length, SQLITE_TRANSIENT);
}

// Parameter indexes start at 1, as in SQLite. A var that refers to another is followed first, so
// the kind bound is that of the value it points to.
int statement::bind(int index, const var& value) {
  if (m_statement == nullptr) return SQLITE_MISUSE;
  if (value.get_type() == var::type_pvar) return bind(index, value.dereference());
  const var& v = value;
  switch (v.get_type()) {
    case var::type_new:
    case var::type_null:
      return sqlite3_bind_null(m_statement, index);
    case var::type_bool:
    case var::type_int32:
    case var::type_uint32:
    case var::type_int64:
      return sqlite3_bind_int64(m_statement, index, v.int64());
    case var::type_float:
    case var::type_double:
      return sqlite3_bind_double(m_statement, index, v.get_double());
    default: {
      const string text = v.get_string();
      return bind_text(index, text.c_str(), static_cast<int>(text.get_length()));
    }
  }
}

int statement::step() { return m_statement == nullptr ? SQLITE_MISUSE : sqlite3_step(m_statement); }

// sqlite3_reset keeps the bound values, so they are cleared separately; a parameter left unbound
// on the next run is then NULL and not the old value. The code returned repeats the failure of the
// last step, if it had one.
int statement::reset() {
  if (m_statement == nullptr) return SQLITE_MISUSE;
  sqlite3_clear_bindings(m_statement);
  return sqlite3_reset(m_statement);
}

string statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  // The length is asked after the text, because fetching the text may convert the column and the
  // byte count must be that of the converted form.
  const int length = sqlite3_column_bytes(m_statement, column);
  return text == nullptr ? string() : string(text, static_cast<strsize>(length));
}

var statement::column_var(int column) const {
  // The type is read before column_text, since a conversion leaves the reported type undefined.
  // Without this test a NULL would look like an empty string. An integer 42 comes back as the text
  // "42".
  if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
    var null_value;
    null_value.set_type(var::type_null, false);
    return null_value;
  }
  return var(column_text(column));
}

}  // namespace sqlite
