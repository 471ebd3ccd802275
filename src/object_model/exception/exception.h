// The framework's exception tree: the root parts, every common exception class, the throw
// routines and the per-thread parsing-exception marker.
#pragma once

#include "object_model/exception/call_stack.h"
#include "object_model/exception/exception_text.h"
#include "object_model/object.h"
#include "text/string.h"

using HRESULT = int32;

namespace exception {

// Handling flags and the two owned texts of every exception; writes "log:exception" when
// built and its closing line when destroyed.
class exception : virtual public ::object {
public:
  using owned_text = ::exception::owned_text;

  exception();
  // Level 1 builds a silent exception: no "log:exception", no closing line.
  explicit exception(int level);
  // Memberwise: flags copied, texts duplicated, nothing written.
  exception(const exception& source);
  exception& operator=(const exception&) = delete;
  ~exception() override;

  virtual void delete_exception();
  virtual const char* get_message_text() const;

  void append_description(const char* text) { m_description.append(text); }
  void append_message(const char* text) { m_message.append(text); }
  const char* description_text() const { return m_description.c_str(); }
  bool log_enabled() const { return m_log_enabled; }

  bool explicitly_handled;
  bool should_continue;

protected:
  // Completes a message whose parts are added when first read; a copy reads the source's.
  virtual void complete_message() const {}

  owned_text m_message;
  owned_text m_description;
  bool m_log_enabled;
};

// Root of every framework exception: the exception part and the captured call stack.
class base : virtual public exception, virtual public ::call_stack {
public:
  // As a part of a concrete exception.
  base();
  // A lone base: the bool says whether delete_exception may destroy it; skip -1 captures
  // nothing, -2 leaves out 3 frames, any other value that many.
  base(quelm::application* app, bool deletable, int skip);
  base(const base& source);
  ~base() override;

  void delete_exception() override;
  // Fills the text with the exception's message; false (and an empty text, help context 0)
  // when the class has none.
  virtual bool get_error_message(string& text, uint32* help_context = nullptr) const;
  // The text of get_error_message; empty when it answers false. It begins with the call-stack
  // text (one line per frame, innermost first), then the reason.
  virtual string get_message(uint32* help_context = nullptr) const;
  // The message without the call-stack text in front of it: the reason alone, what a program
  // shows its user.
  string get_reason(uint32* help_context = nullptr) const;
  // Shows the message (or the default text, or "Error message not available") through the
  // owning application's message box; returns what the box returns.
  virtual int report_error(uint32 style = 0, const char* default_text = nullptr);
  const char* get_message_text() const override;

  void print_stack() const;
  void print_stack_if_enabled() const;

  bool print_call_stack;

protected:
  // The captured call-stack text; null when nothing was captured.
  const char* stack_text() const;
  // The message begins with the stack text, put in front when the message is first read.
  void complete_message() const override;

private:
  mutable bool m_message_awaits_stack = false;
};

// Throws the pointer itself; handlers receive it as exception::exception*, object* or void*.
[[noreturn]] void throw_exception_pointer(exception* pointer);

}  // namespace exception

bool is_debugger_attached();

// ---- simple_exception and the classes below it: the message text is their message ----

class simple_exception : virtual public exception::base {
public:
  explicit simple_exception(quelm::application* app);
  simple_exception(quelm::application* app, const char* text);

  bool get_error_message(string& text, uint32* help_context = nullptr) const override;
};

class memory_exception : virtual public simple_exception {
public:
  // The calling thread's application.
  memory_exception();
  explicit memory_exception(quelm::application* app);
  memory_exception(quelm::application* app, const char* text);
};

class invalid_argument_exception : virtual public simple_exception {
public:
  explicit invalid_argument_exception(quelm::application* app);
  invalid_argument_exception(quelm::application* app, const char* text);
};

class invalid_index_exception : virtual public invalid_argument_exception {
public:
  explicit invalid_index_exception(quelm::application* app);
  invalid_index_exception(quelm::application* app, const char* text);
};

class io_exception : virtual public simple_exception {
public:
  io_exception(quelm::application* app, const char* text);

protected:
  // As the parent of the file exceptions, which build the simple part themselves.
  explicit io_exception(quelm::application* app);
};

class invalid_character : virtual public simple_exception {
public:
  invalid_character(quelm::application* app, const char* text);
};

class parsing_exception : virtual public simple_exception {
public:
  parsing_exception(quelm::application* app, const string& message);
};

class json_parsing_exception : virtual public parsing_exception {
public:
  json_parsing_exception(quelm::application* app, const string& message);
};

class operation_canceled_exception : virtual public simple_exception {
public:
  explicit operation_canceled_exception(quelm::application* app);
  operation_canceled_exception(quelm::application* app, const char* text);
};

class os_exception : virtual public simple_exception {
protected:
  os_exception();
  explicit os_exception(const char* text);
};

class invalid_handle_exception : virtual public os_exception {
public:
  explicit invalid_handle_exception(quelm::application* app);
  invalid_handle_exception(quelm::application* app, const char* text);
};

class user_exception : virtual public simple_exception {
public:
  explicit user_exception(quelm::application* app);
};

class resource_exception : virtual public simple_exception {
public:
  explicit resource_exception(quelm::application* app);
};

