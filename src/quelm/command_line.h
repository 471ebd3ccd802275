// Requests as an application receives them: a command (`primitive::command`), the parsed command
// line of a create request (`command_line`) and the queue that keeps every request an application
// has seen (`command_thread`); with the small command-line and process helpers the application
// objects share.
#pragma once

#include <functional>

#include "containers/smart_pointer.h"
#include "containers/smart_pointer_array.h"
#include "containers/string_array.h"
#include "filesystem/path.h"
#include "multithreading/manual_reset_event.h"
#include "text/string.h"
#include "values/var.h"

class thread;
namespace file {
class serializable;
}
namespace message {
class base;
}

namespace primitive {

class command : virtual public ::object {
public:
  explicit command(quelm::application* app = nullptr, int32 code = 0) : ::object(app), m_code(code) {}
  ~command() override = default;

  virtual var result();
  virtual string description();

  int32 get_code() const { return m_code; }

private:
  int32 m_code;
};

}  // namespace primitive

// The window message and its wParam that hand a posted command to the owner thread, which gives it
// back to its command_thread's on_command.
constexpr uint32 message_system = 0x87C0;  // WM_APP + 0x7C0
constexpr uintptr_t system_message_command = 49;

class command_line : virtual public ::object {
public:
  enum e_command : int32 {
    command_default = 1,
    command_file_new = 2,
    command_file_open = 3,
    command_file_print = 4,
    command_file_print_to = 5,
    command_file_dde = 6,
    command_app_unregister = 7,
  };

  explicit command_line(quelm::application* app = nullptr);
  // Every field; the copy gets a ready event of its own (not signalled), so neither line's event
  // outlives the handle it waits on.
  command_line(const command_line& other);
  // Only the three flags, the file arguments, the printer name and the port name.
  command_line& operator=(const command_line& other);
  ~command_line() override;

  virtual void parse_param(const char* param, bool is_flag, bool is_last);
  virtual void parse_param_flag(const char* param);
  virtual void parse_param_not_flag(const char* param);
  virtual void parse_last(bool is_last);
  // The program, the file arguments up to a lone ":", then the query pairs; completes
  // "build_number" from the per-user plugin configuration when the line has none. Answers 0.
  virtual int parse_process_command_line(const string& text);
  // Keeps the text, then raises not_implemented.
  virtual void parse_variant(const string& text);
  // parse_process_command_line without the build-number completion.
  virtual void parse_arguments(const string& text);
  virtual void parse_uri(const string& uri);

  property_set& query_set() { return query.propset(); }

  int32 shell_command = command_default;
  bool show_splash = true;
  bool run_embedded = false;
  bool run_automated = false;
  var file;
  string printer_name;
  string driver_name;
  string port_name;
  var query;
  string program;
  string app;
  string app_type;
  int32 value1 = 0;
  int32 value2 = 0;
  int32 value3 = 0;
  int32 value4 = 0;
  int32 value5 = 0;
  smart_pointer<::object> attached;
  manual_reset_event ready;
  string text;

private:
  // Steps shared by the two process command-line parses.
  void parse_line(const string& text);
};

// A request to create or open something: the command line that carries it, parsed once, and the
// session index it is meant for. Requests are commands of code 0.
class create : virtual public primitive::command {
public:
  explicit create(quelm::application* app = nullptr);
  create(const create& other);
  ~create() override;

  string description() override;
  // The request's command line: a new one for the request's application on first use.
  command_line& line();

  smart_pointer<command_line> m_pcommand_line;
  int32 session_index = 0;
};

// The folder of the build-number file; the per-user system folder unless a test moved it.
file::path build_number_folder();
void set_build_number_folder(const file::path& folder);

class command_thread : virtual public ::object {
public:
  // What the owner does with a command that reached on_command (its thread's request); true
  // when none is set.
  using request_function = std::function<bool(primitive::command*)>;

  explicit command_thread(quelm::application* app = nullptr, ::thread* owner = nullptr);
  ~command_thread() override;

  virtual bool post_command(int32 code);
  // Hands the command to the owner thread (message_system / system_message_command); false
  // without an owner or when the post fails.
  virtual bool post(primitive::command* command);
  virtual bool on_command(primitive::command* command);
  virtual bool check() { return true; }
  virtual void consolidate(command_thread* other);
  // Merges the command line of a create request and makes it the last one.
  virtual void consolidate(command_line* line);
  virtual void consolidate(create* request);
  virtual var& property(const char* key);
  virtual bool has_property(const char* key);

  void set_request_function(request_function function) { m_request = std::move(function); }
  property_set& query_set() { return query.propset(); }

  smart_pointer_array<primitive::command> commands;
  string_array<> descriptions;
  var file;
  var query;
  smart_pointer<command_line> last_command_line;
  ::thread* owner = nullptr;

private:
  request_function m_request;
};

// The value of a whole key of a command line: "name=value" (the value up to the next space),
// "name " or the name ending the line (empty value). A key matches only where it starts the line
// or follows white space, so "myapp=x" is no value of "app". False when the key is absent.
bool get_command_line_value(string& value, const char* command_line, const char* name);

// The process's platform name as the framework's files know it.
string process_platform_name();

// The first folder of $PATH (the system's program folders when it is unset) that holds the program
// as a file, or as an entry the test accepts when one is given, joined with its name; empty when
// none.
file::path find_in_path(const char* program, bool (*accept)(const file::path& candidate) = nullptr);

// Starts the program (an argument vector, never a shell) and polls its end: i = 0, 1, ... while
// i ≤ max_polls (no limit when negative), sleeping interval_ms between polls; the callback, when
// given, is called after each sleep and ends the polling by answering false. The last exit code read
// (259 while it still runs); -1 when the program could not be started.
using poll_callback = bool (*)(int index, void* argument);
int32 shell_execute_and_wait(const char* file, const char* parameters, const char* folder, int32 show, int32 max_polls,
                             uint32 interval_ms, poll_callback callback, void* callback_argument,
                             uint32* process_id);

// Raises interface_only_exception for the application: the body of every operation an application
// class offers only as an interface.
[[noreturn]] void throw_interface_only_exception(quelm::application* app);

// A window-message record for the application with its three message fields set.
smart_pointer<message::base> new_message(quelm::application* app, uint32 message, uintptr_t w_param, intptr_t l_param);

// The system's message text of the calling thread's last error.
string trace_last_error();

// An object kept under a path made of its class id ("a::b" is "a/b") in the folder (the installation's
// application-data folder when empty), in the binary format; one store or load at a time in the
// process. False when the file cannot be written or read.
bool store_object(const char* class_id, const file::serializable& object, const file::path& folder = file::path());
bool load_object(const char* class_id, file::serializable& object, const file::path& folder = file::path());
