// zip::InFile: a read stream over one entry of an archive. It owns the chain of archives that
// leads to the entry (outermost first) and, for archives nested in archives, the entry streams
// they are read from. Archive paths: "pack.zip:dir/file.txt", ".zip:" matched without case,
// each further ".zip:" an archive inside the previous one.
#pragma once

#include <vector>

#include "containers/smart_pointer.h"
#include "streams/binary_file.h"
#include "streams/zip/entry_info.h"

namespace zip {

class File;
struct directory_entry;
struct entry_listing;

class InFile : virtual public ::file::binary_file {
public:
  // What the archive's directory says of the current entry.
  using entry_info = zip::entry_info;

  explicit InFile(quelm::application* app);
  using ::file::binary_file::open;
  // Shares the archive chain and the nested streams.
  InFile(const InFile& source);
  InFile& operator=(const InFile&) = delete;
  ~InFile() override;

  // Joins the archive for writing an entry named name (no bytes reach such an entry).
  virtual bool attach_for_write(File* archive, const char* entry_name);
  // Opens an archive path for writing: the outermost archive is created.
  virtual bool create(const char* path);
  // Resets, then reads the archive held in the file (buffering as zip::File::open). False when
  // the bytes are no archive.
  virtual bool open(::file::file* source, int buffering);
  // Joins the archive and locates the entry in it.
  virtual bool open_entry(File* archive, const char* entry_name);
  // Opens an archive path: the archive alone ("a.zip", "a.zip:") or an entry ("a.zip:d/f.txt"),
  // nested archives included ("a.zip:b.zip:c.txt"); a folder entry is found without its '/'.
  virtual bool open(const char* path);
  // Finds and opens an entry of the innermost archive: ASCII case ignored, '/' and '\' both
  // tried, the name cut at its first ':'.
  virtual bool locate(const char* entry_name);
  // Opens the entry of the innermost archive that this directory record describes, found by its
  // place in the archive rather than by its name: of entries that share a name, each gives its
  // own bytes.
  virtual bool open_listed(const directory_entry& entry);
  // Adds the file folder/relative to the archive being written as the entry "relative" (with
  // '/' separators and the file's local modification time). Throws file::exception when the
  // source cannot be opened or the archive refuses the entry.
  virtual void add_file(const char* folder, const char* relative);
  // Every entry of the innermost archive (recursive) or the top-level ones, from the first
  // entry on; the current entry stays where it was.
  virtual entry_listing& list(entry_listing& listing);
  virtual entry_listing& list_relative(entry_listing& listing);

  // The decompressed bytes of the current entry; throws file::exception (invalidFile) when the
  // entry's data is damaged, its checksum included.
  memsize read(void* data, memsize count) override;
  // An entry stream takes no bytes.
  void write(const void* data, memsize count) override;
  void flush() override;
  // Releases the archive chain; an archive being written is finished (its errors are lost: use
  // finish for them).
  void close() override;
  // Finishes the archives being written; false when one of them failed.
  bool finish();
  filesize seek(filesize offset, ::file::e_seek origin) override;
  filesize get_position() override;
  filesize get_length() override;
  bool is_opened() override;
  string get_file_path() override;
  filesize get_remaining_size() override;

  const string& get_entry_name() const { return m_entry_name; }
  const entry_info& get_entry_info() const { return m_info; }
  File* get_archive() const;

private:
  void reset();
  bool reopen_entry();
  // Opens the reader's current entry; its directory record, when the caller has it, spares
  // reading the record again.
  bool open_current_entry(const directory_entry* known = nullptr);
  void list_entries(entry_listing& listing, bool recursive);

  entry_info m_info;
  string m_entry_name;
  uint64 m_position = 0;
  bool m_entry_open = false;
  std::vector<string> m_components;
  std::vector<smart_pointer<File>> m_chain;
  std::vector<smart_pointer<InFile>> m_nested;
  std::vector<string> m_nested_names;
};

}  // namespace zip
