// Reading directory.xml.
#include "filesystem/directory_configuration.h"

#include <string>

#include "object_model/whole_file.h"
#include "xml/document.h"

namespace file::dir {

// Takes two optional folder overrides from an XML text. Both are cleared before any check, so a
// failed read keeps nothing from an earlier one; read_file calls in with an empty text for that
// reset alone. A proper root naming neither folder still answers true.
bool directory_configuration::read(const string& text) {
  m_time = path();
  m_pelmora = path();
  if (text.is_empty()) return false;
  xml::document document;
  if (!document.load(text)) return false;
  xml::node* root = document.get_root();
  if (root == nullptr || std::string(root->name().c_str()) != root_name) return false;
  const string time = root->child_value("time");
  const string pelmora = root->child_value("pelmora");
  if (time.has_char()) m_time = path(time);
  if (pelmora.has_char()) m_pelmora = path(pelmora);
  return true;
}

bool directory_configuration::read_file(const path& p) {
  std::string bytes;
  if (!read_whole_file(p.c_str(), bytes)) {
    read(string());
    return false;
  }
  return read(string(bytes));
}

}  // namespace file::dir
