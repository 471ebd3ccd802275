// The system's part in requests and shut-down: the process command line as the first request,
// requests routed to their session, the finishing of the session's applications and the decision
// to quit when an application ends.
#include <cstdlib>
#include <string>
#include <vector>

#include "multithreading/single_lock.h"
#include "text/escape.h"
#include "object_model/module.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel.h"
#include "platform/user/window.h"
#include "filesystem/path.h"
#include "quelm/application.h"
#include "quelm/command_line.h"
#include "hilite/register_colouring_parser.h"
#include "quelm/hilite_parser.h"
#include "quelm/session.h"
#include "values/property_set.h"

namespace quelm {

namespace {

// Polls the copy until every application in it has recorded the request flag, or the polls run
// out (false). With `answers`, an application that recorded the query and answered no ends the
// finishing at once (false).
bool routing_poll(system& owner, std::vector<application*>& pending, int flag, bool answers) {
  // Both the number of polls and the pause are bounded: with a limit of 3 and 10 ms, the caller
  // gets false after three looks and about 30 ms of sleeping. A limit of 0 gives false without
  // looking at the list.
  for (int32 poll = 0; poll < owner.finish_poll_limit; ++poll) {
    // The system may be finishing on its own thread: one message per poll keeps it answering.
    if (GetCurrentThreadId() == owner.get_os_int() && owner.has_message()) owner.pump_message();
    for (auto at = pending.begin(); at != pending.end();) {
      application* app = *at;
      // Applications that have not recorded the flag stay for the next poll; the others are
      // erased, and erase hands back the next position.
      if (app->request_flags[flag].load() == 0) {
        ++at;
        continue;
      }
      // Flag 0 is read only once the awaited flag is set, so an application must store its answer
      // before it records the query.
      if (answers && app->request_flags[0].load() == 0) return false;
      at = pending.erase(at);
    }
    if (pending.empty()) return true;
    if (owner.finish_poll_ms > 0) Sleep(owner.finish_poll_ms);
  }
  return false;
}

}  // namespace

// Turns the command line into the first request. A missing or empty line counts as success and
// skips the application part; otherwise only a refusal of that part gives false.
bool system::process_init_main_data(main_init_data* data) {
  if (data == nullptr || data->command_line.is_empty()) return true;
  if (!application::process_init_main_data(data)) return false;
  smart_pointer<command_line> parsed(adopt_new(new command_line(this)));
  parsed->parse_arguments(data->command_line);
  property_set& options = parsed->query_set();
  if (options.has("version")) set_install_version(options["version"].get_value().get_string().c_str());
  // Later sources win: the program name, then `app`, then `appid`. A line with both app=a and
  // appid=b is taken as b.
  std::string app = std::string(parsed->program.c_str());
  if (options.has("app")) app = std::string(options["app"].get_value().get_string().view());
  if (options.has("appid")) app = std::string(options["appid"].get_value().get_string().view());
  const bool has_files = !parsed->file.is_empty();
  // `show_platform` counts as a name even when no application is given, but "krennet" cancels
  // both. Files, `install` or `uninstall` still send the request, whatever the name is.
  const bool names_something = (!app.empty() || options.has("show_platform")) && app != "krennet";
  if (!has_files && !names_something && !options.has("install") && !options.has("uninstall")) {
    // With `show_platform` present, this point is reached only when the name is "krennet". For the
    // value 1 a short line carrying just that option replaces the whole command line.
    if (options.has("show_platform") && options["show_platform"].get_value().get_long() == 1) {
      request_command_line(" : show_platform=1");
    }
    return true;
  }
  request_command_line(data->command_line.c_str());
  return true;
}

void system::request(create* pending) {
  if (pending == nullptr) return;
  // The application part sees the request first; on_request then passes it on to the session.
  application::request(pending);
  on_request(pending);
}

void system::on_request(create* pending) {
  if (pending == nullptr) return;
  // Outcomes in order: without a session the request is kept while the start still holds requests,
  // and after that it ends the process. If the system is its own session nothing more is posted,
  // and any other session receives the request.
  session* target = get_session(pending->session_index);
  if (target == nullptr && m_hold_requests) {
    m_held_requests.add(smart_pointer<::object>(static_cast<::object*>(pending)));
    return;
  }
  if (target == nullptr || static_cast<application*>(target) == this) {
    if (target == nullptr) {
      debug_output(
          "::quelm::system::on_request session NULL An error that prevents the application from starting has "
          "occurred.\n\r\nPlease run app-removal.exe and restart the application, or contact the administrator. "
          "Startup Error !!");
      MessageBoxA(nullptr,
                  "An error that prevents the application from starting has occurred.\r\n\r\nPlease run "
                  "app-removal.exe and restart the application, or contact the administrator.",
                  "Startup Error", MB_ICONWARNING);
      // This does not come back, as end_process calls std::exit; the return below serves the case
      // where the target is the system itself.
      end_process(-17);
    }
    return;
  }
  debug_output(("::quelm::system::on_request session = " + std::string(typeid(*target).name()) + "(" +
                std::to_string(reinterpret_cast<std::uintptr_t>(target)) + ")\n\n")
                   .c_str());
  target->post_create_request(pending);
}

// std::exit runs the static destructors and exit handlers, but does not unwind the stack of the
// caller.
void system::end_process(int32 code) { std::exit(code); }

void system::release_held_requests() {
  // The flag is cleared first, or a request still without a session would go straight back into
  // the list.
  m_hold_requests = false;
  // The list is moved out before the replay, so the loop runs over its own copy and sends the
  // requests in the order they came.
  array<smart_pointer<::object>> held = std::move(m_held_requests);
  m_held_requests.remove_all();
  for (int i = 0; i < held.get_size(); ++i) {
    if (auto* pending = dynamic_cast<create*>(held[i].get()); pending != nullptr) on_request(pending);
  }
}

// Ends the applications in two rounds: command 1 asks each one whether it may finish, command 2
// tells it to. No application is told to finish until all have agreed.
void system::finish_applications() {
  if (m_psession == nullptr) return;
  std::vector<application*> pending = m_psession->applications();
  for (application* app : pending) {
    // The flags are cleared before the command is posted; the other way round, a quick answer
    // could be wiped out.
    app->request_flags[0].store(0);
    app->request_flags[1].store(0);
    if (app->get_command_thread() != nullptr) app->get_command_thread()->post_command(1);
  }
  // A refusal and a timeout both leave everything running, with no quit posted.
  if (!routing_poll(*this, pending, 1, true)) return;
  // The list is read again because the first poll emptied its copy and the session's applications
  // may have changed meanwhile.
  pending = m_psession->applications();
  for (application* app : pending) {
    app->request_flags[2].store(0);
    if (app->get_command_thread() != nullptr) app->get_command_thread()->post_command(2);
  }
  // The result is not used: after general agreement the quit is posted even if some application
  // did not confirm in time.
  routing_poll(*this, pending, 2, false);
  post_quit();
}

void system::check_quit() {
  // The constructor sets keep_running, so nothing ends the system here until that flag is cleared.
  if (keep_running) return;
  std::vector<application*> left = m_psession != nullptr ? m_psession->applications() : std::vector<application*>();
  const std::string wanted = command_line_properties().has("app")
                                 ? std::string(command_line_properties()["app"].get_value().get_string().view())
                                 : std::string();
  // Leaves only the applications that should keep the process alive. A service counts only if it
  // is the one named by `app`: with app=backup, the service "backup" holds the process and a
  // service "index" does not.
  std::erase_if(left, [&wanted](application* app) {
    if (app == nullptr || app->is_session() || app->is_system()) return true;
    return app->is_service() && std::string(app->app_id.c_str()) != wanted;
  });
  if (left.empty() || (left.size() == 1 && left[0] == static_cast<application*>(this))) post_quit();
}

}  // namespace quelm

