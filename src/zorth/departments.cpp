// The second layer's idle departments.
#include "zorth/departments.h"

namespace net {
email_department::email_department(quelm::application* app) : object(app), quelm::department(app) {}
email_department::~email_department() = default;
}  // namespace net

namespace userpresence {
userpresence::userpresence(quelm::application* app) : object(app), quelm::department(app) {}
userpresence::~userpresence() = default;
}  // namespace userpresence
