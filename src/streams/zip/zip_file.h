// zip::File: one open archive, a minizip reader and/or writer over a framework file (a disk
// file, a memory file or an entry of another archive), with an index of its entry names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "streams/file_types.h"
#include "streams/zip/entry_info.h"

namespace file {
class file;
class writer;
}  // namespace file

namespace zip {

struct io_table;

// Where an entry's directory record lies (minizip's file position).
struct entry_position {
  uint64 directory_offset = 0;
  uint64 entry_number = 0;
};

// One record of the archive's central directory, as minizip reads it.
struct directory_entry : entry_info {
  // The name as a 260-byte buffer holds it, up to a zero byte. Its bytes, a zero byte after them,
  // belong to the File that read the directory.
  std::string_view name;
  entry_position position;
};

class File : virtual public ::object {
public:
  using entry_position = zip::entry_position;
  using directory_entry = zip::directory_entry;

  explicit File(quelm::application* app);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Finishes an archive being written (errors are lost here: call close to see them) and closes
  // the reader.
  ~File() override;

  // Reads the archive in the file: directly (buffering 0), through one 32 KiB buffered file (1)
  // or two stacked ones (2 and more). False when the bytes are no archive.
  bool open(::file::file* source, int buffering);
  // The archive at a local path, through two stacked buffers.
  bool open(const char* path);
  // A new archive written into the file through two stacked 256 KiB buffered files; false when
  // minizip cannot start it.
  bool create(::file::file* target);
  bool create(const char* path);
  // Writes the central directory and flushes the buffers into the target; false when any of it
  // failed. Nothing happens for an archive that is not being written.
  bool close();

  // Copies the entry (looked up with exact case, '\' read as '/') to the writer in 1024-byte
  // pieces; false when it is missing or cannot be read.
  bool extract(::file::writer& target, const char16_t* name);
  bool extract(::file::writer& target, const char* name);

  // A minizip reader / new-archive writer named "pad" over the callback table.
  void* unz_open();
  void* zip_open();

  void* get_reader() const { return m_reader; }
  void* get_writer() const { return m_writer; }
  ::file::file* get_stream() const { return m_current.get(); }

  // The first entry whose name equals the name, ASCII letters compared without case (or with
  // case when case_sensitive): minizip's locate, answered from an index built on first use.
  bool find(const char* name, bool case_sensitive, entry_position& position);
  // The same, answering the entry's directory record (null when there is none).
  const directory_entry* find(const char* name, bool case_sensitive);
  // The same for a name of length bytes (no terminator needed).
  const directory_entry* find(const char* name, std::size_t length, bool case_sensitive);
  // Every record of the central directory in order, read in one walk on first use and kept: the
  // listing, the name index and the entries' sizes all come from it.
  const std::vector<directory_entry>& directory();
  // Moves the reader to the entry; false when it cannot.
  bool go_to(const entry_position& position);

private:
  static ::file::file* stream_of(void* context);
  void set_stream(::file::file* source, int buffers, memsize buffer_size);
  void build_index();
  // The central directory read and taken apart in large blocks; false (with a partial result the
  // caller drops) wherever minizip's own walk must decide.
  bool read_directory_records();
  void walk_directory();
  void index_entry(directory_entry entry, std::size_t name_length);
  // A copy of the name with a zero byte after it, in the directory's name blocks.
  std::string_view keep_name(const char* name, std::size_t length);
  void build_name_table();

  smart_pointer<::file::file> m_current;
  smart_pointer<::file::file> m_first_buffer;
  smart_pointer<::file::file> m_stream;
  void* m_reader = nullptr;
  void* m_writer = nullptr;
  std::unique_ptr<io_table> m_io;
  bool m_indexed = false;
  std::vector<directory_entry> m_directory;
  // The entries' names, one after another in blocks that never move.
  std::vector<std::unique_ptr<char[]>> m_names;
  char* m_names_end = nullptr;
  std::size_t m_names_room = 0;
  // The entries that lookups can find (names below 256 bytes), as indexes of m_directory, until
  // the name table is built from them.
  std::vector<uint32_t> m_findable;
  // Open addressing on the hash of the ASCII-folded name, probed linearly: each slot holds an
  // index of m_directory plus one (0: empty). Entries go in in directory order, so along a probe
  // the first entry of a name comes before any later one of the same name, folded or exact.
  std::vector<uint32_t> m_slots;
  // Per entry: first_folded when no earlier entry has the same folded name, first_exact when none
  // has the same name; entries lookups cannot find have neither.
  enum : uint8_t { first_folded = 1, first_exact = 2 };
  std::vector<uint8_t> m_first;
  // The entry after the last one found: names are mostly looked up in directory order, and this
  // one is tried before the table.
  std::size_t m_next = 0;
};

}  // namespace zip