// ---- queries ------------------------------------------------------------------------------------

namespace quelm {

// Gives the new session this system and its nine layer pointers. It is not installed here:
// initialize_session stores it and adds the system to its applications.
session* system::create_session() {
  session* made = adopt_new(new session());
  made->m_psystem = this;
  for (int i = 0; i < 9; ++i) made->layer_pointer[i] = layer_pointer[i];
  return made;
}

::mutex* system::get_weather_city_mutex() {
  defer_create_mutex();
  single_lock lock(get_mutex());
  // The test and the creation happen under the system's own mutex, so two threads cannot each make
  // one. The member keeps the object; callers get a plain pointer.
  if (weather_city_mutex.is_null()) weather_city_mutex = adopt_new(new ::mutex(this, false, "Global\\zelq_weather_city"));
  return weather_city_mutex.get();
}

hilite::ParserFactory* system::get_parser_factory() {
  // The first call makes the factory and registers the colouring parser before anyone receives it;
  // later calls return the same object.
  if (m_pparser_factory.is_null()) {
    m_pparser_factory = adopt_new(new hilite::ParserFactory(this));
    hilite::register_colouring_parser(dynamic_cast<hilite::ParserFactory*>(m_pparser_factory.get()));
  }
  return dynamic_cast<hilite::ParserFactory*>(m_pparser_factory.get());
}

namespace {

// Adapts the platform's thread entry to the object's main(). The parameter must be the ::thread
// pointer that begin_thread passed, and the object must live until main() returns.
uint32 system_thread_main(void* parameter) { return static_cast<uint32>(static_cast<::thread*>(parameter)->main()); }

}  // namespace

HANDLE system::begin_thread(::thread* pthread) {
  if (pthread == nullptr) return nullptr;
  uint32 id = 0;
  // The thread id is dropped; the caller gets only the handle.
  return create_thread(nullptr, 0, &system_thread_main, pthread, 0, &id);
}

string system::url_encode(const char* text) { return ::url_encode(text != nullptr ? text : ""); }

file::path system::get_default_path(application*) { return file::path(string()); }

file::path system::get_empty_path() { return file::path(string()); }

string system::get_latest_build_number(const char*) { return "offline"; }

string system::get_user_name() {
  char name[1024];
  // On input the size is the capacity of the buffer including the terminator. If the call fails,
  // the name is the empty string.
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return string();
  return string(name);
}

}  // namespace quelm
