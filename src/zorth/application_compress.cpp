// The application's gzip and bzip2 shortcuts: each forwards to the free shortcut of the same
// name with this application, whose file service opens the files and commits the result.
#include "zorth/application.h"

#include "streams/compress/compress_shortcuts.h"

namespace zorth {

// Hands gzip and bzip2 work to the free functions in ::file, and adds nothing but this object as
// the first argument. No argument is checked here, so the limits on levels, block sizes and null
// pointers are those of the called function, and its bool comes back unchanged.
bool application::ungz(::file::ostream& destination, const char* source_path) { return ::file::ungz(this, destination, source_path); }

bool application::ungz_path(const char* destination_path, const char* source_path) {
  return ::file::ungz_path(this, destination_path, source_path);
}

bool application::ungz_file(::file::file* destination, ::file::file* source) { return ::file::ungz_file(this, destination, source); }

bool application::ungz_memory(::memory& destination, const ::memory& source) {
  return ::file::ungz_memory(this, destination, source);
}

// The ::file:: qualifier is needed: a plain ungz inside this class finds the member overloads
// first and hides the free function.
bool application::ungz(::memory& block) { return ::file::ungz(this, block); }

bool application::gz(::file::file* destination, const char* source_path, int level) {
  return ::file::gz(this, destination, source_path, level);
}

bool application::gz_to(::file::file* destination, ::file::file* source, int level) {
  return ::file::gz_to(this, destination, source, level);
}

bool application::gz_path(const char* destination_path, const char* source_path, int level) {
  return ::file::gz_path(this, destination_path, source_path, level);
}

bool application::gz_stream(::file::ostream& destination, const char* source_path, int level) {
  return ::file::gz_stream(this, destination, source_path, level);
}

bool application::unbz_path(const char* destination_path, const char* source_path) {
  return ::file::unbz_path(this, destination_path, source_path);
}

bool application::unbz_stream(::file::ostream& destination, const char* source_path) {
  return ::file::unbz_stream(this, destination, source_path);
}

// Both sides are streams here, while gz_stream and unbz_stream take their source as a path; the
// bzip2 counterpart of those is bz_from_path. The three int arguments share one type, so a swapped
// order would compile without a warning: keep block size, verbosity, work factor.
bool application::bz_stream(::file::ostream& destination, ::file::istream& source, int block_size, int verbosity,
                            int work_factor) {
  return ::file::bz_stream(this, destination, source, block_size, verbosity, work_factor);
}

bool application::bz_path(const char* destination_path, const char* source_path, int block_size, int verbosity,
                          int work_factor) {
  return ::file::bz_path(this, destination_path, source_path, block_size, verbosity, work_factor);
}

bool application::bz_from_path(::file::ostream& destination, const char* source_path, int block_size, int verbosity,
                               int work_factor) {
  return ::file::bz_from_path(this, destination, source_path, block_size, verbosity, work_factor);
}

}  // namespace zorth
