// Archives as folders.
#include "streams/zip/util.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "containers/smart_pointer.h"
#include "filesystem/listing.h"
#include "object_model/whole_file.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file.h"
#include "streams/file_helpers.h"
#include "streams/zip/entry_listing.h"
#include "streams/zip/in_file.h"
#include "streams/zip/zip_file.h"

namespace zip {

namespace {

// Copies until a read gives 0 bytes, so true is the one result it can return; anything thrown on
// the way passes to the caller, and Util::extract turns that into false.
bool copy_entry(InFile& entry, ::file::file& target) {
  char piece[0x10000];
  for (;;) {
    const memsize got = entry.read(piece, sizeof piece);
    if (got == 0) return true;
    target.write(piece, got);
  }
}

// WriteFile may take fewer bytes than offered, so the inner loop goes on from the first unwritten
// byte. A write that succeeds with 0 bytes counts as failure, or the loop would never end. The
// handle stays open for the caller to close.
bool copy_entry_to_handle(InFile& entry, HANDLE target) {
  char piece[0x10000];
  for (;;) {
    const memsize got = entry.read(piece, sizeof piece);
    if (got == 0) return true;
    for (memsize done = 0; done < got;) {
      DWORD wrote = 0;
      if (!WriteFile(target, piece + done, got - done, &wrote, nullptr) || wrote == 0) return false;
      done += wrote;
    }
  }
}

// Gives the index of the dot in the last ".zip:", or -1. For "a.zip:b.zip:c" the hits are 1 and 7,
// so ls splits at 7 into the archive "a.zip:b.zip" and the folder "c".
strsize last_zip_colon(const string& text) {
  strsize last = -1;
  for (strsize hit = text.find_ci(".zip:", 0); hit >= 0; hit = text.find_ci(".zip:", hit + 1)) last = hit;
  return last;
}

}  // namespace

bool Util::ls(quelm::application* app, const char* path_text, entry_listing& listing) {
  const string path(path_text != nullptr ? path_text : "");
  string archive;
  string folder;
  string open_text;
  // A path that ends in ".zip" means the root of that archive, even when it lies inside another
  // one: the folder stays empty and the text to open gets a closing colon.
  if (path.ends_with_ci(".zip")) {
    archive = path;
    open_text = path + ":";
  } else {
    const strsize split = last_zip_colon(path);
    if (split < 0) return false;
    archive = path.left(split + 4);
    folder = path.mid(split + 5);
    open_text = path;
  }
  InFile stream(app);
  if (!stream.open(open_text)) return false;
  std::string wanted(folder.c_str());
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  // The folder takes the form of an entry prefix: "\dir\sub" becomes "dir/sub/". The closing slash
  // keeps "dir" from matching "dirty/x", and an empty prefix matches all names.
  if (!wanted.empty() && wanted[0] == '/') wanted.erase(0, 1);
  if (!wanted.empty() && wanted.back() != '/') wanted.push_back('/');
  entry_listing all;
  // The stream lists all depths here; the caller's own recursive flag is applied in the loop
  // below.
  all.recursive = true;
  stream.list(all);
  // The extra 1 counts the colon, so "pack.zip" gives 9. It is also the floor when closing slashes
  // are trimmed, so trimming can't reach into the archive part.
  const strsize base = archive.get_length() + 1;
  for (const entry_listing::item& entry : all.items) {
    std::string name(entry.name.c_str());
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.size() < wanted.size() || string(name.substr(0, wanted.size()).c_str()).compare_ci(wanted.c_str()) != 0) continue;
    if (name.size() == wanted.size()) continue;  // the folder itself
    const std::string rest = name.substr(wanted.size());
    const std::size_t slash = rest.find('/');
    // Without recursion a name stays if it has no slash or its first slash is its last character:
    // "a.txt" and "sub/" pass, "sub/x" does not.
    if (!listing.recursive && slash != std::string::npos && slash + 1 != rest.size()) continue;
    entry_listing::item item = entry;
    item.path = archive + ":" + string(name.c_str());
    while (item.path.get_length() > base && item.path[item.path.get_length() - 1] == '/') item.path.truncate(item.path.get_length() - 1);
    item.relative_start = base;
    listing.items.push_back(item);
  }
  return true;
}

// Collects into its own listing first, so the caller's listing is untouched when the archive or
// folder can't be opened.
bool Util::ls(quelm::application* app, ::file::listing& listing) {
  entry_listing entries;
  entries.recursive = listing.m_recursive;
  if (!ls(app, listing.m_folder.c_str(), entries)) return false;
  for (const entry_listing::item& item : entries.items) {
    ::file::path entry = ::file::path::path_from_listing(item.path, item.folder ? 1 : 0, static_cast<int64>(item.size));
    entry.set_relative_start(static_cast<int>(item.relative_start));
    listing.add(entry);
  }
  return true;
}

