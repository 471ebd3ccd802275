// The values that carry rows through the database layer: field properties, fields, column
// definitions, records, the rows of a query and the result set with its stream form.
#pragma once

#include <vector>

#include "object_model/object.h"
#include "streams/serializable.h"
#include "text/string.h"
#include "values/var.h"

namespace xml {
class node;
}

namespace database {

// Field types of field_properties::type.
enum e_field_type : int {
  field_type_string = 0,
  field_type_integer = 7,
  field_type_numeric = 11,
};

class field_properties : virtual public ::file::serializable {
public:
  field_properties() = default;
  field_properties(const field_properties&) = default;
  field_properties& operator=(const field_properties&) = default;

  void write(::file::ostream& stream) const override;
  void read(::file::istream& stream) override;

  string name;
  string second_text;
  int type = field_type_string;
  string third_text;
  bool flag = false;
  int first_number = 0;
  int second_number = 0;
  int third_number = 0;
};

class field {
public:
  field_properties properties;
  var value;
};

// One column of a table's description: type 1 is a text column, 0 anything else.
class field_definition_item : virtual public ::object {
public:
  field_definition_item() = default;
  field_definition_item(const field_definition_item& source)
      : ::object(), name(source.name), size(source.size), type(source.type) {}
  field_definition_item& operator=(const field_definition_item& source) {
    name = source.name;
    size = source.size;
    type = source.type;
    return *this;
  }

  // name, size (-1 when missing) and type (1 for "text" in any case) from the element.
  void load(const ::xml::node& element);

  string name;
  int size = 0;
  int type = 0;
};

using field_definition = std::vector<field_definition_item>;

// One row: a value per column in column order.
using record = std::vector<var>;
using query_data = std::vector<record>;

class result_set : virtual public ::object, virtual public ::file::serializable {
public:
  result_set() = default;
  explicit result_set(quelm::application* app) : ::object(app) {}
  result_set(const result_set& source) : ::object(), header(source.header), rows(source.rows) {}
  result_set& operator=(const result_set& source) {
    if (this != &source) {
      header = source.header;
      rows = source.rows;
    }
    return *this;
  }

  void clear() {
    header.clear();
    rows.clear();
  }

  // Header count, each header entry; row count, each row as its value count and values.
  void write(::file::ostream& stream) const override;
  // Stops at a failure or the end of the stream, keeping what was read.
  void read(::file::istream& stream) override;

  std::vector<field_properties> header;
  query_data rows;
};

}  // namespace database
