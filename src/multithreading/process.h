// Child processes and their pipes: the abstract `process::pipe`, `process::bidi_pipe` and
// `process::process`, and the implementations on the platform's pipes and CreateProcess
// (`process::os_pipe`, `process::os_process`).
#pragma once

#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "text/string.h"

namespace process {

class pipe : virtual public object {
public:
  pipe() = default;
  ~pipe() override;

  // Stores the flags (the first: reads never wait; the second: the child's end is the one handed
  // over); true. Implementations make the operating-system pipe.
  virtual bool create(bool first_flag, bool second_flag);
  virtual bool not_inherit_read();
  virtual bool not_inherit_write();
  virtual bool write(const char* text);
  // The text available on the pipe now (never waits); empty in the base.
  virtual string read();
  // Everything read so far.
  virtual string get_text();

  char* m_buffer = nullptr;
  string m_text;
  bool m_first_flag = false;
  bool m_second_flag = false;
};

class bidi_pipe : virtual public object {
public:
  explicit bidi_pipe(quelm::application* app = nullptr);

  // The input pipe, then (when that worked) the output pipe, with the same flags.
  virtual bool create(bool first_flag, bool second_flag);

  // Written by the parent, read by the child.
  smart_pointer<pipe> m_in;
  // Written by the child, read by the parent.
  smart_pointer<pipe> m_out;
};

class process : virtual public object {
public:
  explicit process(quelm::application* app = nullptr);

  // When piped, creates the pipes (false, true) and fails when that fails; stores the piped flag.
  virtual bool create(const char* command_line, bool piped, const char* folder, int32 fourth);
  // Polls has_exited every 100 ms until it is true or the time-out (milliseconds, negative for
  // none) has passed; the last exit code read (0 when none was).
  virtual int32 wait_until_exit(int32 timeout_ms);
  virtual bool has_exited(uint32* exit_code = nullptr);
  virtual bool write(const char* text);
  virtual string read();
  // 0 in the base.
  virtual int32 run_elevated(const char* command_line, const char* parameters, int64 seconds, int64 nanos);
  // False in the base.
  virtual bool terminate();

  smart_pointer<bidi_pipe> m_pipe;
  bool m_piped = false;
};

// A pipe over CreatePipe, read and written through its handles.
class os_pipe : virtual public pipe {
public:
  os_pipe() = default;
  ~os_pipe() override;

  bool create(bool first_flag, bool second_flag) override;
  bool write(const char* text) override;
  string read() override;
  // Closes the writing end this side holds (what a child's standard input sees as its end).
  void close_write();
  // Gives up the end that went to a child.
  void close_read();

  void* m_read = nullptr;
  void* m_write = nullptr;
};

// A child process started with CreateProcess from its command line (split into an argument vector,
// never given to a shell), standard input and output (and errors) on the pipes when piped. The
// destructor ends a child that still runs, with everything it started.
class os_process : virtual public process {
public:
  explicit os_process(quelm::application* app = nullptr);
  ~os_process() override;

  bool create(const char* command_line, bool piped, const char* folder, int32 fourth) override;
  bool has_exited(uint32* exit_code = nullptr) override;
  // Elevation has no counterpart here: -1.
  int32 run_elevated(const char* command_line, const char* parameters, int64 seconds, int64 nanos) override;
  // Kills the child's process group.
  bool terminate() override;

  void* m_process = nullptr;
  uint32 m_process_id = 0;
  uint32 m_exit_code = 259;
};

}  // namespace process
