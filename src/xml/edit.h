// The edit transaction of an XML document: a forward log of renames, value changes and
// attribute changes of its nodes, which a document of the same shape can replay.
#pragma once

#include "containers/smart_pointer_array.h"
#include "values/edit.h"
#include "xml/edit_item.h"

class property;

namespace xml {

class document;
class node;

class edit : public ::edit<document>, public smart_pointer_array<edit_item> {
public:
  explicit edit(quelm::application* app = nullptr);
  ~edit() override = default;

  // The document whose changes this edit records and replays (null: none yet).
  document* get_document() const;
  void set_document(document* d);

  // Appends one item for a change just made to the node; simple_exception "unmatched xml
  // document" when the node belongs to another document.
  void record_attribute(node* n, const property& p, int32 kind);
  void record_value(node* n);
  void record_name(node* n);

  // Position of the last item replayed; -1 before the first.
  int32 m_last_applied = -1;

private:
  edit_item& add_item(node* n, int32 kind);
};

}  // namespace xml
