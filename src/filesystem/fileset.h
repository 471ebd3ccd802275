// Filesets: many files in one, each entry with its relative name, length and an MD5 digest of
// the entry. Numbers are written as decimal digits followed by 'n', strings as their length then
// their bytes.
#pragma once

#include "containers/array.h"
#include "filesystem/path.h"

namespace quelm {
class application;
}

namespace file {

class file;
class md5;
class system;

class fileset {
public:
  explicit fileset(system& files, quelm::application* app = nullptr) : m_files(files), m_app(app) {}

  // Packs the files (folders skipped, ".zip" archives packed as files), each under its relative
  // part. Throws file::exception when the fileset or a file cannot be opened.
  void pack(const path& fileset_path, const array<path>& paths);
  // Unpacks into the folder. Every name must stay inside the folder; each file is written to a
  // temporary and renamed into place only when its digest matches. Throws file::exception on a
  // damaged or hostile fileset; a version other than "fileset v1" extracts nothing.
  void unpack(const path& folder, const path& fileset_path);

  static void write_number(file& out, md5* digest, int64 value);
  // At most 19 digits, then 'n'.
  static int64 read_number(file& in, md5* digest);
  static void write_string(file& out, md5* digest, const string& text);
  // The length may not exceed what the file still holds.
  static string read_string(file& in, md5* digest);

private:
  system& m_files;
  quelm::application* m_app;
};

}  // namespace file
