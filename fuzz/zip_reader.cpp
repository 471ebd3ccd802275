// Fuzz target: an archive held in a memory file, opened, listed, and every entry read whole
// and by seeks, as the screen saver reads its resources; then every entry once more by its place
// in the directory, as extraction reads them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/smart_pointer.h"
#include "object_model/exception/exception.h"
#include "object_model/exception/file_exception.h"
#include "streams/memory_file.h"
#include "streams/zip/entry_listing.h"
#include "streams/zip/in_file.h"
#include "streams/zip/zip_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  smart_pointer<memory_file> file(adopt_new(new memory_file(nullptr, data, static_cast<memsize>(size))));
  zip::InFile archive(nullptr);
  if (!archive.open(file.get(), 0)) return 0;
  zip::entry_listing listing;
  listing.recursive = true;
  archive.list(listing);
  std::vector<unsigned char> buffer(0x10000);
  const auto read_whole = [&] {
    try {
      while (archive.read(buffer.data(), static_cast<memsize>(buffer.size())) != 0) {
      }
    } catch (const file::exception&) {
    }
  };
  for (const zip::directory_entry& entry : archive.get_archive()->directory()) {
    if (archive.open_listed(entry)) read_whole();
  }
  for (const zip::entry_listing::item& item : listing.items) {
    if (!archive.locate(item.name)) continue;
    try {
      while (archive.read(buffer.data(), static_cast<memsize>(buffer.size())) != 0) {
      }
      archive.seek(-3, file::seek_end);
      archive.seek(1, file::seek_begin);
      archive.read(buffer.data(), 16);
    } catch (const file::exception&) {
      // Damaged entry data is reported, never returned as bytes.
    }
  }
  return 0;
}