// Keeps its own message instead of the message text.
class misc_exception : virtual public simple_exception {
public:
  misc_exception(quelm::application* app, const char* text);
  misc_exception(const misc_exception& source);

  bool get_error_message(string& text, uint32* help_context = nullptr) const override;

  string m_own_message;
};

class assert_exception : virtual public simple_exception {
public:
  assert_exception(quelm::application* app, const char* file, int line);
  assert_exception(const assert_exception& source);

  string m_file;
  int m_line;
};

class exit_exception : virtual public simple_exception {
public:
  explicit exit_exception(quelm::application* app);
  exit_exception(const exit_exception& source);
};

// ---- error_exception and the classes below it: their own message string ----

class error_exception : virtual public exception::base {
public:
  error_exception(quelm::application* app, const char* text);

  bool get_error_message(string& text, uint32* help_context = nullptr) const override;

  string m_own_message;
};

class index_out_of_bounds : virtual public error_exception {
public:
  explicit index_out_of_bounds(quelm::application* app);
  // The containers pass an index and a text; the text, when given, becomes the message.
  index_out_of_bounds(quelm::application* app, int64 index, const char* text);
};

class overflow_error : virtual public error_exception {
public:
  overflow_error(quelm::application* app, const char* text);
};

class range_error : virtual public error_exception {
public:
  range_error(quelm::application* app, const char* text);
};

class runtime_error : virtual public error_exception {
public:
  runtime_error(quelm::application* app, const char* text);
  runtime_error(quelm::application* app, const string& message);
};

// ---- classes without a message of their own ----

class hresult_exception : virtual public exception::base {
public:
  hresult_exception(quelm::application* app, HRESULT result);

  HRESULT m_result;
};

// The calling thread's last Windows error as an HRESULT.
class last_error_exception : virtual public hresult_exception {
public:
  explicit last_error_exception(quelm::application* app);

  uint32 m_last_error;
};

class temporary_exception : virtual public exception::base {
public:
  temporary_exception(const temporary_exception& source);

  string m_own_message;

protected:
  explicit temporary_exception(const char* text);
};

class installing_exception : virtual public temporary_exception {
public:
  explicit installing_exception(quelm::application* app);
  installing_exception(const installing_exception& source);
};

class not_implemented : virtual public exception::base {
public:
  not_implemented(quelm::application* app, const char* text = nullptr);
  not_implemented(const not_implemented& source);

  string m_own_message;
};

class interface_only_exception : virtual public not_implemented {
public:
  interface_only_exception(quelm::application* app, const char* text = nullptr);
  interface_only_exception(const interface_only_exception& source);

protected:
  // The step of a class below it, which builds not_implemented itself.
  struct step_only {};
  interface_only_exception(step_only, const char* text);
};

class not_supported_exception : virtual public interface_only_exception {
public:
  explicit not_supported_exception(quelm::application* app);
  not_supported_exception(const not_supported_exception& source);
};

class void_implementation_exception : virtual public not_implemented {
public:
  explicit void_implementation_exception(quelm::application* app);
  void_implementation_exception(const void_implementation_exception& source);
};

class todo : virtual public not_implemented {
public:
  explicit todo(quelm::application* app);
  todo(const todo& source);
};

class not_installed : virtual public exception::base {
public:
  not_installed(quelm::application* app, const char* version, const char* build, const char* type,
                const char* idn, const char* locale, const char* schema);
  not_installed(const not_installed& source);

  string m_version;
  string m_build;
  string m_type;
  string m_idn;
  string m_locale;
  string m_schema;
};

class cancel_exception : virtual public exception::base {
public:
  struct login_canceled_t {};
  static constexpr login_canceled_t login_canceled{};

  explicit cancel_exception(quelm::application* app);
  // A cancelled sign-in: the message says so.
  cancel_exception(quelm::application* app, login_canceled_t);

  bool get_error_message(string& text, uint32* help_context = nullptr) const override;
};

// Outside the tree: only a call stack and a message. Handlers of exception::exception or
// exception::base do not receive it, and it writes no "log:exception".
class tarnsimple_exception : public call_stack {
public:
  explicit tarnsimple_exception(const string& message);

  // "tarnsimple_exception(" + message + ")".
  string to_text() const;

  string m_own_message;
};

// ---- throw routines: built with the calling thread's application, thrown by value ----

[[noreturn]] void throw_memory_exception();
[[noreturn]] void throw_error_exception(const char* text);
[[noreturn]] void throw_assert_exception(const char* file, int line);
// False (and nothing thrown) while the calling thread's parsing marker is set.
bool throw_parsing_exception(const string& message);
bool throw_json_parsing_exception(const string& message);

// ---- the parsing-exception marker of the calling thread ----

// While it lives, parse errors give a false result instead of an exception; guards nest.
class avoid_parsing_exception {
public:
  avoid_parsing_exception();
  ~avoid_parsing_exception();
  avoid_parsing_exception(const avoid_parsing_exception&) = delete;
  avoid_parsing_exception& operator=(const avoid_parsing_exception&) = delete;

private:
  void* m_saved;
};

bool is_parsing_exception_avoided();

// The calling thread's message text, empty until set.
void set_thread_message(const char* text);
string get_thread_message();
