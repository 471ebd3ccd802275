// Commands, command lines and the command thread of an application.
#include "quelm/command_line.h"

#include <cstring>
#include <mutex>

#include "filesystem/dir_locations.h"
#include "multithreading/message_base.h"
#include "multithreading/single_lock.h"
#include "multithreading/thread.h"
#include "object_model/exception/exception.h"
#include "object_model/exception/file_exception.h"
#include "os/windows/process.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "quelm/application.h"
#include "streams/file_helpers.h"
#include "streams/byte_ostream.h"
#include "streams/memory_file.h"
#include "streams/object_file.h"
#include "text/str.h"
#include "text/string_convert.h"
#include "values/property_set.h"

namespace primitive {

// A plain command reports success; a class whose outcome matters overrides this.
var command::result() { return var(true); }

// command_thread::on_command stores this text in its descriptions list, so a command class that
// does not override it shows up there under this sentence.
string command::description() { return "this is a command that was not described"; }

}  // namespace primitive

// ---- command_line ------------------------------------------------------------------------------

command_line::command_line(quelm::application* app) : ::object(app), ready(app) {}

// The event is the one member built fresh rather than taken from the other line, while attached is
// a smart pointer, so both lines refer to the same attached object afterwards.
command_line::command_line(const command_line& other)
    : ::object(other.get_app()),
      shell_command(other.shell_command),
      show_splash(other.show_splash),
      run_embedded(other.run_embedded),
      run_automated(other.run_automated),
      file(other.file),
      printer_name(other.printer_name),
      driver_name(other.driver_name),
      port_name(other.port_name),
      query(other.query),
      program(other.program),
      app(other.app),
      app_type(other.app_type),
      value1(other.value1),
      value2(other.value2),
      value3(other.value3),
      value4(other.value4),
      value5(other.value5),
      attached(other.attached),
      ready(other.get_app()),
      text(other.text) {}

// shell_command, query, program, app and text keep the target's own values, so after an assignment
// the file can come from one line and the command from another. Use the copy constructor where the
// whole request is needed.
command_line& command_line::operator=(const command_line& other) {
  if (this == &other) return *this;
  show_splash = other.show_splash;
  run_embedded = other.run_embedded;
  run_automated = other.run_automated;
  file = other.file;
  printer_name = other.printer_name;
  port_name = other.port_name;
  return *this;
}

command_line::~command_line() = default;

// For callers that split the arguments themselves and pass them in order. The order matters
// because a bare argument is interpreted by the flag seen before it, and the call with is_last set
// settles the final state.
void command_line::parse_param(const char* param, bool is_flag, bool is_last) {
  if (is_flag) {
    parse_param_flag(param);
  } else {
    parse_param_not_flag(param);
  }
  parse_last(is_last);
}

void command_line::parse_param_flag(const char* param) {
  if (param == nullptr) return;
  // Flags are compared without regard to case, and param is the bare word: the leading switch
  // character must already be stripped. An unknown flag matches no branch and changes nothing.
  auto is = [param](const char* word) { return str::compare_ci(param, word) == 0; };
  if (is("pt")) {
    shell_command = command_file_print_to;
  } else if (is("p")) {
    shell_command = command_file_print;
  } else if (is("Unregister") || is("Unregserver")) {
    shell_command = command_app_unregister;
  } else if (is("dde")) {
    shell_command = command_file_dde;
  } else if (is("Embedding")) {
    show_splash = false;
    run_embedded = true;
  } else if (is("Automation")) {
    run_automated = true;
    show_splash = false;
  }
}

void command_line::parse_param_not_flag(const char* param) {
  // The first bare argument is the file whatever the command. After "pt", the arguments a.txt, P,
  // D, Q become file a.txt, printer P, driver D and port Q; a fifth is ignored, as is every one
  // after the first for other commands.
  if (file.is_empty()) {
    file = param != nullptr ? param : "";
  } else if (shell_command == command_file_print_to) {
    if (printer_name.is_empty()) {
      printer_name = param;
    } else if (driver_name.is_empty()) {
      driver_name = param;
    } else if (port_name.is_empty()) {
      port_name = param;
    }
  }
}

void command_line::parse_last(bool is_last) {
  if (!is_last) return;
  // Only command_file_new is turned into an open; a line still at command_default stays there even
  // when a file was given.
  if (shell_command == command_file_new && !file.is_empty()) shell_command = command_file_open;
  // Recomputed from the two run flags, so whatever show_splash held before the last argument is
  // overwritten.
  show_splash = !(run_embedded || run_automated);
}

