// The process department of an application: runs command lines as child processes with their
// output collected, waits within a time-out, reports exit codes, and launches programs.
#pragma once

#include <memory>

#include "multithreading/simple_thread.h"
#include "object_model/object.h"
#include "text/string.h"
#include "values/datetime.h"
#include "values/var.h"

namespace process {

class process;

class department : virtual public object {
public:
  explicit department(quelm::application* app = nullptr);

  // The collected output (standard output and errors) of the command as a text value.
  virtual var get_output(const char* command_line, const duration& timeout, int32 ignored = 0,
                         bool* timed_out = nullptr);
  // The exit code: -1 when the child could not be started, 259 when it was still running at the
  // time-out (it is then ended, with what it started).
  virtual int32 run(const char* command_line, const duration& timeout, int32 ignored = 0, bool* timed_out = nullptr);
  virtual int32 run(const char* command_line, int32 ignored, const duration& timeout, bool* timed_out = nullptr);
  // Starts the program of the command line with the rest as its parameters in the folder; true
  // when it was started.
  virtual bool launch(const char* command_line, const char* folder, int32 show);
  // Elevation has no counterpart here: -1.
  virtual int32 run_elevated(const char* command_line, int32 ignored, const duration& timeout,
                             bool* timed_out = nullptr);

  // What one run shares between its caller and its runner (which may outlive a caller that gave up).
  struct run_state;
  class process_thread;

  // One run of one command; the caller's timed-out flag is written when it ends.
  class process_processor : virtual public object {
  public:
    process_processor(quelm::application* app, const char* command_line, const duration& timeout, bool* timed_out,
                      string* output, bool elevated);
    ~process_processor() override;

    std::shared_ptr<run_state> m_state;
    bool* m_timed_out_out;
    int32 m_exit_code = -1;
    bool m_start_failed = false;
    bool m_timed_out = false;
    bool m_elevated;
  };

  // The runner: starts the child, polls it every 100 ms, collects its output.
  class process_thread : virtual public simple_thread {
  public:
    process_thread(quelm::application* app, std::shared_ptr<run_state> state);

    int32 run() override;

    std::shared_ptr<run_state> m_state;
  };

  // A runner's body, on whatever thread runs it; keep_reading tells whether to drain the output
  // after the exit.
  static void run_child(run_state& state, bool (*keep_reading)(void* context), void* context);
};

}  // namespace process
