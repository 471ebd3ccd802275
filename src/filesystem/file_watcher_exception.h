// file_watcher::exception: the folder watcher's own failure, which its listener thread outlives.
#pragma once

#include "object_model/exception/exception.h"

namespace file_watcher {

class exception : virtual public simple_exception {
public:
  exception(quelm::application* app, const char* text) : object(app), simple_exception(app, text) {}
};

}  // namespace file_watcher
