// One recorded change of an XML document: which node (by child positions from the top level),
// what kind of change, and the name and value it set.
#pragma once

#include "containers/numeric_array.h"
#include "streams/serializable.h"
#include "text/string.h"

namespace xml {

class node;

class edit_item : virtual public object, virtual public ::file::serializable {
public:
  // The kinds in their stored numbers.
  static constexpr int32 kind_attribute_value = 0;
  static constexpr int32 kind_name = 1;
  static constexpr int32 kind_value = 2;
  static constexpr int32 kind_set_attribute = 3;

  edit_item() : object() {}
  explicit edit_item(quelm::application* app) : object(app) {}
  edit_item(const edit_item& other);
  edit_item& operator=(const edit_item&) = delete;
  ~edit_item() override = default;

  // Makes the same change to the node; false for a kind this system does not know.
  bool apply(node& n) const;

  // Kind, path count and positions, name, value.
  void write(::file::ostream& stream) const override;
  void read(::file::istream& stream) override;

  int32 m_kind = 0;
  numeric_array<int> m_path;
  string m_name;
  string m_value;
};

}  // namespace xml