void command_line::parse_line(const string& line) {
  text = line;
  property_set& set = query_set();
  // Fills file and program by reference besides the query pairs. The set belongs to query, which
  // is why the later query.has_property calls see the pairs parsed here.
  set.parse_command_line(true, line.c_str(), file, program);
  // A file argument makes the request an open whatever shell_command held before.
  if (!file.is_empty()) shell_command = command_file_open;
  if (query.has_property("uri")) {
    const var& uri = set["uri"].m_element2;
    // The uri joins the file arguments with a semicolon: file "a.txt" and uri=b give "a.txt;b".
    // Without a file argument the uri alone becomes the file.
    if (file.get_string().has_char()) {
      file = file + var(";");
      file = file + uri;
    } else {
      file = uri;
    }
    if (shell_command == command_file_new) shell_command = command_file_open;
  }
  // Has to follow the uri step, which can still change the command to an open.
  if (shell_command == command_file_open) set["show_platform"] = 1;
  if (set.has("app")) app = set["app"].m_element2.get_string();
  // For app "session" the session_start value names the real application: app=session with
  // session_start=notes leaves app as "notes". Without session_start it stays "session".
  if (app == "session" && query.has_property("session_start")) app = set["session_start"].m_element2.get_string();
  if (query.has_property("app_type")) app_type = set["app_type"].m_element2.get_string();
}

namespace {

// Guards the folder and its flag together, so a reader cannot see a new folder with the old flag.
std::mutex g_build_number_lock;
file::path g_build_number_folder;
bool g_build_number_folder_set = false;

}  // namespace

file::path build_number_folder() {
  std::lock_guard lock(g_build_number_lock);
  return g_build_number_folder_set ? g_build_number_folder : dir::zelq_roaming_system();
}

void set_build_number_folder(const file::path& folder) {
  std::lock_guard lock(g_build_number_lock);
  g_build_number_folder = folder;
  // An empty folder withdraws the override, and build_number_folder answers the per-user system
  // folder again.
  g_build_number_folder_set = !folder.is_empty();
}

int command_line::parse_process_command_line(const string& line) {
  parse_line(line);
  property_set& set = query_set();
  // A number given on the line wins, and the file is then not looked at; an empty one counts as
  // not given.
  if (set.has("build_number") && !set["build_number"].m_element2.is_empty()) return 0;
  const string path = (build_number_folder() / "config/plugin/build_number.txt").str();
  // Without the file, build_number is left as the line had it, and the parse still answers 0.
  if (quelm::file_exists(path)) {
    // Editors and shell redirections end the file with a line break, which is no part of the number.
    string number = ::file::file_as_string(path);
    number.trim();
    set["build_number"] = number;
  }
  return 0;
}

void command_line::parse_variant(const string& line) {
  text = line;
  throw not_implemented(get_app());
}

void command_line::parse_arguments(const string& line) { parse_line(line); }

void command_line::parse_uri(const string& uri) {
  string query_text;
  const strsize question = uri.find('?');
  if (question >= 0) {
    query_text = uri.mid(question + 1);
    const strsize second = query_text.find('?');
    // When the query text holds another question mark, only what follows it is parsed: for
    // "app?a=1?b=2" the pairs come from "b=2" and a=1 is dropped.
    if (second >= 0) query_text = query_text.mid(second + 1);
  }
  string path;
  const strsize scheme = uri.find("://");
  if (scheme >= 0) {
    const strsize slash = uri.find('/', scheme + 3);
    path = slash >= 0 ? uri.mid(slash) : string("/");
  } else {
    // Text without a scheme is taken as a path from its first character.
    path = uri;
  }
  const strsize cut = path.find('?');
  if (cut >= 0) path = path.left(cut);
  property_set& set = query_set();
  // Runs even for an empty query text; app and file are read from the outcome, and file changes
  // only when the query names one.
  set.parse_url_query(query_text.c_str());
  app = path;
  if (set.has("file")) file = set["file"].m_element2;
}

// ---- create ------------------------------------------------------------------------------------

create::create(quelm::application* app) : ::object(app), primitive::command(app, 0) {}

// The command line is duplicated, not shared, so parsing or changing one request leaves the other
// alone. A request without a line yet stays without one, and line() makes it on demand.
create::create(const create& other)
    : ::object(other.get_app()),
      primitive::command(other.get_app(), 0),
      m_pcommand_line(other.m_pcommand_line.is_set() ? adopt_new(new command_line(*other.m_pcommand_line))
                                                      : nullptr),
      session_index(other.session_index) {}

