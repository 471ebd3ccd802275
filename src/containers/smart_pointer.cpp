// The out-of-line parts of the smart-pointer helpers.
#include "containers/smart_pointer.h"

#include "multithreading/mutex.h"

#include "object_model/exception/exception.h"

void throw_object_allocation_failure(quelm::application* app) {
  throw not_implemented(app, "object allocation is not implemented");
}

void delete_and_null(critical_section*& p) noexcept {
  critical_section* doomed = p;
  if (doomed == nullptr) return;
  p = nullptr;
  try {
    // The destructor deletes the operating-system section and its block goes back to the heap.
    delete doomed;
  } catch (...) {
  }
}
