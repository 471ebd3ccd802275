// The archive entry stream.
#include "streams/zip/in_file.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "object_model/exception/exception.h"
#include "object_model/exception/result.h"
#include "object_model/exception/file_exception.h"
#include "object_model/memory/memory.h"
#include "streams/file_failure.h"
#include "streams/file_helpers.h"
#include "streams/file_status.h"
#include "streams/zip/archive_path.h"
#include "streams/zip/entry_listing.h"
#include "streams/zip/zip_file.h"

namespace zip {

namespace {


// Reads one entry of a zip archive as a stream over minizip, lists the entries, and adds files to
// an archive being written. Opening a path builds m_chain from the outermost archive inwards, and
// its last element is the one that lookups and reads use. From there locate turns a name into a
// directory record, open_listed moves the reader to that record and opens it, and read advances
// m_position. A minizip reader has one entry open at a time, so m_entry_open has to follow the
// opens and closes. Writing takes the same chain through create and add_file, but uses the
// archive's writer.
string with_separator(const char* name, char from, char to) {
  std::string text(name != nullptr ? name : "");
  std::replace(text.begin(), text.end(), from, to);
  return string(text);
}

// An archive inside the archive counts as a folder too, so "b.zip" answers true just as "dir/"
// does. The test for 4 bytes keeps the comparison from starting before the name.
bool is_folder_name(const char* name, std::size_t n) {
  if (n == 0) return false;
  if (name[n - 1] == '/' || name[n - 1] == '\\') return true;
  return n >= 4 && std::memcmp(name + n - 4, ".zip", 4) == 0;
}

// An entry name as a path of this system: '/' separators, no trailing separator. A name that
// already is one gives its own text (the two strings share a block).
string listed_path(const string& stored, const char* name, std::size_t length) {
  // The loop stops at one character, so a lone "/" survives; "dir\sub/" goes from 8 to 7 and ends
  // up as "dir/sub".
  std::size_t kept = length;
  while (kept > 1 && (name[kept - 1] == '/' || name[kept - 1] == '\\')) --kept;
  if (kept == length && std::memchr(name, '\\', length) == nullptr) return stored;
  string path;
  if (kept == 0) return path;
  char* into = path.get_buffer_set_length(static_cast<strsize>(kept));
  for (std::size_t i = 0; i < kept; ++i) into[i] = name[i] == '\\' ? '/' : name[i];
  path.release_buffer(static_cast<strsize>(kept));
  return path;
}

// Names of this many bytes or more are never found in an archive.
constexpr std::size_t findable_length = 256;

// A folder entry such as "dir/" has its first slash at the very end and still counts as top level,
// while "dir/f.txt" does not.
bool top_level(const char* name) {
  const char* slash = std::strchr(name, '/');
  return slash == nullptr || slash[1] == '\0';
}

}  // namespace

int entry_listing::find(const char* path) const {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].path.compare_ci(path) == 0) return static_cast<int>(i);
  }
  return -1;
}

InFile::InFile(quelm::application* app) : object(app), ::file::file(app), ::file::binary_file(app) {}

InFile::InFile(const InFile& source)
    : object(source.get_app()),
      ::file::file(source),
      ::file::binary_file(source.get_app()),
      m_info(source.m_info),
      m_entry_name(source.m_entry_name),
      m_position(source.m_position),
      m_components(source.m_components),
      m_chain(source.m_chain),
      m_nested(source.m_nested),
      m_nested_names(source.m_nested_names) {}

InFile::~InFile() { close(); }

// The innermost archive is the last in the chain. The pointer is borrowed: it carries no reference
// for the caller.
File* InFile::get_archive() const { return m_chain.empty() ? nullptr : m_chain.back().get(); }

void InFile::reset() {
  // Innermost first: an inner archive reads through the entry stream of the one around it.
  while (!m_chain.empty()) m_chain.pop_back();
  while (!m_nested.empty()) m_nested.pop_back();
  m_components.clear();
  m_nested_names.clear();
  m_entry_name.clear();
  m_position = 0;
  m_entry_open = false;
  m_info = entry_info();
}

void InFile::close() { reset(); }

