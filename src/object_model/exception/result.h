// exception::result, a list of exceptions standing for one failed outcome, and result_pointer,
// empty on success and holding a result on failure.
#pragma once

#include <initializer_list>

#include "containers/array.h"
#include "containers/smart_pointer.h"
#include "object_model/exception/exception.h"
#include "text/string.h"

namespace exception {

using exception_pointer_array = array<smart_pointer<exception>>;

class result : virtual public exception, virtual public exception_pointer_array {
public:
  result();
  // Status 1 is silent: neither the result nor its one listed exception logs.
  explicit result(int status);
  result(std::initializer_list<exception*> exceptions);
  result(const result&) = delete;
  result& operator=(const result&) = delete;
  ~result() override;

  // Adds at the end; the list takes one reference. Null adds nothing.
  void add_exception(exception* e);
  // Empty for an empty list; the message text of a lone exception; else the texts in order.
  string get_text() const;
};

}  // namespace exception

class result_pointer : public smart_pointer<exception::result> {
public:
  result_pointer() = default;
  explicit result_pointer(int status);
  // Creates the result on first use; a null exception changes nothing.
  void add(exception::exception* e);

  bool succeeded() const { return is_null(); }
  bool failed() const { return !is_null(); }
};
