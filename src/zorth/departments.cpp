// The second layer's idle departments.
#include "zorth/departments.h"

namespace url {
department::department(quelm::application* app) : object(app), quelm::department(app) {}
department::~department() = default;
}  // namespace url
