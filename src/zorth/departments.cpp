// The second layer's idle departments.
#include "zorth/departments.h"

namespace userpresence {
userpresence::userpresence(quelm::application* app) : object(app), quelm::department(app) {}
userpresence::~userpresence() = default;
}  // namespace userpresence
