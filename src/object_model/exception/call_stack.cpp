// Call-stack capture: per-thread walk state, frame formatting and the process-wide engine.
#include "object_model/exception/call_stack.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "object_model/exception/debug_print.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"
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

const char* format_frame_in(walk_state& s, const char* format, int& line_number);

// Bumped whenever the symbols are released, so that lines formatted before are not reused.
std::atomic<unsigned> g_symbols_generation{0};

// Default-format lines of the addresses this thread has formatted: the same return addresses
// come back in stack after stack, and a line costs several symbol lookups and text copies.
struct frame_line {
  std::string line;
  bool handler_mark = false;  // the line of a message-handler registration
};
struct line_cache {
  static constexpr std::size_t max_lines = 8192;
  unsigned generation = 0;
  std::unordered_map<void*, frame_line> lines;
};

line_cache& lines_of_thread() {
  thread_local line_cache value;
  return value;
}

// Stack text is capped, frame by frame, as the walk caps it.
void append_capped(std::string& text, const std::string& line) {
  if (text.size() + line.size() > exception::engine::max_stack_text) return;
  text += line;
}

// The line of one frame under the default format.
const frame_line& default_line(void* address) {
  line_cache& cache = lines_of_thread();
  const unsigned generation = g_symbols_generation.load(std::memory_order_acquire);
  if (cache.generation != generation) {
    cache.lines.clear();
    cache.generation = generation;
  }
  auto found = cache.lines.find(address);
  if (found == cache.lines.end()) {
    walk_state one;
    one.frames.assign(1, address);
    one.count = 1;
    one.index = 0;
    int line = 0;
    format_frame_in(one, call_stack::default_format(), line);
    if (cache.lines.size() >= line_cache::max_lines) cache.lines.clear();
    found = cache.lines.emplace(address, frame_line{one.line, !one.text.empty()}).first;
  }
  return found->second;
}

// The text of one frame under the default format, as walk_stack's step would append it.
void append_default_frame(std::string& text, void* address) {
  const frame_line& line = default_line(address);
  if (line.handler_mark) text += " * * * ";
  append_capped(text, line.line);
}

// The frames whose lines this thread has not made yet are looked up together, one pass over each
// module's symbol table for the whole stack rather than one per frame.
void prepare_lines(void* const* addresses, int count) {
  line_cache& cache = lines_of_thread();
  const bool current = cache.generation == g_symbols_generation.load(std::memory_order_acquire);
  std::vector<std::uintptr_t> missing;
  for (int i = 0; i < count; ++i) {
    if (current && cache.lines.count(addresses[i]) != 0) continue;
    const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    missing.push_back(address != 0 ? address - 1 : 0);  // as lookup() asks for it
  }
  if (!missing.empty()) platform::prepare_addresses(missing.data(), missing.size());
}

char* heap_copy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

// ---------------------------------------------------------------- call_stack

// Both constructors call capture_text themselves (no delegation), and the address capture goes
// through functions of the same names as the text capture, so the frame numbering and the
// frames' names are the same for each and for the text capture.
__attribute__((noinline)) call_stack::call_stack() {
  if (m_app == nullptr) m_app = get_thread_app();
  m_frames = capture_text(3, m_frame_count);
  keep_frame();
}

__attribute__((noinline)) call_stack::call_stack(quelm::application* app, int skip) {
  if (m_app == nullptr) m_app = app != nullptr ? app : get_thread_app();
  if (skip == -1) return;
  m_frames = capture_text(skip == -2 ? 3 : skip, m_frame_count);
  keep_frame();
}

call_stack::call_stack(const call_stack& source) : object(source) { take_frames(source); }

call_stack& call_stack::operator=(const call_stack& source) {
  if (this != &source) {
    if (source.m_frames != nullptr) {
      set_stack_text(nullptr);
      take_frames(source);
    } else {
      set_stack_text(source.m_stack_text);
    }
  }
  return *this;
}

call_stack::~call_stack() {
  std::free(m_stack_text);
  std::free(m_frames);
}

void call_stack::take_frames(const call_stack& source) {
  if (source.m_stack_text != nullptr) {
    m_stack_text = strdup(source.m_stack_text);
    if (m_stack_text == nullptr) throw std::bad_alloc();
  } else if (source.m_frames != nullptr) {
    const std::size_t bytes = static_cast<std::size_t>(source.m_frame_count > 0 ? source.m_frame_count : 1) * sizeof(void*);
    m_frames = static_cast<void**>(std::malloc(bytes));
    if (m_frames == nullptr) throw std::bad_alloc();
    std::memcpy(m_frames, source.m_frames, bytes);
    m_frame_count = source.m_frame_count;
  }
}