create::~create() = default;

string create::description() { return "create request"; }

command_line& create::line() {
  // Because the line is made on first use, merely asking for it changes m_pcommand_line from null
  // to an empty command line.
  if (m_pcommand_line.is_null()) m_pcommand_line = adopt_new(new command_line(get_app()));
  return *m_pcommand_line;
}

// ---- command_thread ----------------------------------------------------------------------------

command_thread::command_thread(quelm::application* app, ::thread* owner_thread) : ::object(app), owner(owner_thread) {
  query_set().set_app(app);
  // on_command locks this mutex around the two lists.
  defer_create_mutex();
}

command_thread::~command_thread() = default;

bool command_thread::post_command(int32 code) {
  smart_pointer<primitive::command> command(adopt_new(new primitive::command(get_app(), code)));
  return post(command);
}

bool command_thread::post(primitive::command* command) {
  if (command == nullptr || owner == nullptr) return false;
  // The message needs a reference of its own: post_command's smart pointer gives up its reference
  // on return, possibly before the owner thread has reached the message.
  command->add_ref();
  return owner->post_message(message_system, system_message_command, command);
}

bool command_thread::on_command(primitive::command* command) {
  if (command == nullptr) return false;
  {
    // Both lists grow under one lock, so an index names the same command in commands and
    // descriptions. The scope ends before the request function runs, so that function is not
    // called with the lock held.
    single_lock lock(get_mutex());
    commands.add(command);
    descriptions.add(command->description());
  }
  // The request function's answer is passed on; the command is already recorded even when that
  // answer is false.
  return m_request ? m_request(command) : true;
}

void command_thread::consolidate(command_thread* other) {
  if (other == nullptr || other == this) return;
  // Files are appended as further entries of a list, without the duplicate check that the
  // command_line overload makes.
  if (!other->file.is_empty()) file.stra().add(other->file.stra());
  query_set().merge(other->query_set());
}

void command_thread::consolidate(command_line* line) {
  // Set before the null check, so consolidating a null line clears the last one. A null create
  // request, by contrast, returns earlier and leaves it as it was.
  last_command_line = line;
  if (line == nullptr) return;
  // The same file value arriving again is not added twice; a first file is taken over as it is,
  // and a different one turns the value into a list.
  if (!line->file.is_empty() && file.compare(line->file) != 0) {
    if (file.is_empty()) {
      file = line->file;
    } else {
      file.stra().add(line->file.stra());
    }
  }
  query_set().merge(line->query_set());
}

void command_thread::consolidate(create* request) {
  if (request == nullptr) return;
  consolidate(&request->line());
}

var& command_thread::property(const char* key) {
  // "file", in any letter case, is kept in the member rather than in the query; other keys go to
  // the query set, with a null key treated as the empty one.
  if (key == nullptr || str::compare_ci(key, "file") != 0) return query_set()[key != nullptr ? key : ""].m_element2;
  if (file.is_empty()) {
    const ::property* entry = query_set().find("file");
    // A file that came only as a query pair is copied into the member on first request. From then
    // on the member answers, and a later change of the pair is not seen.
    if (entry != nullptr && !entry->m_element2.is_empty()) file = entry->m_element2;
  }
  return file;
}

bool command_thread::has_property(const char* key) {
  if (key == nullptr || str::compare_ci(key, "file") != 0) return query.has_property(key != nullptr ? key : "");
  if (!file.is_empty()) return true;
  // Looks in the same two places as property, but copies nothing.
  const ::property* entry = query_set().find("file");
  return entry != nullptr && !entry->m_element2.is_empty();
}

// ---- helpers -----------------------------------------------------------------------------------

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first place where the pattern starts a whole key: at the start of the line
// or after white space.
const char* find_key(const char* line, const char* pattern) {
  // With pattern "app=" and line "myapp=x app=y", the hit at index 2 follows a "y" and is passed
  // over; the one at index 8 follows a space and is returned.
  for (const char* p = std::strstr(line, pattern); p != nullptr; p = std::strstr(p + 1, pattern)) {
    if (p == line || is_blank(p[-1])) return p;
  }
  return nullptr;
}

}  // namespace

