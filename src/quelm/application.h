// The lowest layer's application and system objects: an application is a framework thread that
// owns the objects made for it; the system adds the object factory and the math department.
#pragma once

#include "containers/smart_pointer.h"
#include "multithreading/thread.h"

class base_factory;
class var;
namespace file {
class set;
}  // namespace file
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
  // Whether a file set should list its folders again (file::set::refresh_if asks, with the
  // argument its caller gave). This system answers the argument read as a truth value.
  virtual bool should_refresh_file_set(::file::set* set, const ::var& argument);

private:
  smart_pointer<::math::math> m_math;
};

// Whether the path names an existing file that is not a folder.
bool file_exists(const char* path);

}  // namespace quelm
