// Call-stack capture: per-thread walk state, frame formatting and the process-wide engine.
#include "object_model/exception/call_stack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "object_model/module.h"
#include "platform/debug/stack.h"

namespace {

// Keeps a call from becoming a jump, so the frame numbering of the walk holds in every build.
inline void keep_frame() { asm volatile("" ::: "memory"); }

struct walk_state {
  std::vector<void*> frames;
  int index = 0;
  int count = 0;
  std::string text;
  std::string line;
  // Lookups of the current frame, each done at most once per frame.
  bool line_done = false;
  bool symbol_done = false;
  bool module_done = false;
  platform::frame_symbols symbols;
};

walk_state& state() {
  thread_local walk_state value;
  return value;
}

void append_limited(std::string& to, const std::string& part) {
  to.append(part, 0, std::min(part.size(), exception::engine::max_part - 1));
}

// The demangled name without its parameter list and qualifiers: "ns::f(int) const" -> "ns::f".
std::string strip_parameters(const std::string& name) {
  const std::size_t close = name.rfind(')');
  if (close == std::string::npos) return name;
  for (std::size_t i = close + 1; i < name.size(); ++i) {
    if (name[i] == '(' || name[i] == '>' || name[i] == ':') return name;  // not a tail of qualifiers
  }
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) return i == 0 ? name : name.substr(0, i);
  }
  return name;
}

