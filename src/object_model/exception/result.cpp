// exception::result and result_pointer.
#include "object_model/exception/result.h"

#include <string>

namespace exception {

result::result() = default;

// The list starts with one new exception of the same status, so a result built this way is never
// empty.
result::result(int status) : ::object(), exception(status) {
  add_exception(adopt_new(new exception(status)));
}

// Null entries are skipped, so the list can be shorter than the initializer.
result::result(std::initializer_list<exception*> exceptions) {
  for (exception* e : exceptions) add_exception(e);
}

result::~result() {
  // Each slot releases its exception inside the handle's catch-all; then the storage goes.
  this->remove_all();
}

void result::add_exception(exception* e) {
  if (e == nullptr) return;
  this->add(smart_pointer<exception>(e));
}

string result::get_text() const {
  const int count = this->get_count();
  if (count == 0) return string();
  std::string text;
  for (int i = 0; i < count; ++i) {
    const smart_pointer<exception>& e = this->element_at(i);
    // Texts are joined without a separator: "a" and "b" give "ab". Exceptions without a message
    // add nothing.
    if (!e.is_null() && e->get_message_text() != nullptr) text += e->get_message_text();
  }
  return string(text.c_str());
}

}  // namespace exception

result_pointer::result_pointer(int status) : smart_pointer<exception::result>(adopt_new(new exception::result(status))) {}

void result_pointer::add(exception::exception* e) {
  // Checked before the result is created; otherwise adding null would turn success into failure.
  if (e == nullptr) return;
  if (is_null()) {
    // The cast selects the base handle's assignment for the new, empty result.
    static_cast<smart_pointer<exception::result>&>(*this) =
        smart_pointer<exception::result>(adopt_new(new exception::result()));
  }
  get()->add_exception(e);
}
