// Raising the string operations' failures as framework exceptions.
#include "text/string_failure.h"

#include "object_model/exception/exception.h"

namespace string_failure {
void invalid_argument(const char* what) { throw invalid_argument_exception(get_thread_app(), what); }
void memory() { throw memory_exception(get_thread_app()); }
}  // namespace string_failure
