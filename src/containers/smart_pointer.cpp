// The out-of-line parts of the smart-pointer helpers.
#include "containers/smart_pointer.h"

#if __has_include("object_model/exception/exception.h")
#include "object_model/exception/exception.h"
#define QUELM_SP_HAS_EXCEPTIONS 1
#else
#include <stdexcept>
#endif

void throw_object_allocation_failure(quelm::application* app) {
#ifdef QUELM_SP_HAS_EXCEPTIONS
  throw not_implemented(app, "object allocation is not implemented");
#else
  (void)app;
  throw std::runtime_error("object allocation is not implemented");
#endif
}