// Closes each archive explicitly, innermost first, because reset would drop them without telling
// whether they succeeded. One failure does not stop the walk, so the outer archives are still
// closed.
bool InFile::finish() {
  bool ok = true;
  for (auto it = m_chain.rbegin(); it != m_chain.rend(); ++it) {
    if (it->is_set() && !(*it)->close()) ok = false;
  }
  reset();
  return ok;
}

bool InFile::attach_for_write(File* archive, const char* entry_name) {
  m_chain.push_back(smart_pointer<File>(archive));
  m_entry_name = entry_name != nullptr ? entry_name : "";
  return true;
}

// Appends to the chain without a reset. A nested stream made by open thus gets the surrounding
// archive as its own innermost one and looks its entry up there.
bool InFile::open_entry(File* archive, const char* entry_name) {
  m_chain.push_back(smart_pointer<File>(archive));
  return locate(entry_name);
}

bool InFile::open(::file::file* source, int buffering) {
  reset();
  smart_pointer<File> archive(adopt_new(new File(get_app())));
  m_chain.push_back(archive);
  if (!archive->open(source, buffering)) {
    reset();
    return false;
  }
  return true;
}

bool InFile::open(const char* path) {
  reset();
  const archive_path parts(path);
  if (parts.components.empty()) return false;
  smart_pointer<File> outer(adopt_new(new File(get_app())));
  m_chain.push_back(outer);
  if (!outer->open(parts.components.front())) {
    reset();
    return false;
  }
  for (std::size_t k = 1; k < parts.components.size(); ++k) {
    smart_pointer<InFile> nested(adopt_new(new InFile(get_app())));
    // Stored before it is used, so that the stream stays alive for as long as the inner archive
    // reads through it.
    m_nested.push_back(nested);
    smart_pointer<File> inner(adopt_new(new File(get_app())));
    // For "a.zip:b.zip:c.txt", the nested stream opens entry b.zip of a.zip, and the inner archive
    // is then read out of that stream. The chain ends with two archives and m_nested with one
    // stream.
    if (!nested->open_entry(m_chain.back().get(), parts.components[k]) || !inner->open(nested.get(), 2)) {
      reset();
      return false;
    }
    m_chain.push_back(inner);
    m_nested_names.push_back(parts.components[k]);
  }
  m_components = parts.components;
  // With the archive alone no entry is open: read gives 0 and get_remaining_size gives -1 until
  // locate or open_listed succeeds.
  if (parts.ends_with_colon || parts.archive_only) return true;
  if (locate(parts.entry)) return true;
  // Folder entries are stored with a closing slash, so for "a.zip:d" the second search asks for
  // "d/".
  return locate(parts.entry + "/");
}

// The caller must have checked that there is a reader and have it standing on the wanted entry,
// since nothing here moves it.
bool InFile::open_current_entry(const directory_entry* known) {
  void* reader = get_archive()->get_reader();
  if (unzOpenCurrentFile(reader) != UNZ_OK) return false;
  if (known != nullptr) {
    m_info = static_cast<const entry_info&>(*known);
    m_entry_open = true;
    return true;
  }
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    // The entry was already opened above, so it is closed again to match m_entry_open, which is
    // still false.
    unzCloseCurrentFile(reader);
    return false;
  }
  m_info = entry_info_of(info);
  m_entry_open = true;
  return true;
}

bool InFile::locate(const char* entry_name) {
  File* archive = get_archive();
  if (archive == nullptr || archive->get_reader() == nullptr || entry_name == nullptr) return false;
  // The name up to its first ':', with '/' separators.
  char located[findable_length];
  std::size_t length = 0;
  for (char c = entry_name[0]; c != '\0' && c != ':'; c = entry_name[++length]) {
    // A name of 255 bytes still fits; one more gives false, so a cut-off name is never searched
    // for.
    if (length == findable_length - 1) return false;
    located[length] = c == '\\' ? '/' : c;
  }
  const File::directory_entry* entry = archive->find(located, length, false);
  if (entry == nullptr) {
    // Archives may store backslashes, so "dir/f.txt" is tried again as "dir\f.txt". It is rebuilt
    // from entry_name, whose indices match those of located.
    for (std::size_t i = 0; i < length; ++i) located[i] = entry_name[i] == '/' ? '\\' : entry_name[i];
    entry = archive->find(located, length, false);
    if (entry == nullptr) return false;
  }
  if (!open_listed(*entry)) return false;
  // open_listed has just set the name as the archive stores it; this replaces it with the spelling
  // that was searched for.
  m_entry_name = string(located, static_cast<strsize>(length));
  return true;
}

