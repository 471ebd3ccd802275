// file::file_status: what file::file::get_status reports.
#pragma once

#include "streams/file_types.h"
#include "text/string.h"
#include "values/datetime.h"

namespace file {

// A missing creation or access time is the modification time.
struct file_status {
  datetime::time m_ctime;
  datetime::time m_mtime;
  datetime::time m_atime;
  filesize m_size = 0;
  byte m_attribute = 0;
  string m_full_path;
};

}  // namespace file
