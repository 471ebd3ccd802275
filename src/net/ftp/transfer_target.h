// Where a transfer's bytes come from and go to: the interface the data loops talk to, a local
// file (ftp::file) and an in-memory text (ftp::output_stream).
#pragma once

#include <string>

#include "containers/smart_pointer.h"
#include "net/ftp/command.h"
#include "object_model/memory/memory.h"
#include "streams/file.h"
#include "streams/file_types.h"
#include "text/string.h"

namespace ftp {

class itransfer_notification : public iinterface {
public:
  // The local side's name, for the observers.
  virtual string local_name() = 0;
  // How many bytes the local side holds now.
  virtual int64 local_size() = 0;
  // Where sending starts.
  virtual void set_start_position(int64 offset) = 0;
  // Stores count received bytes from the start of the buffer.
  virtual void write_received(const ::memory& buffer, int32 count);
  // Up to capacity bytes to send; count 0 ends the transfer.
  virtual void fill_send_buffer(void* bytes, int32 capacity, int32& count);
  // A download that cannot resume starts over: the bytes received from here on replace the
  // local side's, which stay as they are until end_received says the download is complete.
  // True when that can be done.
  virtual bool start_over();
  // The download has ended, complete or not. A side that started over takes the new bytes only
  // when complete (and otherwise keeps its own); false when complete bytes could not take their
  // place.
  virtual bool end_received(bool complete);
};

// A local file through the application's file system.
class file : public itransfer_notification {
public:
  explicit file(quelm::application* app = nullptr) : ::object(app) {}
  ~file() override;

  // Opens the path with the flags; true when a file was had. last_error() then says why not.
  bool open(const string& path, ::file::open_flags flags);
  // Opens a new temporary beside the path (its folders made) to receive into; the path itself is
  // untouched until end_received(true) puts the temporary in its place.
  bool open_replacement(const string& path);
  // With keep, an unfinished replacement that holds bytes still takes the path's place: with
  // nothing there before, those bytes are the start of the remote file for a later restart.
  void keep_partial(bool keep) { m_keep_partial = keep; }
  // An unfinished replacement is removed; the path keeps what it had.
  bool close();
  // The C runtime's text of the error that made the last open fail.
  const string& last_error() const { return m_last_error; }

  string local_name() override { return m_path; }
  int64 local_size() override;
  void set_start_position(int64 offset) override;
  void write_received(const ::memory& buffer, int32 count) override;
  void fill_send_buffer(void* bytes, int32 capacity, int32& count) override;
  bool start_over() override;
  bool end_received(bool complete) override;

  int64 read(void* bytes, int64 capacity);
  int64 write(const void* bytes, int64 count);
  // The current position; -1 without a file.
  int64 position();
  // The new position, or -1 without a file or when the seek failed.
  int64 seek(int64 offset, int origin);

private:
  // Chunks are small: they reach and leave the file in blocks of this size.
  static constexpr std::size_t write_block = 256 * 1024;
  // Writes what waits to be written, and gives back what was read ahead (the file's position is
  // then where the caller left it).
  void flush_pending();

  // Removes the replacement, if one is open.
  void abandon_replacement();

  smart_pointer<::file::file> m_file;
  string m_path;
  // The temporary a replacement is written to; empty while the path itself is open.
  string m_temporary;
  bool m_keep_partial = false;
  string m_last_error;
  std::string m_pending;
  std::string m_ahead;
  std::size_t m_ahead_used = 0;
};

// An in-memory text with a read position: what a listing is collected in.
class output_stream : public itransfer_notification {
public:
  class implementation : virtual public ::object {
  public:
    implementation(const string& line_end, const string& name) : line_end(line_end), name(name) {}
    // The text from the position up to the next line end, the position moved past it; false
    // when no line end follows.
    virtual bool read_line(string& line);
    virtual void read(void* bytes, int32 capacity, int32& count);

    string data;
    int32 position = 0;
    string line_end;
    string name;
  };

  output_stream(const string& line_end, const string& name);

  string local_name() override { return m_impl->name; }
  int64 local_size() override { return m_impl->data.get_length(); }
  void set_start_position(int64 offset) override;
  void write_received(const ::memory& buffer, int32 count) override;
  void fill_send_buffer(void* bytes, int32 capacity, int32& count) override;
  bool start_over() override;
  bool end_received(bool complete) override;

  bool read_line(string& line) { return m_impl->read_line(line); }
  // What follows the position when no line end follows it (a last line without one).
  string rest() const;
  void rewind() { m_impl->position = 0; }
  const string& data() const { return m_impl->data; }
  void set_data(const string& text) { m_impl->data = text; }

private:
  smart_pointer<implementation> m_impl;
  // What the text held when a download started over, until it ends.
  string m_kept;
  bool m_started_over = false;
};

}  // namespace ftp