bool InFile::open_listed(const directory_entry& entry) {
  File* archive = get_archive();
  if (archive == nullptr || archive->get_reader() == nullptr) return false;
  // The open entry has to be closed before the reader moves. The flag drops with it, so if the
  // move or the open fails, read gives 0.
  if (m_entry_open) unzCloseCurrentFile(archive->get_reader());
  m_entry_open = false;
  if (!archive->go_to(entry.position) || !open_current_entry(&entry)) return false;
  m_position = 0;
  m_entry_name = string(entry.name);
  return true;
}

// Starts the current entry again from its first byte. It does not search by name, so the reader
// must still stand on that entry, and the caller has to set m_position back to 0.
bool InFile::reopen_entry() {
  File* archive = get_archive();
  if (archive == nullptr || archive->get_reader() == nullptr || m_entry_name.is_empty()) return false;
  if (m_entry_open) unzCloseCurrentFile(archive->get_reader());
  m_entry_open = false;
  return open_current_entry();
}

memsize InFile::read(void* data, memsize count) {
  if (count == 0 || !m_entry_open) return 0;
  void* reader = get_archive()->get_reader();
  const int got = unzReadCurrentFile(reader, data, count);
  if (got < 0) throw ::file::exception(get_app(), ::file::exception::invalidFile, got, m_entry_name);
  // The checksum is compared only here, on the read that finds no more bytes. A caller that stops
  // after exactly get_length() bytes has not had it checked; reading on until 0 does that.
  if (got == 0) {
    // The end of the entry: its checksum says whether the bytes were the stored ones.
    m_entry_open = false;
    // m_entry_open is already false, so after a throw here a further read gives 0 and does not
    // touch the closed entry.
    if (unzCloseCurrentFile(reader) == UNZ_CRCERROR) {
      throw ::file::exception(get_app(), ::file::exception::invalidFile, UNZ_CRCERROR, m_entry_name);
    }
    return 0;
  }
  m_position += static_cast<uint64>(got);
  return static_cast<memsize>(got);
}

void InFile::write(const void*, memsize) {}

void InFile::flush() {}

// Compressed data can only be read forwards, so a step back reopens the entry and skips from its
// start. From 5000 to 3000 in an intact entry, that means reads of 1024, 1024 and 952 bytes. Long
// steps back therefore cost as much as reading up to the target.
filesize InFile::seek(filesize offset, ::file::e_seek origin) {
  uint64 target = 0;
  switch (origin) {
    case ::file::seek_begin: target = static_cast<uint64>(std::max<filesize>(offset, 0)); break;
    case ::file::seek_current:
      // At position 30, an offset of -50 gives 0. An offset of -10 wraps as an unsigned value, and
      // the sum wraps back to 20.
      target = offset < 0 && static_cast<uint64>(-offset) > m_position ? 0 : m_position + static_cast<uint64>(offset);
      break;
    case ::file::seek_end: {
      const auto size = static_cast<filesize>(m_info.uncompressed_size);
      // In an entry of 100 bytes, an offset of -10 gives 90 and +10 is held at 100.
      target = static_cast<uint64>(std::clamp<filesize>(size + offset, 0, size));
      break;
    }
    default: throw invalid_argument_exception(get_app(), "zip::InFile::seek invalid seek option");
  }
  target = std::min(target, m_info.uncompressed_size);
  if (target < m_position) {
    if (!reopen_entry()) return -1;
    // read adds to m_position, so it must start from 0 again for the skip below to count
    // correctly.
    m_position = 0;
  }
  char scratch[1024];
  while (target > m_position) {
    const auto ask = static_cast<memsize>(std::min<uint64>(sizeof scratch, target - m_position));
    // A short read ends the skip, and the result is then the position reached, not the one asked
    // for.
    if (read(scratch, ask) < ask) break;
  }
  return static_cast<filesize>(m_position);
}

filesize InFile::get_position() { return static_cast<filesize>(m_position); }

filesize InFile::get_length() { return static_cast<filesize>(m_info.uncompressed_size); }

bool InFile::is_opened() { return !m_chain.empty() && m_chain.back().is_set(); }

string InFile::get_file_path() { return m_entry_name; }

