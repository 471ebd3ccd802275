// call_stack, the captured call-stack text of every exception, and exception::engine, the
// process-wide capture and symbol engine that formats it.
#pragma once

#include <cstddef>
#include <mutex>

#include "object_model/object.h"

// Holds the call stack of the moment it was built: the return addresses are taken then, and
// turned into text (run-time heap text, null when nothing was captured) when the text is first
// asked for, so an exception that nobody reads costs no symbol lookups. A virtual base of
// every framework exception.
class call_stack : virtual public object {
public:
  // Captures with 3 frames left out, so the text begins with the exception's constructor.
  call_stack();
  // skip -1: nothing captured; -2: 3 frames left out; other values: that many. When the
  // object part has no application, app (or else the calling thread's) becomes it.
  call_stack(quelm::application* app, int skip);
  // Duplicates the source's stack (its text, or the addresses not yet formatted); captures nothing.
  call_stack(const call_stack& source);
  call_stack& operator=(const call_stack& source);
  ~call_stack() override;

  // The calling thread's stack, `skip` frames left out after the capture's own two, formatted
  // with the default frame format. The caller frees it with std::free. Never null.
  static char* capture_text(int skip);
  // "%f(%l) : %s\n": file, line in parentheses, " : ", symbol and "()". The file and line are
  // there only while source lines are on (exception::engine::set_source_lines); otherwise the
  // line lookup is not made and a frame reads " (0) : symbol()", as for a module without debug
  // information.
  static const char* default_format();

  // The text of the captured stack, formatted on the first call; null when nothing was captured.
  const char* get_stack_text() const;
  // Replaces the text with a copy of `text` (null: none).
  void set_stack_text(const char* text);

protected:
  // Writes the stack text to the debug output as debug_print("%s", text) would, formatting no
  // more frames than that output keeps when the text has not been asked for yet, and none at all
  // while the debug output is discarded.
  void write_stack_text() const;

  mutable char* m_stack_text = nullptr;

private:
  // The return addresses of the capture, innermost first, after the frames left out (run-time
  // heap); reached through as many frames as capture_text(int).
  static void** capture_text(int skip, int& count);
  void take_frames(const call_stack& source);

  mutable void** m_frames = nullptr;
  mutable int m_frame_count = 0;
};

namespace exception {

// Formats return addresses into stack texts. The walk state (frames, current frame, stack
// text) belongs to the calling thread, so captures on several threads never wait for each
// other; only the symbol lookups share one cache, guarded inside the platform layer.
class engine : virtual public object {
public:
  static constexpr int max_frames = 4096;
  static constexpr std::size_t max_part = 4096;              // file, symbol, module, line
  static constexpr std::size_t max_stack_text = 4u << 20;    // the text stops growing here

  engine();
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;
  ~engine() override;

  // Empties the stack text; null format: false; else walk_stack and true.
  bool stack_trace(int skip, const char* format);
  // Captures the calling thread's frames and appends one line per frame after frame 0 (the
  // walk itself) and the `skip` frames after it. False when nothing was captured.
  bool walk_stack(int skip, const char* format);
  bool walk_stack_unlocked(int skip, const char* format);
  // The line of the current frame under `format`; `line` gets its line number (0: none).
  const char* format_frame(const char* format, int& line);

  // The text of the last walk on this thread; valid until this thread's next walk.
  const char* get_stack_text() const;

  const char* format_back_trace(void* const* addresses, int count, const char* format);
  // The default-format text of addresses as walk_stack would write it for those frames, as a
  // run-time heap text (null when no memory); the walk state of the thread is left alone. With
  // a limit, frames stop once the text holds that many bytes.
  char* format_addresses(void* const* addresses, int count, std::size_t limit = 0);
  // Captures the calling thread's return addresses as stack_trace(int, const char*) does,
  // leaving out frame 0 and the `skip` frames after it, without formatting them: a run-time
  // heap array, count set to its size.
  void** stack_trace(int skip, int& count);
  void capture_back_trace(void** buffer, int& count);
  int capture_frames();
  bool stack_first();
  bool stack_next();

  // Source file and line for %f, %l and %ld. They come from the debug information, whose first
  // reading costs tens of milliseconds and megabytes, so they are off unless the environment
  // held ZELQ_STACK_LINES=1 at the first lookup or a debugging program turns them on here;
  // symbols (from the symbol tables) and modules are always there. Texts formatted before a
  // change keep their form.
  static void set_source_lines(bool on);
  static bool source_lines();

  bool init_symbols();
  void release_symbols();
  void reset_symbols();
  bool symbols_ready();
  bool symbols_failed();

  // 0: symbol engine not started; -1: start failed; 1: started.
  int symbol_state() const;

private:
  void append_frame(const char* format);
  void** walk_stack(int skip, int& count);

  mutable std::recursive_mutex m_lock;
  int m_symbol_state = 0;
  bool m_symbols_ready = false;
};

}  // namespace exception

// The one engine of the process; made on first use (the module's set-up calls this first) and
// never destroyed. exception_engine points at it once it exists.
exception::engine* get_exception_engine();
extern exception::engine* exception_engine;

// Level-tagged line to the debug output hook: "-%c- %s %s\n", letter I, W, E or D.
void trace_level_message(int level, const char* text);
void trace_debug_message(const char* text);
