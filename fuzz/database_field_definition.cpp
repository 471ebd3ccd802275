// Column definitions of the simple database from a table's meta.xml: any text as the document,
// every "field" element of its "fields" child read into a definition.
#include <cstddef>
#include <cstdint>
#include <string>

#include "database/fields.h"
#include "xml/document.h"
#include "xml/node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  xml::document doc;
  try {
    if (!doc.load(text.c_str()) || doc.get_root() == nullptr) return 0;
  } catch (...) {
    return 0;
  }
  xml::node* root = doc.get_root();
  for (int i = 0; i < root->get_children_count(); ++i) {
    xml::node* fields = root->child_at(i);
    for (int j = 0; j < fields->get_children_count(); ++j) {
      database::field_definition_item item;
      item.load(*fields->child_at(j));
    }
    database::field_definition_item item;
    item.load(*fields);
  }
  return 0;
}
