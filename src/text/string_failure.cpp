// Raising the string operations' failures.
#include "text/string_failure.h"

#include <new>
#include <stdexcept>

namespace string_failure {
void invalid_argument(const char* what) { throw std::invalid_argument(what); }
void memory() { throw std::bad_alloc(); }
}  // namespace string_failure
