// One entry of a directory listing: its name, kind, size, modification time and the texts of a
// UNIX line, as the listing parser read them.
#pragma once

#include "net/ftp/command.h"
#include "object_model/object.h"
#include "text/string.h"

namespace ftp {

class file_status : virtual public ::object {
public:
  enum e_time_kind : int32 { time_none = 0, time_exact = 1, time_minutes = 2, time_date = 3 };

  file_status() = default;
  file_status(const file_status& other);
  file_status& operator=(const file_status& other);
  bool operator==(const file_status& other) const;
  bool operator!=(const file_status& other) const { return !(*this == other); }

  // Back to the state of a new record.
  void reset();
  // time_text from time (UTC, "%Y-%m-%d %H:%M:%S") when time is after 1970-01-01 00:00; left
  // as it is otherwise.
  void set_time_text();

  string name;
  // The folder that was listed; set by the listing, not by the parser.
  string path;
  bool is_directory = false;
  bool is_file = false;
  int32 size_known = 0;
  int64 size = -1;
  int32 time_kind = time_none;
  // Seconds since 1970-01-01 00:00 UTC.
  int64 time = 0;
  string attributes;
  string owner;
  string group;
  string link_count;
  int32 has_id = 0;
  string id;
  string time_text;
};

}  // namespace ftp
