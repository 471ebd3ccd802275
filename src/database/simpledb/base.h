// simpledb::base: the connection of the simple database, a folder of tables on disk named by
// the database name: <data folder>/database/<name>/meta.xml, the first data folder tried
// before the second.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "database/base.h"
#include "database/set.h"

namespace xml {
class document;
}

namespace simpledb {

class table;

class base : public ::database::base {
public:
  explicit base(quelm::application* app = nullptr);
  ~base() override;

  std::unique_ptr<::database::set> create_set() override { return new_set(); }
  std::unique_ptr<::database::set> new_set();
  // Keeps the code only.
  int set_error(int code) override {
    m_last_result = code;
    return code;
  }
  // 0 when the database's meta.xml loads, else 5; a name that is no NCName is refused.
  int connect() override;
  int next_id(const char*) override { return -1; }

  // The open table of that name (letter case aside), made on first use; null when it fails.
  table* get_table(const char* name);
  // The folder of the connected database.
  const std::string& get_folder() const { return m_folder; }
  // The two data folders (defaults: the XDG data folder's "zelq", then /usr/share/zelq).
  void set_data_folders(const std::string& first, const std::string& second);

private:
  std::unique_ptr<xml::document> m_document;
  std::map<std::string, std::unique_ptr<table>> m_tables;
  int m_last_result = 0;
  std::string m_folder;
  std::string m_data_folders[2];
};

// Whether the text is an XML NCName: a letter, then letters, digits, '_' or '-'.
bool is_nc_name(const char* text);
// Whether an NCName begins at the cursor.
bool starts_nc_name(const char* cursor);

}  // namespace simpledb