// Turns the text into the form of a folder entry and answers whether that opens:
// "pack.zip:dir\sub" is tried as "pack.zip:dir/sub/", while "pack.zip" is tried as "pack.zip:". At
// least one character must stand before ".zip:".
bool Util::is_dir(quelm::application* app, const char* text_in) {
  const string text(text_in != nullptr ? text_in : "");
  string work;
  if (text.ends_with_ci(".zip")) {
    work = text + ":";
  } else if (text.find_ci(".zip:", 0) >= 1) {
    work = text;
  } else {
    return false;
  }
  std::string normal(work.c_str());
  std::replace(normal.begin(), normal.end(), '\\', '/');
  if (normal.back() != '/' && normal.back() != ':') normal.push_back('/');
  InFile stream(app);
  return stream.open(normal.c_str());
}

bool Util::extract(quelm::application* app, const char* archive_path, const char* destination) {
  InFile stream(app);
  if (!stream.open(archive_path)) return false;
  if (destination == nullptr) return true;
  // The root of an archive passes the test for opening above, but it has no entry name and so
  // nothing to copy. Checking before the target is opened avoids creating a file for it.
  if (stream.get_entry_name().is_empty()) return false;
  smart_pointer<::file::file> target =
      ::file::open_file(app, destination, ::file::open_create_folders | ::file::open_create | ::file::open_write);
  if (target.is_null()) return false;
  try {
    copy_entry(stream, *target);
    // Closing belongs inside the try, so an exception raised by the close also makes the result
    // false.
    target->close();
  } catch (...) {
    return false;
  }
  return true;
}

// The destination comes first here, the reverse of Util::extract. Both are const char*, so swapped
// arguments would still compile.
bool extract(quelm::application* app, const char* destination, const char* archive_path) {
  Util util;
  return util.extract(app, archive_path, destination);
}

bool Util::is_safe_entry_name(const char* name) { return ::file::is_relative_below(name); }

// A failing entry sets the result to false and the walk goes on, so false can still mean that
// other entries were written. The early returns come before any entry is touched.
bool Util::extract_all(quelm::application* app, const ::file::path& destination_folder, const ::file::path& archive_file,
                       const std::vector<string>* prefixes) {
  smart_pointer<::file::file> source = ::file::open_file(app, archive_file.str(), ::file::open_binary | ::file::open_read);
  if (source.is_null()) return false;
  InFile stream(app);
  if (!stream.open(source.get(), 2)) return false;
  if (!::file::create_folders_of(destination_folder.str())) return false;
  // Entries are walked by their place in the directory, not looked up by name: entries that share
  // a name, exactly or up to case, each give their own bytes. Where two land on the same path the
  // later one replaces the earlier, as unzip -o and Python's zipfile leave it.
  const std::vector<File::directory_entry>& entries = stream.get_archive()->directory();
  bool ok = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const File::directory_entry& entry = entries[i];
    // A copy, because the prefix is cut from it below while the directory's own name must stay
    // whole.
    string name(entry.name);
    // Folder entries write nothing and don't affect the result, so an empty folder in the archive
    // is not recreated.
    if (name.is_empty() || name.ends_with("/") || name.ends_with("\\")) continue;
    // The match also cuts the prefix off, and the name test and target path below must see the
    // shortened name: with the prefix "data/", "data//etc/x" turns into "/etc/x".
    if (prefixes != nullptr && find_prefix_ci(name, *prefixes) < 0) continue;
    // A climbing name is refused outright rather than resolved to some other place inside.
    if (!is_safe_entry_name(name)) {
      ok = false;
      continue;
    }
    // Opened component by component without following links, so a link already standing in the
    // folder (or planted there while we write) cannot carry an entry outside it.
    std::string relative(name.c_str());
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Opened before the target is created, so an entry that can't be opened leaves no empty file
    // behind.
    if (!stream.open_listed(entry)) {
      ok = false;
      continue;
    }
    HANDLE target = platform::create_file_below(destination_folder.str().c_str(), relative.c_str());
    if (target == INVALID_HANDLE_VALUE) {
      ok = false;
      continue;
    }
    // Exceptions are caught inside the loop so that the handle is still closed below and the next
    // entry gets its turn.
    try {
      if (!copy_entry_to_handle(stream, target)) ok = false;
    } catch (...) {
      ok = false;
    }
    if (!CloseHandle(target)) ok = false;
  }
  return ok;
}

bool Util::extract_all(quelm::application* app, const char* destination_folder, const char* archive_file,
                       const std::vector<string>* prefixes) {
  return extract_all(app, ::file::path(destination_folder != nullptr ? destination_folder : ""),
                     ::file::path(archive_file != nullptr ? archive_file : ""), prefixes);
}

// List order decides, not length: with "a/" before "a/b/", the name "a/b/c" gives 0 and becomes
// "b/c". Without a match the name is unchanged.
int Util::find_prefix(string& name, const std::vector<string>& prefixes) {
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    if (name.begins(prefixes[i])) {
      name = name.mid(prefixes[i].get_length());
      return static_cast<int>(i);
    }
  }
  return -1;
}

int Util::find_prefix_ci(string& name, const std::vector<string>& prefixes) {
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    if (name.begins_ci(prefixes[i])) {
      name = name.mid(prefixes[i].get_length());
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The text is tested first, so a file with another ending is never opened.
bool Util::is_archive(quelm::application* app, const char* text) {
  if (text == nullptr || std::strlen(text) < 4 || !string(text).ends_with_ci(".zip")) return false;
  smart_pointer<File> archive(adopt_new(new File(app)));
  return archive->open(text);
}

}  // namespace zip
