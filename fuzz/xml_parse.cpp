// Fuzz target: the XML reader over any bytes, then the writer and a second read of its text; and
// the same bytes read as a document file of its own with file entities allowed, beside links that
// lead out of its folder, whose target must never be opened.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "containers/smart_pointer.h"
#include "object_model/exception/exception.h"
#include "xml/document.h"
#include "xml/parse_options.h"

namespace {

void parse(const char* text, bool forgiving) {
  xml::parse_options options;
  options.force_parse = forgiving;
  smart_pointer<xml::document> d(adopt_new(new xml::document(nullptr, &options)));
  try {
    if (!d->load(text)) return;
  } catch (const exception::base&) {
    // A DOCTYPE the lexer cannot read raises its parsing exception.
    return;
  }
  // What the writer gives must read again.
  const string written = d->get_xml();
  smart_pointer<xml::document> again(adopt_new(new xml::document(nullptr, &options)));
  try {
    again->load(written);
  } catch (const exception::base&) {
  }
  (void)again->get_root()->get_text();
}

// A folder of this process: parts beside the document, and links to a file outside it, whose
// every open the watch reports.
struct document_folder {
  std::filesystem::path folder;
  int watch = -1;
  document_folder() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("xml_parse_fuzz_" + std::to_string(::getpid()));
    folder = root / "doc";
    fs::create_directories(folder / "sub");
    std::ofstream(root / "secret.txt") << "<p>outside</p>";
    std::ofstream(folder / "part.xml") << "<p>in</p>";
    std::ofstream(folder / "sub" / "a.txt") << "a&amp;b";
    std::error_code ignored;
    fs::create_symlink(root / "secret.txt", folder / "link.xml", ignored);
    fs::create_directory_symlink(root, folder / "up", ignored);
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0) ::inotify_add_watch(watch, (root / "secret.txt").c_str(), IN_OPEN);
  }
  ~document_folder() {
    if (watch >= 0) ::close(watch);
    std::error_code gone;
    std::filesystem::remove_all(folder.parent_path(), gone);
  }
  bool outside_opened() const {
    char events[4096];
    return watch >= 0 && ::read(watch, events, sizeof events) > 0;
  }
};

void parse_file(const uint8_t* data, size_t size) {
  static const document_folder place;
  const std::filesystem::path path = place.folder / "doc.xml";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  xml::parse_options options;
  options.load_external_entities = true;
  smart_pointer<xml::document> d(adopt_new(new xml::document(nullptr, &options)));
  try {
    d->load_file(path.c_str());
  } catch (const exception::base&) {
  }
  if (place.outside_opened()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const string text(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
  parse(text.c_str(), (size & 1) != 0);
  if ((size & 2) != 0) parse_file(data, size);
  return 0;
}
