// Objects to and from files.
#include "streams/object_file.h"

#include "filesystem/file_system.h"
#include "streams/byte_istream.h"
#include "streams/byte_ostream.h"
#include "streams/file.h"
#include "streams/file_helpers.h"
#include "streams/serializable.h"

namespace file {

namespace {

// Opens a file by path, wraps it in a binary stream and lets the object read or write itself
// through that stream. Both directions get their file here, through the file service when there is
// an application and by open_file otherwise. Exceptions end as a false result.
smart_pointer<file> open_object_file(quelm::application* app, const path& p, open_flags flags) {
  if (app == nullptr) return open_file(app, p.str(), flags);
  system files(app);
  return files.get_file(p, flags, app);
}

}  // namespace

bool load_object(serializable& object, const path& p, quelm::application* app) {
  try {
    smart_pointer<file> source = open_object_file(app, p, open_binary | open_share_read | open_read);
    if (source.is_null()) return false;
    byte_istream in(source.get());
    object.read(in);
    // Asked after the read, so a failure during it counts; nothing here undoes what the object has
    // already taken in.
    return !in.fail();
  } catch (...) {
    return false;
  }
}

bool save_object(const serializable& object, const path& p, quelm::application* app) {
  try {
    smart_pointer<file> target =
        open_object_file(app, p, open_create_folders | open_binary | open_create | open_share_exclusive | open_write);
    if (target.is_null()) return false;
    byte_ostream out(target.get());
    object.write(out);
    // The stream closes before its file, both inside the try, so a close that throws yields false.
    out.close();
    target->close();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace file
