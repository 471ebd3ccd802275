// Adapters that move a var, or every property of a set, between an object and an XML tree.
#pragma once

#include "xml/exportable.h"

class var;
class property_set;

namespace xml {

// A var as the current node: its kind in the attribute "type", its text as the value. It
// comes back as a string var.
class var_exchange : public exportable, public importable {
public:
  explicit var_exchange(quelm::application* app = nullptr) : object(app) {}
  void export_to(output_tree& tree) override;
  void import_from(input_tree& tree) override;

  var* m_var = nullptr;
};

// A set as one child element per property, in the order the properties were added. Reading
// fills only the properties the set already holds.
class property_set_exchange : virtual public exportable, virtual public importable {
public:
  explicit property_set_exchange(quelm::application* app = nullptr) : object(app) {}
  void export_to(output_tree& tree) override;
  void import_from(input_tree& tree) override;

  property_set* m_set = nullptr;
};

}  // namespace xml
