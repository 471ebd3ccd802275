// The two interfaces through which objects write themselves into an XML tree and read
// themselves back.
#pragma once

#include "object_model/object.h"

namespace xml {

class output_tree;
class input_tree;

class exportable : virtual public object {
public:
  ~exportable() override = default;
  // Writes the object into the tree's current node.
  virtual void export_to(output_tree& tree) = 0;
};

class importable : virtual public object {
public:
  ~importable() override = default;
  // Reads the object from the tree's current node (none when the tree found no node).
  virtual void import_from(input_tree& tree) = 0;
};

}  // namespace xml
