// The Windows back end's file system and directory services: the portable services as this
// platform runs them, registered in the factory under their interfaces; the second layer has
// its own pair so that its registrations replace the lowest layer's.
#pragma once

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"

namespace windows {

class file_system : virtual public ::file::system {
public:
  explicit file_system(quelm::application* app = nullptr);
  ~file_system() override;
};

class dir : virtual public ::file::dir::system {
public:
  explicit dir(quelm::application* app = nullptr);
  ~dir() override;
};

namespace zorth {

class file_system : virtual public ::windows::file_system {
public:
  explicit file_system(quelm::application* app = nullptr);
  ~file_system() override;
};

class dir : virtual public ::windows::dir {
public:
  explicit dir(quelm::application* app = nullptr);
  ~dir() override;
};

}  // namespace zorth

}  // namespace windows