void lookup(walk_state& s) {
  if (s.line_done || s.symbol_done || s.module_done) return;
  const auto address = reinterpret_cast<std::uintptr_t>(s.frames[static_cast<std::size_t>(s.index)]);
  // Return addresses point behind the call; its line is the one of the byte before.
  s.symbols = platform::resolve_address(address != 0 ? address - 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------- call_stack

// Both constructors call capture_text themselves (no delegation), so the frame numbering of
// the walk is the same for each.
__attribute__((noinline)) call_stack::call_stack() {
  if (m_app == nullptr) m_app = get_thread_app();
  m_stack_text = capture_text(3);
  keep_frame();
}

__attribute__((noinline)) call_stack::call_stack(quelm::application* app, int skip) {
  if (m_app == nullptr) m_app = app != nullptr ? app : get_thread_app();
  if (skip == -1) return;
  m_stack_text = capture_text(skip == -2 ? 3 : skip);
  keep_frame();
}

call_stack::call_stack(const call_stack& source)
    : object(source), m_stack_text(source.m_stack_text != nullptr ? strdup(source.m_stack_text) : nullptr) {}

call_stack& call_stack::operator=(const call_stack& source) {
  if (this != &source) set_stack_text(source.m_stack_text);
  return *this;
}

call_stack::~call_stack() { std::free(m_stack_text); }

void call_stack::set_stack_text(const char* text) {
  char* copy = text != nullptr ? strdup(text) : nullptr;
  if (text != nullptr && copy == nullptr) throw std::bad_alloc();
  std::free(m_stack_text);
  m_stack_text = copy;
}

__attribute__((noinline)) char* call_stack::capture_text(int skip) {
  exception::engine* engine = get_exception_engine();
  engine->stack_trace(skip, default_format());
  keep_frame();
  char* copy = strdup(engine->get_stack_text());
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

const char* call_stack::default_format() { return "%f(%l) : %s\n"; }

// ---------------------------------------------------------------- engine

namespace exception {

engine::engine() = default;

engine::~engine() { release_symbols(); }

__attribute__((noinline)) bool engine::stack_trace(int skip, const char* format) {
  walk_state& s = state();
  s.text.clear();
  if (format == nullptr) return false;
  walk_stack(skip, format);
  keep_frame();
  return true;
}

__attribute__((noinline)) bool engine::walk_stack(int skip, const char* format) {
  walk_state& s = state();
  s.text.clear();
  s.index = 0;
  if (s.frames.size() < static_cast<std::size_t>(max_frames)) s.frames.resize(max_frames);
  s.count = platform::capture_back_trace(s.frames.data(), max_frames);
  keep_frame();
  if (s.count <= 0) return false;
  for (int i = 1; i < s.count; ++i) {
    s.index = i;
    if (skip != 0) {
      --skip;
      continue;
    }
    append_frame(format);
  }
  return true;
}

bool engine::walk_stack_unlocked(int skip, const char* format) {
  if (format == nullptr) return false;
  return walk_stack(skip, format);
}

void engine::append_frame(const char* format) {
  walk_state& s = state();
  int line = 0;
  format_frame(format, line);
  if (s.text.size() + s.line.size() > max_stack_text) return;  // the text is full: drop the frame
  s.text += s.line;
}

const char* engine::format_frame(const char* format, int& line_number) {
  walk_state& s = state();
  s.line.clear();
  s.line_done = s.symbol_done = s.module_done = false;
  line_number = 0;
  if (format == nullptr || s.index < 0 || s.index >= s.count) return s.line.c_str();
  std::string out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char spec = p[1];
    if (spec == '\0') {
      out += '%';
      break;
    }
    ++p;
    if (spec == 'f' || spec == 'l') {
      lookup(s);
      s.line_done = true;
      const bool displacement = spec == 'l' && p[1] == 'd';
      if (displacement) {
        ++p;
        out += std::to_string(s.symbols.has_line ? s.symbols.line_displacement : 0);
      } else if (spec == 'l') {
        out += std::to_string(s.symbols.has_line ? s.symbols.line : 0);
      } else if (s.symbols.has_line) {
        append_limited(out, s.symbols.file);
      } else {
        out += ' ';
      }
    } else if (spec == 's') {
      lookup(s);
      s.symbol_done = true;
      if (p[1] == 'd') {
        ++p;
        out += std::to_string(s.symbols.has_symbol ? s.symbols.symbol_displacement : 0);
      } else if (s.symbols.has_symbol) {
        const std::string name = strip_parameters(s.symbols.symbol);
        // Message-handler registrations stand out in a listing.
        if (name.compare(0, 27, "dispatch::AddMessageHandler") == 0) s.text += " * * * ";
        append_limited(out, name);
        out += "()";
      } else {
        out += "?()";
      }
    } else if (spec == 'm') {
      lookup(s);
      s.module_done = true;
      if (s.symbols.has_module) {
        append_limited(out, s.symbols.module);
      } else {
        out += "?.?";
      }
    } else if (spec == '%') {
      out += '%';
    } else {
      out += '%';
      out += spec;
    }
  }
  if (s.line_done && s.symbols.has_line) line_number = s.symbols.line;
  append_limited(s.line, out);
  return s.line.c_str();
}

const char* engine::get_stack_text() const { return state().text.c_str(); }

const char* engine::format_back_trace(void* const* addresses, int count, const char* format) {
  walk_state& s = state();
  s.text.clear();
  if (addresses == nullptr || count <= 0) return s.text.c_str();
  if (count > max_frames) count = max_frames;
  s.frames.assign(addresses, addresses + count);
  s.count = count;
  for (int i = 0; i < count; ++i) {
    s.index = i;
    append_frame(format);
  }
  return s.text.c_str();
}

void engine::capture_back_trace(void** buffer, int& count) {
  count = platform::capture_back_trace(buffer, count);
}

int engine::capture_frames() {
  walk_state& s = state();
  if (s.frames.size() < static_cast<std::size_t>(max_frames)) s.frames.resize(max_frames);
  s.count = platform::capture_back_trace(s.frames.data(), max_frames);
  return s.count;
}

bool engine::stack_first() {
  walk_state& s = state();
  s.index = 0;
  if (capture_frames() <= 0) return false;
  s.index = 1;
  return true;
}

bool engine::stack_next() {
  walk_state& s = state();
  if (s.index + 1 >= s.count) return false;
  ++s.index;
  return true;
}

bool engine::init_symbols() {
  std::lock_guard lock(m_lock);
  if (m_symbol_state == 0) m_symbol_state = platform::symbols_available() ? 1 : -1;
  if (m_symbol_state == 1) m_symbols_ready = true;
  return m_symbol_state == 1;
}

void engine::release_symbols() {
  std::lock_guard lock(m_lock);
  // A failed start is retried after a release too: one bad look at the process's modules
  // must not leave every later stack without symbols.
  m_symbol_state = 0;
  platform::reset_symbols();
}

void engine::reset_symbols() {
  std::lock_guard lock(m_lock);
  release_symbols();
  init_symbols();
}

bool engine::symbols_ready() {
  std::lock_guard lock(m_lock);
  if (!m_symbols_ready) init_symbols();
  return m_symbols_ready;
}

bool engine::symbols_failed() {
  std::lock_guard lock(m_lock);
  return m_symbol_state == -1;
}

int engine::symbol_state() const {
  std::lock_guard lock(m_lock);
  return m_symbol_state;
}

}  // namespace exception

exception::engine* exception_engine = nullptr;

exception::engine* get_exception_engine() {
  // Built with the run-time library's allocator in static storage, never destroyed: it must
  // outlive every exception, including those thrown during static destruction.
  static exception::engine* const instance = [] {
    alignas(exception::engine) static unsigned char storage[sizeof(exception::engine)];
    return exception_engine = ::new (static_cast<void*>(storage)) exception::engine;
  }();
  return instance;
}

void trace_level_message(int level, const char* text) {
  const char letter = level == 0 ? 'I' : level == 1 ? 'W' : level == 2 ? 'E' : 'D';
  std::string line = "-";
  line += letter;
  line += "- ";
  line.append(23, ' ');
  line += ' ';
  line += text != nullptr ? text : "";
  line += '\n';
  debug_output(line.c_str());
}

void trace_debug_message(const char* text) { trace_level_message(3, text); }