bool get_command_line_value(string& value, const char* command_line, const char* name) {
  if (command_line == nullptr || name == nullptr || *name == 0) return false;
  const std::string key(name);
  const std::string with_equals = key + "=";
  // The form with a value is tried over the whole line first, so "app app=x" answers "x" although
  // the bare key comes earlier.
  if (const char* at = find_key(command_line, with_equals.c_str())) {
    const char* begin = at + with_equals.size();
    const char* end = std::strchr(begin, ' ');
    value = end != nullptr ? string(begin, static_cast<strsize>(end - begin)) : string(begin);
    return true;
  }
  const std::string with_space = key + " ";
  if (find_key(command_line, with_space.c_str()) != nullptr) {
    value = string();
    return true;
  }
  // A bare key at the very end has no space after it, so the search above misses it. The length
  // check keeps tail from pointing before the start of the line.
  const std::size_t line_length = std::strlen(command_line);
  if (line_length >= key.size()) {
    const char* tail = command_line + line_length - key.size();
    if (std::strcmp(tail, name) == 0 && (tail == command_line || is_blank(tail[-1]))) {
      value = string();
      return true;
    }
  }
  return false;
}

string process_platform_name() { return "x86"; }

file::path find_in_path(const char* program, bool (*accept)(const file::path& candidate)) {
  if (program == nullptr || *program == 0) return file::path();
  string path_list;
  // What a program start searches when PATH is unset or empty, so a name found here is the program
  // that runs.
  if (!str::get_environment_variable(path_list, "PATH") || path_list.is_empty()) path_list = "/usr/local/bin:/usr/bin:/bin";
  return dir::find_in_folders(path_list, program, accept);
}

int32 shell_execute_and_wait(const char* file, const char* parameters, const char* folder, int32, int32 max_polls,
                             uint32 interval_ms, poll_callback callback, void* callback_argument,
                             uint32* process_id) {
  void* handle = nullptr;
  // A start that succeeds without giving a handle also counts as a failure, since there would be
  // nothing to poll.
  if (!windows::shell_execute_as_desktop_user(nullptr, file, parameters, folder, &handle) || handle == nullptr) {
    return -1;
  }
  if (process_id != nullptr) *process_id = GetProcessId(handle);
  DWORD code = STILL_ACTIVE;
  // max_polls 2 allows three polls, i = 0, 1 and 2, each followed by a sleep. The code is not read
  // again after the last sleep, so a program ending during it is still reported as 259.
  for (int i = 0; max_polls < 0 || i <= max_polls; ++i) {
    if (!GetExitCodeProcess(handle, &code) || code != STILL_ACTIVE) break;
    Sleep(interval_ms);
    if (callback != nullptr && !callback(i, callback_argument)) break;
  }
  // Closes only our handle; a program that is still running goes on.
  CloseHandle(handle);
  return static_cast<int32>(code);
}

void throw_interface_only_exception(quelm::application* app) { throw interface_only_exception(app); }

smart_pointer<message::base> new_message(quelm::application* app, uint32 message, uintptr_t w_param, intptr_t l_param) {
  smart_pointer<message::base> record(adopt_new(new message::base(app)));
  record->message = message;
  record->wparam = w_param;
  record->lparam = l_param;
  return record;
}

// Call it straight after the failing call, before another one can replace the thread's last error.
string trace_last_error() { return get_system_error_message(static_cast<int>(GetLastError())); }

namespace {

std::mutex g_object_file_lock;

file::path object_path(const char* class_id, const file::path& folder) {
  string relative = class_id != nullptr ? class_id : "";
  relative.replace("::", "/");
  return (folder.is_empty() ? dir::roaming_app_install_appdata() : folder) / relative;
}

}  // namespace

bool store_object(const char* class_id, const file::serializable& object, const file::path& folder) {
  if (class_id == nullptr || *class_id == 0) return false;
  // Written whole into memory first, then replacing the old file in one rename: a failure or a
  // crash while writing leaves the object stored before.
  try {
    smart_pointer<memory_file> buffer(adopt_new(new memory_file()));
    {
      ::file::byte_ostream out(buffer.get());
      // The object writes itself outside the lock, so a slow or throwing write neither blocks
      // other stores nor touches the file.
      object.write(out);
    }
    std::lock_guard lock(g_object_file_lock);
    return ::file::write_file_contents(object_path(class_id, folder).str(), buffer->get_memory_data(),
                                       static_cast<int64>(buffer->get_memory_size()));
  } catch (...) {
    return false;
  }
}

bool load_object(const char* class_id, file::serializable& object, const file::path& folder) {
  if (class_id == nullptr || *class_id == 0) return false;
  // Held for the whole read, so a store in this process cannot replace the file halfway through.
  std::lock_guard lock(g_object_file_lock);
  return ::file::load_object(object, object_path(class_id, folder));
}
