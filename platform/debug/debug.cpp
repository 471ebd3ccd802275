// Debug output sink: stderr, a file, off, or a caller's sink.
#include "platform/debug/debug.h"
#include "platform/kernel/kernel_text.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

// Nobody watches a debugger's output here: the output goes nowhere unless ZELQ_DEBUG_OUTPUT
// names stderr or a file.
struct default_target {
  FILE* file = nullptr;  // null: off
  default_target() {
    const char* setting = std::getenv("ZELQ_DEBUG_OUTPUT");
    if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "off") == 0) return;
    if (std::strcmp(setting, "stderr") == 0) {
      file = stderr;
      return;
    }
    // A file that cannot be opened leaves the output off rather than on a terminal.
    file = std::fopen(setting, "ae");
  }
};

default_target& target() {
  static default_target value;
  return value;
}

void write_default(void*, const char* text, std::size_t length) {
  FILE* file = target().file;
  if (file == nullptr) return;
  std::fwrite(text, 1, length, file);
  std::fflush(file);
}

platform::debug_sink& current_sink() {
  static platform::debug_sink sink{write_default, nullptr};
  return sink;
}

void emit(const char* text, std::size_t length) {
  std::lock_guard lock(sink_mutex());
  auto& sink = current_sink();
  sink.write(sink.context, text, length);
}

// UTF-16 to UTF-8 with U+FFFD for unpaired surrogates; platform code needs no framework.
std::string narrow(const char16_t* text) { return platform::utf8_of_utf16(text); }

}  // namespace

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  emit(text, std::strlen(text));
}

void OutputDebugStringW(const char16_t* text) {
  if (text == nullptr) return;
  const std::string utf8 = narrow(text);
  emit(utf8.data(), utf8.size());
}

BOOL IsDebuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return 0;
}

void DebugBreak() { std::raise(SIGTRAP); }

namespace platform {

debug_sink set_debug_sink(debug_sink sink) {
  if (sink.write == nullptr) sink = {write_default, nullptr};
  std::lock_guard lock(sink_mutex());
  debug_sink previous = current_sink();
  current_sink() = sink;
  return previous;
}

bool debug_output_discarded() {
  std::lock_guard lock(sink_mutex());
  return current_sink().write == write_default && target().file == nullptr;
}

debug_recorder::debug_recorder() : m_previous(set_debug_sink({record, this})) {}

debug_recorder::~debug_recorder() { set_debug_sink(m_previous); }

std::string debug_recorder::text() const {
  std::lock_guard lock(m_mutex);
  return m_text;
}

void debug_recorder::clear() {
  std::lock_guard lock(m_mutex);
  m_text.clear();
}

void debug_recorder::record(void* context, const char* text, std::size_t length) {
  auto* self = static_cast<debug_recorder*>(context);
  std::lock_guard lock(self->m_mutex);
  self->m_text.append(text, length);
}

}  // namespace platform
