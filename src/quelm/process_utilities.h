// Process-wide helpers of the lowest layer: formatted debug output, launching through the shell,
// copying a resource into memory, raising the calling thread's priority and mapping an integer
// progress onto a fractional range. The 32-bit drawing surface the saver paints into is made by
// create_dib_section_32bpp of the second layer (zorth/application.h).
#pragma once

#include "containers/scalar_source.h"
#include "object_model/exception/debug_print.h"
#include "object_model/object.h"
#include "platform/kernel/win_types.h"
#include "platform/resources/resources.h"

class memory;

namespace quelm {

// A program (found as given or along PATH) with its parameters split into an argument vector, in
// the folder; a document or web page is opened by the desktop. With `elevate` the program runs
// through the elevation program. When `process_id` is given it receives the started process's id.
// True when it started.
bool shell_execute(const char* file, const char* parameters, const char* folder, int show, bool elevate,
                   uint32* process_id);

// The resource's bytes of this executable into the memory; the memory is left as it was when the
// resource cannot be loaded.
void load_resource_to_memory(memory& target, HRSRC resource);

// The calling thread at the highest normal priority; false when the system refuses it (raising
// needs RLIMIT_NICE or CAP_SYS_NICE here).
bool raise_thread_priority();

// Splits a copy of the command line into at most 32 arguments (the program included), kept for
// the process until free_command_line: argument 0 is the text up to the first white space, or
// inside the quotes when the line starts with one (a line that ends before its closing quote
// gives 0); each further argument runs to the next white space, or inside its quotes (an opening
// quote without its closing one takes the rest of the line). Answers the count.
int split_command_line(const char* line);
// The arguments of the last split, followed by null; null when there is none.
const char* const* command_line_arguments();
void free_command_line();

// The run-time library's error number, set and read; the library's own failure goes through
// throw_if_crt_error.
void set_errno(int value);
int get_errno();
// Hands the two values to the system of the calling thread's application; 0. A thread without a
// framework thread object, or an application without a system, hands nothing.
int forward_to_system(int64 first, int64 second);

// What an int_progress reports to.
class progress_listener {
public:
  virtual ~progress_listener() = default;
  virtual void on_progress(double value) = 0;
};

// Watches one integer scalar and reports start + rate × (end − start) to its listener at every change,
// the rate being the scalar's place between its minimum and maximum (an empty range counts as done).
class int_progress : virtual public ::object, public scalar_listener {
public:
  explicit int_progress(quelm::application* app = nullptr);
  ~int_progress() override;

  // Binds the scalar (becoming its source's listener), the listener and the output range.
  void set_handles(scalar_source* source, int32 id, progress_listener* listener, double start = 0.0,
                   double end = 1.0);
  // A value within the scalar's range goes to the source, and the progress is reported; any other
  // value, or an unbound scalar, changes nothing.
  virtual void set_value(int64 value);
  // Reports the scalar's progress to the listener (when there is one).
  virtual void on_changed(int64 id);
  // One more: the scalar's value plus 1, then the report.
  virtual void step();
  void on_set_scalar(scalar_source* source, int32 id, int64 value, int64 extra) override;

  double m_start = 0.0;
  double m_end = 1.0;
  scalar<int64> m_scalar;
  progress_listener* m_listener = nullptr;
};

}  // namespace quelm
