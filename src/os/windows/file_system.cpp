// The Windows back end's file system and directory services.
#include "os/windows/file_system.h"

namespace windows {

file_system::file_system(quelm::application* app) : object(app), ::file::system(app) {}
file_system::~file_system() = default;

dir::dir(quelm::application* app) : object(app), ::file::dir::system(app) {}
dir::~dir() = default;

namespace zorth {

file_system::file_system(quelm::application* app) : object(app), ::file::system(app), ::windows::file_system(app) {}
file_system::~file_system() = default;

dir::dir(quelm::application* app) : object(app), ::file::dir::system(app), ::windows::dir(app) {}
dir::~dir() = default;

}  // namespace zorth

}  // namespace windows
