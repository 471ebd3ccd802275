// The listing record.
#include "net/ftp/file_status.h"

#include "values/datetime.h"

namespace ftp {

// Copies, compares, resets and time-stamps one listing entry. The copy constructor hands over to
// the assignment, which copies member by member, and reset assigns a new record through the same
// path. The comparison has its own list of members, so a field added to the class has to be added
// by hand both there and in the assignment.
file_status::file_status(const file_status& other) : ::object() { *this = other; }

file_status& file_status::operator=(const file_status& other) {
  if (this == &other) return *this;
  name = other.name;
  path = other.path;
  is_directory = other.is_directory;
  is_file = other.is_file;
  size_known = other.size_known;
  size = other.size;
  time_kind = other.time_kind;
  time = other.time;
  attributes = other.attributes;
  owner = other.owner;
  group = other.group;
  link_count = other.link_count;
  has_id = other.has_id;
  id = other.id;
  time_text = other.time_text;
  return *this;
}

bool file_status::operator==(const file_status& other) const {
  return name == other.name && path == other.path && is_directory == other.is_directory &&
         is_file == other.is_file && size_known == other.size_known && size == other.size &&
         time_kind == other.time_kind && time == other.time && attributes == other.attributes &&
         owner == other.owner && group == other.group && link_count == other.link_count &&
         has_id == other.has_id && time_text == other.time_text && id == other.id;
}

void file_status::reset() { *this = file_status(); }

void file_status::set_time_text() {
  // A time of 86400 gives "1970-01-02 00:00:00"; at 0 or below, the text set earlier stays.
  if (time > 0) time_text = datetime::time(time).format("%Y-%m-%d %H:%M:%S");
}

}  // namespace ftp
