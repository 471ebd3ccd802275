// file::dir::directory_configuration: the optional "configuration/directory.xml", which may name
// the time folder and the seed folder in place of their defaults.
#pragma once

#include "filesystem/path.h"

namespace file::dir {

class directory_configuration {
public:
  // The root element that holds the settings; any other root leaves the defaults.
  static constexpr const char* root_name = "directory_configuration";

  // From the text of the file: false, and both folders empty, when it holds no such root.
  bool read(const string& text);
  // A missing or unreadable file holds nothing.
  bool read_file(const path& p);

  path m_time;
  path m_pelmora;
};

}  // namespace file::dir
