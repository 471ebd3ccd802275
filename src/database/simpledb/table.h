// simpledb::table: one table of a simple database, a folder holding "meta.xml" (the column
// definitions and an optional "fixed_path") and the data file of its rows; and
// simpledb::record_row, the stored layout of one row: per text column a length byte, the bytes
// and space padding up to the column's size.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

#include "containers/string_array.h"
#include "database/fields.h"
#include "object_model/object.h"
#include "streams/serializable.h"
#include "text/string.h"
#include "values/var.h"

namespace simpledb {

class base;

// What failed to make a table: its description or its data file.
class table_error : public std::exception {
public:
  explicit table_error(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

private:
  std::string m_message;
};

class table : virtual public ::object {
public:
  // Throws table_error unless the description loads and the data file opens.
  table(base* connection, const char* name);
  ~table() override;

  const string& get_name() const { return m_name; }
  const ::database::field_definition& get_fields() const { return m_fields; }
  const std::string& get_data_path() const { return m_data_path; }
  std::fstream& data() { return m_data; }
  // Appends are serialised per table: concurrent inserts never interleave their bytes.
  std::mutex& append_lock();

private:
  base* m_connection;
  std::fstream m_data;
  string m_name;
  std::string m_data_path;
  ::database::field_definition m_fields;
};

class record_row : virtual public ::file::serializable {
public:
  // The longest text a column stores: its length goes in one byte.
  static constexpr strsize max_text = 255;

  // Throws table_error for a value count that differs from the table's field count, a text
  // longer than 255 bytes, or a value for a column that stores nothing; nothing is written then.
  void write(::file::ostream& stream) const override;
  void read(::file::istream& stream) override;
  // The same on a standard stream, as the table's data file is.
  void write(std::ostream& stream) const;
  // False when the stream ended inside the row.
  bool read(std::istream& stream);

  table* m_table = nullptr;
  string_array<> m_field_names;
  std::vector<var> m_values;

private:
  // The row's bytes, and the row read back through a source of bytes (false when it ends inside
  // the row): the one layout both stream kinds use.
  std::string encode() const;
  bool decode(const std::function<std::size_t(char*, std::size_t)>& read_bytes);
};

}  // namespace simpledb
