// The application's file and directory services: what an application reads, appends and
// lists through (its folders come from the directory system of its system).
#pragma once

#include "object_model/object.h"

namespace file {

class application : virtual public ::object {
public:
  explicit application(quelm::application* app = nullptr) : object(app) {}
  ~application() override = default;
};

namespace dir {

class application : virtual public ::object {
public:
  explicit application(quelm::application* app = nullptr) : object(app) {}
  ~application() override = default;
};

}  // namespace dir

}  // namespace file
