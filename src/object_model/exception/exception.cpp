// The root parts of every exception (log line, texts, deletion), the throw routines and the
// per-thread parsing-exception marker.
#include "object_model/exception/exception.h"

#include <cstring>

#include "object_model/exception/debug_print.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "text/unicode/message_box.h"

namespace exception {

exception::exception() : exception(0) {}

exception::exception(int level)
    : explicitly_handled(false), should_continue(true), m_log_enabled(level != 1) {
  if (m_log_enabled) debug_print("log:exception");
}

exception::exception(const exception& source)
    : ::object(source),
      explicitly_handled(source.explicitly_handled),
      should_continue(source.should_continue),
      m_message((source.complete_message(), source.m_message)),
      m_description(source.m_description),
      m_log_enabled(source.m_log_enabled) {}

exception::~exception() {
  if (!m_log_enabled) return;
  m_description.append(should_continue ? "-continue"
                                       : "-should_not_continue(fatal_exception_instance_candidate)");
  m_description.append(explicitly_handled ? "-explicitly_handled" : "-not_handled_explicitly");
  // The description holds arbitrary text: never a format.
  debug_print("%s", m_description.text());
  debug_print("\n");
}

void exception::delete_exception() { delete this; }

const char* exception::get_message_text() const { return m_message.c_str(); }

// The message starts with the stack text; it is put there when the message is first read, so
// that an exception whose message nobody reads formats no stack for it. The message is still
// empty here (the exception part is built first), so the text ends up where an append now
// would have put it.
base::base() : print_call_stack(true), m_message_awaits_stack(true) {
  m_flags |= flag_constructed;
  m_flags &= ~flag_exception_deleting;
}

base::base(quelm::application* app, bool deletable, int skip)
    : ::object(app), ::call_stack(app, skip), print_call_stack(true) {
  if (deletable) {
    m_flags |= flag_constructed;
  } else {
    m_flags &= ~flag_constructed;
  }
  m_flags &= ~flag_exception_deleting;
  m_message_awaits_stack = true;
}

base::base(const base& source)
    : ::object(source), exception(source), ::call_stack(source), print_call_stack(source.print_call_stack) {
  m_flags |= flag_constructed;
  m_flags &= ~flag_exception_deleting;
}

base::~base() { print_stack_if_enabled(); }

void base::delete_exception() {
  if ((m_flags & flag_constructed) == 0) return;
  m_flags |= flag_exception_deleting;
  delete this;
}

bool base::get_error_message(string& text, uint32* help_context) const {
  if (help_context != nullptr) *help_context = 0;
  text.clear();
  return false;
}

string base::get_message(uint32* help_context) const {
  string text;
  if (!get_error_message(text, help_context)) text.clear();
  return text;
}

string base::get_reason(uint32* help_context) const {
  string text = get_message(help_context);
  // The stack text is formatted by now (get_message completed the message).
  const char* stack = m_stack_text;
  if (stack != nullptr && *stack != '\0' && text.begins(stack)) return text.mid(static_cast<strsize>(std::strlen(stack)));
  return text;
}

int base::report_error(uint32 style, const char* default_text) {
  string text;
  if (!get_error_message(text)) text = default_text != nullptr ? default_text : "Error message not available";
  // The application's box adds its title and owner window; until applications exist the
  // process-wide box (or its installed replacement) shows the text without them.
  return message_box(nullptr, text.c_str(), "", style);
}

const char* base::get_message_text() const {
  complete_message();
  return exception::get_message_text();
}

void base::complete_message() const {
  if (!m_message_awaits_stack) return;
  m_message_awaits_stack = false;
  const char* stack = stack_text();
  if (stack == nullptr) return;
  owned_text joined(stack);
  joined.append(m_message.c_str());
  const_cast<owned_text&>(m_message) = joined;
}

void base::print_stack() const { write_stack_text(); }

void base::print_stack_if_enabled() const {
  if (print_call_stack) print_stack();
}

const char* base::stack_text() const { return get_stack_text(); }

void throw_exception_pointer(exception* pointer) { throw pointer; }

}  // namespace exception

bool is_debugger_attached() { return IsDebuggerPresent() != 0; }

// ---- throw routines ----

void throw_memory_exception() { throw memory_exception(get_thread_app()); }

void throw_error_exception(const char* text) { throw error_exception(get_thread_app(), text); }

void throw_assert_exception(const char* file, int line) {
  throw assert_exception(get_thread_app(), file, line);
}

bool throw_parsing_exception(const string& message) {
  if (is_parsing_exception_avoided()) return false;
  throw parsing_exception(get_thread_app(), message);
}

bool throw_json_parsing_exception(const string& message) {
  if (is_parsing_exception_avoided()) return false;
  throw json_parsing_exception(get_thread_app(), message);
}

// ---- parsing-exception marker ----

namespace {

constexpr int parsing_marker_slot = 3;

void* parsing_marker() { return TlsGetValue(module_thread_slot(parsing_marker_slot)); }

void set_parsing_marker(void* value) { TlsSetValue(module_thread_slot(parsing_marker_slot), value); }

}  // namespace

avoid_parsing_exception::avoid_parsing_exception() : m_saved(parsing_marker()) {
  set_parsing_marker(reinterpret_cast<void*>(1));
}

avoid_parsing_exception::~avoid_parsing_exception() { set_parsing_marker(m_saved); }

bool is_parsing_exception_avoided() { return parsing_marker() != nullptr; }

// ---- per-thread message text ----

namespace {

string& thread_message() {
  // Created empty on the first use in a thread.
  thread_local string message;
  return message;
}

}  // namespace

void set_thread_message(const char* text) { thread_message() = text != nullptr ? text : ""; }

string get_thread_message() { return thread_message(); }
