// The connection a database server may be started with instead of its own file: whoever
// starts the server supplies it. Values always travel as parameters.
#pragma once

#include <vector>

#include "text/string.h"
#include "values/var.h"

namespace database {

class remote_database {
public:
  virtual ~remote_database() = default;
  // Runs one statement; non-zero on success.
  virtual int run(const char* sql, const std::vector<var>& values) = 0;
  // The first column of the first row; false when the statement failed, true with an unset
  // var when it gave no row.
  virtual bool query_value(const char* sql, const std::vector<var>& values, var& value) = 0;
  // The text as a literal of the connection's dialect, for connections that take only text.
  virtual string quote(const char* text) = 0;
};

}  // namespace database
