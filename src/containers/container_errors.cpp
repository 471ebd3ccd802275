// Raising the containers' exceptions.
#include "containers/container_errors.h"

#include <stdexcept>

namespace container_error {

void invalid_argument(quelm::application*) { throw std::invalid_argument("invalid argument"); }
void index_out_of_bounds(quelm::application*) { throw std::out_of_range("index out of bounds"); }
void memory(quelm::application*) { throw std::bad_alloc(); }
void error(quelm::application*, const char* text) { throw std::runtime_error(text); }
quelm::application* thread_app() { return nullptr; }

}  // namespace container_error
