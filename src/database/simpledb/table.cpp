// Tables of the simple database: their description, data file and row layout.
#include "database/simpledb/table.h"

#include <map>

#include "database/simpledb/base.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file_helpers.h"
#include "streams/istream.h"
#include "streams/ostream.h"
#include "xml/document.h"
#include "xml/node.h"

namespace simpledb {

namespace {

// encode() and decode() both ask here, so they agree on which columns take bytes in a row. A
// column of type 1 with size 0 counts as storing nothing.
bool is_text_column(const ::database::field_definition_item& f) { return f.type == 1 && f.size > 0; }

// One mutex per path text, shared by every table object opened on it, so two objects for one file
// still exclude each other. Entries are not removed and each mutex sits behind a pointer, so the
// returned reference stays good while the map grows. The guard covers the map only and is released
// before the caller locks.
std::mutex& lock_for(const std::string& path) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[path];
  if (slot == nullptr) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

table::table(base* connection, const char* name) : ::object(connection != nullptr ? connection->get_app() : nullptr), m_connection(connection), m_name(name) {
  if (connection == nullptr || name == nullptr) throw table_error("no connection");
  const string folder = ::file::path_join(string(connection->get_folder().c_str()), name);
  const string description = ::file::path_join(folder, "meta.xml");
  xml::document doc(get_app());
  bool loaded = false;
  try {
    loaded = ::file::is_file(description) && doc.load_file(description.c_str()) && doc.get_root() != nullptr;
  } catch (const parsing_exception&) {
    // Markup the reader cannot take (a broken declaration, say) is a description that does not load.
    loaded = false;
  }
  if (!loaded) throw table_error("the description of table '" + std::string(name) + "' does not load");
  xml::node* root = doc.get_root();
  // Only the first "fields" element counts. The order of its "field" children becomes the order of
  // m_fields and so the row layout: reordering them changes how rows already stored are read.
  for (int i = 0; i < root->get_children_count(); ++i) {
    xml::node* fields = root->child_at(i);
    string element;
    fields->get_name(element);
    if (element != "fields") continue;
    for (int j = 0; j < fields->get_children_count(); ++j) {
      xml::node* f = fields->child_at(j);
      string kind;
      f->get_name(kind);
      if (kind != "field") continue;
      ::database::field_definition_item item;
      item.load(*f);
      m_fields.push_back(item);
    }
    break;
  }
  string fixed;
  root->get_attribute("fixed_path", fixed);
  // A fixed_path is taken as written, not joined to the table's folder.
  m_data_path = (fixed.is_empty() ? ::file::path_join(folder, "fixed.txt") : fixed).c_str();
  // Opening for in and out together does not create a file, so a missing one is made empty first.
  if (GetFileAttributesA(m_data_path.c_str()) == INVALID_FILE_ATTRIBUTES) std::ofstream(m_data_path, std::ios::binary).close();
  m_data.open(m_data_path, std::ios::in | std::ios::out | std::ios::binary);
  if (!m_data.is_open()) throw table_error("the data file of table '" + std::string(name) + "' does not open");
}

table::~table() = default;

std::mutex& table::append_lock() { return lock_for(m_data_path); }

std::string record_row::encode() const {
  if (m_table == nullptr) throw table_error("no table");
  const ::database::field_definition& fields = m_table->get_fields();
  if (fields.size() != m_values.size()) {
    throw table_error("no fields specified and values ::count is different from table '" + std::string(m_table->get_name().c_str()) +
                      "' field count");
  }
  std::string bytes;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const string text = m_values[i].get_string();
    if (!is_text_column(fields[i])) {
      // A column that stores nothing must not take a value that would then be lost.
      if (text.get_length() > 0) throw table_error("column '" + std::string(fields[i].name.c_str()) + "' stores no value");
      continue;
    }
    if (text.get_length() > max_text) {
      throw table_error("the value of column '" + std::string(fields[i].name.c_str()) + "' is longer than 255 bytes");
    }
    // The length is stored as an unsigned byte: 200 goes out as 0xC8, and decode() reads 200 back.
    bytes += static_cast<char>(static_cast<unsigned char>(text.get_length()));
    bytes.append(text.view());
    // The size is a least width, not a limit. With size 10, "abc" takes 1 + 3 + 7 = 11 bytes,
    // while a text of 12 takes 1 + 12 = 13 with no padding, so rows can differ in length and must
    // be read in sequence.
    if (text.get_length() < fields[i].size) bytes.append(static_cast<std::size_t>(fields[i].size - text.get_length()), ' ');
  }
  return bytes;
}

void record_row::write(std::ostream& stream) const {
  if (m_field_names.get_count() > 0) return;
  // The whole row is built before the first byte goes out, so an exception at a later column
  // cannot leave half a row in the stream.
  const std::string bytes = encode();
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void record_row::write(::file::ostream& stream) const {
  if (m_field_names.get_count() > 0) return;
  const std::string bytes = encode();
  stream.write(bytes.data(), bytes.size());
}

bool record_row::decode(const std::function<std::size_t(char*, std::size_t)>& read_bytes) {
  if (m_field_names.get_count() > 0 && !(m_field_names.get_count() == 1 && m_field_names[0] == "*")) return true;
  m_values.clear();
  if (m_table == nullptr) return false;
  for (const ::database::field_definition_item& f : m_table->get_fields()) {
    if (!is_text_column(f)) {
      // The empty value keeps m_values parallel to the table's fields, and encode() accepts it for
      // such a column.
      m_values.emplace_back("");
      continue;
    }
    unsigned char length = 0;
    // A stream that ends exactly between two rows also answers false here, so a reading loop can
    // stop on it. After false, m_values may hold the first columns of a row.
    if (read_bytes(reinterpret_cast<char*>(&length), 1) != 1) return false;
    std::string text(length, '\0');
    if (read_bytes(text.data(), length) != length) return false;
    // The same test as in encode(): the padding is read and dropped so that the next length byte
    // is the next one read.
    if (f.size > length) {
      std::string padding(static_cast<std::size_t>(f.size - length), ' ');
      read_bytes(padding.data(), padding.size());
    }
    m_values.emplace_back(string(text));
  }
  return true;
}

bool record_row::read(std::istream& stream) {
  return decode([&stream](char* into, std::size_t count) {
    stream.read(into, static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(stream.gcount());
  });
}

void record_row::read(::file::istream& stream) {
  decode([&stream](char* into, std::size_t count) { return static_cast<std::size_t>(stream.read(into, count)); });
}

}  // namespace simpledb
