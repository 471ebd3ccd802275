// The lowest layer's application and system objects: an application is a framework thread that
// owns the objects made for it; the system adds the object factory and the math department.
#pragma once

#include "containers/smart_pointer.h"
#include "multithreading/thread.h"

class base_factory;
namespace math {
class math;
}  // namespace math

namespace quelm {

class application : virtual public ::thread {
public:
  application();
  ~application() override;

  bool is_application() override { return true; }
};

class system : virtual public application {
public:
  system();
  ~system() override;

  bool is_system() override { return true; }
  // The factory every object of this application is made by.
  base_factory& factory();
  // The source of random numbers.
  ::math::math& math();

private:
  smart_pointer<::math::math> m_math;
};

// Whether the path names an existing file that is not a folder.
bool file_exists(const char* path);

}  // namespace quelm
