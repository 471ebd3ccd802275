// The system's table of application libraries: which library provides each application id. It is
// filled by mapping a library (its root and its applications) and, at start-up, from the cache file
// "applibcache.bin".
#pragma once

#include "filesystem/path.h"
#include "quelm/application.h"

namespace file {
class byte_istream;
}  // namespace file

namespace quelm {

class application_library;

// The entries of a cache file read from the stream into the table (application id to library
// name), replacing entries of the same key. Stops at the first damage; the entries read before it
// stay. The number of entries read.
int32 read_library_cache(::file::byte_istream& in, map<string, const string&, string, const string&>& table);

// The system operations over the library table. The hooks let an upper layer see each step.
class app_libraries {
public:
  explicit app_libraries(system& owner) : m_system(owner) {}
  virtual ~app_libraries() = default;

  // Opens the library, asks its implementation for the root and the applications and records
  // "root/app" (only for a library of one application) and "root/part/app" for each; false (the
  // table unchanged) when the library cannot be opened or lists nothing.
  bool map_application_library(const char* library_name);
  // Fills the table from the cache file; true without reading while the system installs, false
  // when there is no cache file.
  bool load_application_library_cache();

  // The cache file: the per-module application-data folder's "applibcache.bin".
  virtual ::file::path cache_path();
  virtual void on_before_library_cache() {}
  virtual void on_map_application_library(application_library& library) { (void)library; }
  virtual void on_after_library_cache(::file::byte_istream& in) { (void)in; }

  // Where failures are written (the trace hook by default).
  virtual void trace(const char* text);

protected:
  system& m_system;
};

}  // namespace quelm
