// Raising the containers' exceptions.
#include "containers/container_errors.h"

#include "object_model/exception/exception.h"

namespace container_error {

// Throws each exception by value, built around the application passed in, which may be null as
// checked() does. The leading :: reaches the global index_out_of_bounds class, which the
// function's own name hides.
void invalid_argument(quelm::application* app) { throw invalid_argument_exception(app); }
void index_out_of_bounds(quelm::application* app) { throw ::index_out_of_bounds(app, 0, nullptr); }
void memory(quelm::application* app) { throw memory_exception(app); }
void error(quelm::application* app, const char* text) { throw error_exception(app, text); }
quelm::application* thread_app() { return get_thread_app(); }

}  // namespace container_error
