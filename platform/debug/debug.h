// Debug output and debugger test: OutputDebugStringA/W and IsDebuggerPresent, with a
// replaceable sink. The output goes nowhere by default; ZELQ_DEBUG_OUTPUT=stderr sends it to
// stderr and ZELQ_DEBUG_OUTPUT=<path> appends it to a file. Tests capture it with debug_recorder.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/kernel/win_types.h"

void OutputDebugStringA(const char* text);
void OutputDebugStringW(const char16_t* text);
BOOL IsDebuggerPresent();
// Stops in the debugger (a breakpoint trap).
void DebugBreak();

namespace platform {

// Receives every piece of debug output, already UTF-8. Called under the sink lock.
using debug_sink_fn = void (*)(void* context, const char* text, std::size_t length);

struct debug_sink {
  debug_sink_fn write = nullptr;
  void* context = nullptr;
};

// Installs a sink and returns the previous one; a sink with a null write restores the default.
debug_sink set_debug_sink(debug_sink sink);

// True while every piece of debug output is thrown away (the default sink with its output off),
// so that a writer may skip the work of building a text nobody receives.
bool debug_output_discarded();

// Records all debug output for its lifetime (tests); restores the previous sink at the end.
class debug_recorder {
public:
  debug_recorder();
  ~debug_recorder();
  debug_recorder(const debug_recorder&) = delete;
  debug_recorder& operator=(const debug_recorder&) = delete;

  std::string text() const;
  void clear();

private:
  static void record(void* context, const char* text, std::size_t length);
  mutable std::mutex m_mutex;
  std::string m_text;
  debug_sink m_previous;
};

}  // namespace platform