filesize InFile::get_remaining_size() {
  if (m_entry_name.is_empty()) return -1;
  // The min keeps the unsigned subtraction from wrapping round to a huge size.
  return static_cast<filesize>(m_info.uncompressed_size - std::min(m_position, m_info.uncompressed_size));
}

void InFile::list_entries(entry_listing& listing, bool recursive) {
  File* archive = get_archive();
  if (archive == nullptr || archive->get_reader() == nullptr) return;
  const std::vector<File::directory_entry>& entries = archive->directory();
  listing.items.reserve(listing.items.size() + entries.size());
  for (const File::directory_entry& entry : entries) {
    const char* name = entry.name.data();
    if (!recursive && !top_level(name)) continue;
    const std::size_t length = entry.name.size();
    string stored(name, static_cast<strsize>(length));
    string path = listed_path(stored, name, length);
    // The values follow the field order of entry_listing::item, so a change there must be made
    // here too. The relative start is 0 because the names are given from the archive's root.
    listing.items.push_back({std::move(path), std::move(stored), 0, is_folder_name(name, length), entry.uncompressed_size});
  }
}

entry_listing& InFile::list(entry_listing& listing) {
  list_entries(listing, listing.recursive);
  return listing;
}

entry_listing& InFile::list_relative(entry_listing& listing) { return list(listing); }

bool InFile::create(const char* path) {
  reset();
  const archive_path parts(path);
  if (parts.components.empty()) return false;
  // An archive inside an archive would be written into an entry stream that keeps no bytes, so
  // the outer archive would come out empty while the call said yes: refused before anything is
  // made.
  if (parts.components.size() > 1) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  smart_pointer<File> outer(adopt_new(new File(get_app())));
  m_chain.push_back(outer);
  if (!outer->create(parts.components.front())) {
    reset();
    return false;
  }
  m_components = parts.components;
  return true;
}

void InFile::add_file(const char* folder, const char* relative) {
  File* archive = get_archive();
  if (archive == nullptr || archive->get_writer() == nullptr) {
    throw ::file::exception(get_app(), ::file::exception::invalidFile, -1, relative);
  }
  const string source_path = ::file::path_join(folder != nullptr ? folder : "", relative != nullptr ? relative : "");
  smart_pointer<::file::file> source = ::file::open_file(get_app(), source_path, ::file::open_binary | ::file::open_read);
  if (source.is_null()) throw "failed to open file for compressing";
  ::file::file_status status;
  // Zeroed, so the date stays all zero when the status or the local time cannot be had. The zero
  // DOS date makes minizip take the date from tmz_date.
  zip_fileinfo record{};
  if (source->get_status(status)) {
    // The local wall-clock time of the last change: what unzip shows and restores.
    std::tm local{};
    if (status.m_mtime.get_local_tm(&local) != nullptr) {
      record.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
      record.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
      record.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
      record.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
      record.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
      // The C library counts years from 1900, so 124 becomes 2024. The month is 0 to 11 on both
      // sides and is copied unchanged.
      record.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
  }
  // ZIP names use '/' whatever the system's separator.
  const string entry = with_separator(relative, '\\', '/');
  void* writer = archive->get_writer();
  if (zipOpenNewFileInZip(writer, entry, &record, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK) {
    throw ::file::exception(get_app(), ::file::exception::generic, -1, entry);
  }
  ::memory piece(get_app());
  if (!piece.allocate(0x40000)) throw memory_exception(get_app());
  bool written = true;
  try {
    for (;;) {
      const memsize got = source->read(piece.get_data(), piece.get_size());
      if (got == 0) break;
      if (zipWriteInFileInZip(writer, piece.get_data(), got) != ZIP_OK) {
        // Noted instead of thrown, so that the entry is still closed below before the failure is
        // reported.
        written = false;
        break;
      }
    }
  } catch (...) {
    // Closes the entry before the exception goes on, so that the writer is not left with it open.
    zipCloseFileInZip(writer);
    throw;
  }
  // The close stands first so that it runs even after a failed write; with the operands swapped,
  // the short circuit would skip it. It can also fail by itself, as it writes out what is still
  // buffered.
  if (zipCloseFileInZip(writer) != ZIP_OK || !written) {
    throw ::file::exception(get_app(), ::file::exception::diskFull, -1, entry);
  }
}

}  // namespace zip