void call_stack::set_stack_text(const char* text) {
  char* copy = text != nullptr ? strdup(text) : nullptr;
  if (text != nullptr && copy == nullptr) throw std::bad_alloc();
  std::free(m_stack_text);
  m_stack_text = copy;
  std::free(m_frames);
  m_frames = nullptr;
  m_frame_count = 0;
}

const char* call_stack::get_stack_text() const {
  if (m_frames != nullptr) {
    char* text = get_exception_engine()->format_addresses(m_frames, m_frame_count);
    // Without memory for the text the addresses stay, for a later try.
    if (text == nullptr) return "";
    m_stack_text = text;
    std::free(m_frames);
    m_frames = nullptr;
    m_frame_count = 0;
  }
  return m_stack_text;
}

void call_stack::write_stack_text() const {
  // Output that goes nowhere needs no text: the symbols are then read only when someone asks.
  if (platform::debug_output_discarded()) return;
  // debug_print writes at most this many bytes of a text.
  constexpr std::size_t written = 4095;
  if (m_frames == nullptr) {
    if (m_stack_text != nullptr) debug_print("%s", m_stack_text);
    return;
  }
  char* text = get_exception_engine()->format_addresses(m_frames, m_frame_count, written);
  if (text == nullptr) return;
  debug_print("%s", text);
  std::free(text);
}

__attribute__((noinline)) void** call_stack::capture_text(int skip, int& count) {
  void** frames = get_exception_engine()->stack_trace(skip, count);
  keep_frame();
  return frames;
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
  if (skip >= 0 && skip + 1 < s.count) prepare_lines(s.frames.data() + 1 + skip, s.count - 1 - skip);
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

__attribute__((noinline)) void** engine::stack_trace(int skip, int& count) {
  void** frames = walk_stack(skip, count);
  keep_frame();
  return frames;
}

__attribute__((noinline)) void** engine::walk_stack(int skip, int& count) {
  walk_state& s = state();
  if (s.frames.size() < static_cast<std::size_t>(max_frames)) s.frames.resize(max_frames);
  const int captured = platform::capture_back_trace(s.frames.data(), max_frames);
  keep_frame();
  count = 0;
  // As the walk: frame 0 and `skip` more are left out, a negative skip leaves out every frame,
  // and a capture of nothing still gives a (empty) stack.
  const int first = skip < 0 || skip >= captured ? captured : 1 + skip;
  const int kept = captured > first ? captured - first : 0;
  void** frames = static_cast<void**>(std::malloc(static_cast<std::size_t>(kept > 0 ? kept : 1) * sizeof(void*)));
  if (frames == nullptr) throw std::bad_alloc();
  if (kept > 0) std::memcpy(frames, s.frames.data() + first, static_cast<std::size_t>(kept) * sizeof(void*));
  count = kept;
  return frames;
}

char* engine::format_addresses(void* const* addresses, int count, std::size_t limit) {
  prepare_lines(addresses, count);
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (limit != 0 && text.size() >= limit) break;
    append_default_frame(text, addresses[i]);
  }
  return heap_copy(text);
}

bool engine::walk_stack_unlocked(int skip, const char* format) {
  if (format == nullptr) return false;
  return walk_stack(skip, format);
}

void engine::append_frame(const char* format) {
  walk_state& s = state();
  if (format != nullptr && s.index >= 0 && s.index < s.count && std::strcmp(format, call_stack::default_format()) == 0) {
    const frame_line& cached = default_line(s.frames[static_cast<std::size_t>(s.index)]);
    s.line = cached.line;
    if (cached.handler_mark) s.text += " * * * ";
    append_capped(s.text, s.line);
    return;
  }
  int line = 0;
  format_frame(format, line);
  if (s.text.size() + s.line.size() > max_stack_text) return;  // the text is full: drop the frame
  s.text += s.line;
}

const char* engine::format_frame(const char* format, int& line_number) {
  return format_frame_in(state(), format, line_number);
}

}  // namespace exception

namespace {

const char* format_frame_in(walk_state& s, const char* format, int& line_number) {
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

}  // namespace

namespace exception {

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
  g_symbols_generation.fetch_add(1, std::memory_order_acq_rel);
}

void engine::set_source_lines(bool on) {
  if (platform::stack_source_lines() == on) return;
  platform::set_stack_source_lines(on);
  g_symbols_generation.fetch_add(1, std::memory_order_acq_rel);
}

bool engine::source_lines() { return platform::stack_source_lines(); }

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
