// The transfer forms.
#include "streams/compress/compress_transfer.h"

#include "object_model/whole_file.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file.h"
#include "streams/file_helpers.h"
#include "streams/istream.h"
#include "streams/ostream.h"

namespace file {

// Runs a filter between two streams after opening or wrapping what the caller has, and turns
// exceptions raised meanwhile into false. The stream, file and source path forms write directly to
// the destination, so a failure may leave partial output. The path to path form writes a temporary
// file first and replaces the destination only on success.
bool transfer(const transfer_filter& filter, ostream& out, istream& in) {
  if (in.get_file() == nullptr) return false;
  try {
    return filter(out, in);
  } catch (...) {
    return false;
  }
}

bool transfer(quelm::application* app, const transfer_filter& filter, ostream& out, const char* source_path) {
  try {
    smart_pointer<file> source = open_file(app, source_path, open_binary | open_read);
    if (source.is_null()) return false;
    istream in(source.get());
    return filter(out, in);
  } catch (...) {
    return false;
  }
}

bool transfer(quelm::application*, const transfer_filter& filter, file* destination, file* source) {
  if (destination == nullptr || source == nullptr) return false;
  try {
    ostream out(destination);
    istream in(source);
    return filter(out, in);
  } catch (...) {
    return false;
  }
}

bool transfer(quelm::application* app, const transfer_filter& filter, file* destination, const char* source_path) {
  if (destination == nullptr) return false;
  try {
    // Building the stream is inside the try as well, so a throwing constructor also gives false.
    ostream out(destination);
    return transfer(app, filter, out, source_path);
  } catch (...) {
    return false;
  }
}

bool transfer_path(quelm::application* app, const transfer_filter& filter, const char* destination_path, const char* source_path) {
  if (destination_path == nullptr) return false;
  if (!create_folders_of(path_folder(string(destination_path)))) return false;
  // A temporary in the destination's own folder lets the final move stay on one volume.
  const string temporary = temporary_beside(destination_path);
  if (temporary.is_empty()) return false;
  bool ok = false;
  try {
    smart_pointer<file> source = open_file(app, source_path, open_binary | open_read);
    if (source.is_set()) {
      smart_pointer<file> target = open_file(app, temporary, open_binary | open_create | open_write | open_share_exclusive);
      if (target.is_set()) {
        {
          // The inner scope ends both streams before the target is closed, so neither outlives the
          // open file.
          ostream out(target.get());
          istream in(source.get());
          ok = filter(out, in);
        }
        // Closing inside the try makes a throwing close count as failure, and the temporary is
        // then not moved into place.
        target->close();
      }
    }
  } catch (...) {
    ok = false;
  }
  // Both file pointers ended with the try block, before the move or the delete, which Windows can
  // refuse for a file still open.
  if (ok) return commit_temporary(temporary, destination_path);
  DeleteFileA(temporary);
  return false;
}

}  // namespace file
