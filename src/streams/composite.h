// file::composite: presents a held file under its own type; every operation goes to it.
#pragma once

#include "containers/smart_pointer.h"
#include "streams/file.h"

namespace file {

// Works as a base for files that change only some operations: a derived type overrides those and
// lets the others reach the held file. The only state here is one smart pointer, which may be null
// and can be exchanged at run time. Position, length and open state therefore belong to the held
// file, and two composites over one file see each other's seeks.
class composite : virtual public file {
public:
  explicit composite(::file::file* held = nullptr);
  ~composite() override;

  ::file::file* get_held() const { return m_held.get(); }
  // Only the pointer changes: no flush or seek is asked for here, and the new file keeps the
  // position it already had.
  void set_held(::file::file* held) { m_held = held; }

  memsize read(void* data, memsize count) override;
  filesize find(const void* pattern, memsize length, const filesize* limit) override;
  memsize transfer_to(writer& target, memsize chunk) override;
  void write_counted(const void* data, memsize count, memsize* written) override;
  void write(const void* data, memsize count) override;
  void transfer_from(reader& source, memsize chunk) override;
  void close() override;
  void flush() override;
  filesize seek(filesize offset, e_seek origin) override;
  filesize get_position() override;
  byte* get_memory_data() override;
  memsize get_memory_size() const override;
  bool set_memory_size(memsize size) override;
  bool get_status(file_status& status) override;
  string get_file_name() override;
  string get_file_title() override;
  string get_file_path() override;
  void set_file_path(const char* path) override;
  result_pointer open(const string& path, open_flags flags) override;
  ::file::file* duplicate() override;
  void set_length(filesize length) override;
  filesize get_length() override;
  void lock_range(filesize position, filesize count) override;
  void unlock_range(filesize position, filesize count) override;
  void abort() override;
  bool is_opened() override;
  bool is_valid() override;
  bool read_line(string& line) override;
  filesize get_remaining_size() override;

private:
  ::file::file& held() const;
  // Null until a file is given, since the constructor's argument defaults to null; test get_held()
  // before relying on it.
  smart_pointer<::file::file> m_held;
};

}  // namespace file
