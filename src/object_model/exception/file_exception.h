// file::exception, the exception of the file layer: a cause from a fixed list, the system's
// error number and the file's path.
#pragma once

#include "object_model/exception/exception.h"
#include "text/string.h"

namespace file {

class exception : virtual public io_exception {
public:
  enum cause_code {
    none = 0,
    generic = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };
  using e_cause = cause_code;

  // A missing file or path (causes 2 and 3) captures no stack; no file exception writes its
  // stack when destroyed.
  exception(quelm::application* app, int cause, int os_error, const char* file_name);
  // Fresh parts and a new stack, the source's cause, error, path and process text; ":file".
  exception(const exception& source);
  ~exception() override;

  virtual void set(int cause, int os_error, const char* file_name);
  virtual int get_cause() const { return cause; }
  virtual int get_os_error() const { return os_error; }
  virtual string get_file_path() const { return file_path; }

  // "file error number: <cause> - <system text><process text> - file: <name>". For access denied
  // (5) and sharing violations (32) the process text names the user's processes that hold the
  // file; each call starts it afresh.

  bool get_error_message(string& text, uint32* help_context = nullptr) const override;
  dump_context& dump(dump_context& context) const override;

  // A process found holding a file: noted when the found path's last component equals the
  // exception's (ignoring case): "PID: <id> ( 0x<hex> ) Process Name : <image>".
  void add_process(uint32 process_id, const char* found_path) const;

  // "fileNotFound", ...; "unknown" outside 0 to 14.
  static const char* cause_name(int cause);

  int cause;
  int os_error;
  string file_path;
  mutable string process_text;
};

}  // namespace file

// The system's message text for a Windows error number; empty when it is not known.
string get_system_error_message(int error);
