// The installation gate of an application: the debug installation that a developer's machine runs
// at once, and the install request handed to the desktop launch everywhere else. The installer is
// started with an argument vector and every value is checked first, so no text that reached the
// request can add switches of its own.
#include <atomic>
#include <string>
#include <vector>

#include "filesystem/dir_system.h"
#include "multithreading/process_command_line.h"
#include "multithreading/process_department.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"
#include "platform/user/window.h"
#include "quelm/application.h"
#include "quelm/install_gate.h"
#include "values/datetime.h"
#include "values/property_set.h"

namespace quelm {

namespace {

// Holds a replacement for starting the installer process; null means the real process is started.
// It is atomic, so it can be set and read from different threads.
std::atomic<installer_runner> g_installer_runner{nullptr};

// Only the presence of the file under the roaming system folder matters; its contents are not
// read.
bool install_config_exists(const char* relative) {
  return file_exists((std::string(zelq_roaming_system_folder().c_str()) + "/" + relative).c_str());
}

// Needs at least one element, as arguments[0] is the program. An installed runner receives the
// vector unquoted and no command line is built. Otherwise the owner's process service runs the
// line, or a department local to this call when the owner has none.
int32 run_installer(system* owner, const std::vector<std::string>& arguments, uint32 timeout_ms, bool& timed_out) {
  if (installer_runner runner = g_installer_runner.load(); runner != nullptr) return runner(arguments, timeout_ms, timed_out);
  // Each argument quoted as the child's parser reads it back: the vector arrives whole.
  string line = ::process::quote_program(arguments[0].c_str());
  for (std::size_t i = 1; i < arguments.size(); ++i) line += string(" ") + ::process::quote_argument(arguments[i].c_str());
  const duration limit = duration::milliseconds(timeout_ms);
  if (owner != nullptr && owner->process() != nullptr) return owner->process()->run(line.c_str(), limit, 0, &timed_out);
  ::process::department department(owner);
  return department.run(line.c_str(), limit, 0, &timed_out);
}

}  // namespace

// Accepts ASCII letters, digits and a few punctuation marks. "core/app-1.2" passes; "a b" and
// "a=b" are refused, since spaces and equal signs separate the parts of the command built later.
// may_be_empty decides the result for null and empty texts alone.
bool is_install_value(const char* text, bool may_be_empty) {
  if (text == nullptr || *text == '\0') return may_be_empty;
  for (const char* at = text; *at != '\0'; ++at) {
    // The conversion to unsigned gives bytes above 127 positive values on every platform; they
    // fall outside all the ranges and are refused.
    const unsigned char c = static_cast<unsigned char>(*at);
    const bool sound = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-' || c == '/' || c == ':' || c == '+' || c == '@';
    if (!sound) return false;
  }
  // A value that begins like a switch would be read as one.
  return text[0] != '-' && text[0] != '/';
}

installer_runner get_installer_runner() { return g_installer_runner.load(); }
// Passing null goes back to starting the real process.
void set_installer_runner(installer_runner runner) { g_installer_runner.store(runner); }

// Checks the request, then takes one of two routes: run_debug_installation or the desktop launch.
// The result is false on every path; the outcome is reported through the flags of pending, and
// should_continue stays true unless the debug route clears it.
bool application::check_install(not_installed& pending) {
  pending.explicitly_handled = true;
  pending.should_continue = true;
  const std::string id(pending.m_idn.view());
  const std::string type(pending.m_type.view());
  const std::string build(pending.m_build.view());
  const std::string version(pending.m_version.view());
  const std::string locale_text(pending.m_locale.view());
  const std::string schema_text(pending.m_schema.view());
  // The id is the one value required to be non-empty here. This check must stay ahead of both
  // routes, because neither looks at these values again.
  if (!is_install_value(id.c_str(), false) || !is_install_value(type.c_str()) || !is_install_value(build.c_str()) ||
      !is_install_value(version.c_str()) || !is_install_value(locale_text.c_str()) ||
      !is_install_value(schema_text.c_str())) {
    debug_output(("\n not_installed refused: a value of the request is no install value (app=" + id + ")\n").c_str());
    return false;
  }
  bool debug_install = false;
  // Under a debugger the debug route is the default, unless one of the two opt-out files exists.
  // In every other case enable_debug_install.txt decides, so with a debugger, an opt-out file and
  // the enabling file all present, the debug route is still taken.
  if (IsDebuggerPresent() && !install_config_exists("config/plugin/disable_manual_install_warning.txt") &&
      !install_config_exists("config/system/skip_debug_install.txt")) {
    debug_install = true;
  } else {
    debug_install = install_config_exists("config/system/enable_debug_install.txt");
  }
  if (debug_install) {
    try {
      run_debug_installation(pending);
    } catch (...) {
    }
    // The desktop launch is not tried after the debug route, even when that threw, was declined or
    // returned early.
    return false;
  }
  // Parts are split by spaces, which no checked value can contain. Id "core/app", type
  // "application", locale "en", schema "std" and version "1.2" give ": app=core/app
  // app_type=application install locale=en schema=std version=1.2".
  std::string command = ": app=" + id + " app_type=" + type + " install locale=" + locale_text + " schema=" +
                        schema_text + " version=" + version;
  if (m_psystem != nullptr && m_psystem->command_line_properties().has("enable_desktop_launch")) {
    property_set& switches = m_psystem->command_line_properties();
    // An enable_desktop_launch switch without a value takes the value of the app switch instead.
    // The text comes from the command line and not from the request, so it needs its own check
    // before it joins the command.
    std::string launch(switches["enable_desktop_launch"].get_value().get_string().view());
    if (launch.empty() && switches.has("app")) launch = std::string(switches["app"].get_value().get_string().view());
    if (!is_install_value(launch.c_str())) return false;
    command += " enable_desktop_launch=" + launch;
  }
  desktop_launch(get_app(), command.c_str(), 0, 0);
  return false;
}

// Expects values that check_install has already passed. It composes the installer call, asks when
// a user can be asked, runs it and reports the result.
void application::run_debug_installation(not_installed& pending) {
  const std::string id(pending.m_idn.view());
  const std::string layer = system::get_layer_name();
  std::string folder;
  if (m_psystem != nullptr && m_psystem->m_pdir_system.is_set()) folder = m_psystem->m_pdir_system->install_root().c_str();
  // The layer "dorv" gives plain "app.exe"; a layer "x" gives "app.x.exe". Without an install root
  // the name stands alone, with no folder in front.
  const std::string program = (folder.empty() ? std::string() : folder + "/") + "app" +
                              (layer == "dorv" ? std::string() : "." + layer) + ".exe";
  const std::vector<std::string> arguments = {program,
                                              ":",
                                              "app=" + id,
                                              "install",
                                              "build_number=" + std::string(pending.m_build.view()),
                                              "version=" + std::string(pending.m_version.view()),
                                              "locale=" + std::string(pending.m_locale.view()),
                                              "schema=" + std::string(pending.m_schema.view())};
  std::string parameters;
  // This joined text serves the debug output and the final report only; the process is started
  // from the vector. Starting at 1 leaves out the program.
  for (std::size_t i = 1; i < arguments.size(); ++i) parameters += " " + arguments[i];
  debug_output(("\n not_installed Params " + parameters + "\n").c_str());

  system* owner = m_psystem;
  if (owner != nullptr) {
    property_set& properties = owner->defer_create_property_set();
    // When this property is true the installer is not started, and should_continue keeps the value
    // set by check_install. The property is only read here.
    if (properties.has("not_installed_message_already_shown") &&
        properties["not_installed_message_already_shown"].get_value().is_true()) {
      return;
    }
  }
  const char* title = "Debug only message, please install.";
  application* requester = pending.get_app() != nullptr ? pending.get_app() : this;
  // A service that is not serviceable gets neither the question nor the report, and the
  // installation runs without confirmation.
  const bool ask = !requester->is_service() || requester->is_serviceable();
  if (ask) {
    const std::string text = "Debug only message, please install:\n\n\n\t" + id + "\n\ttype = " +
                             std::string(pending.m_type.view()) + "\n\tlocale = " +
                             std::string(pending.m_locale.view()) + "\n\tschema = " +
                             std::string(pending.m_schema.view()) + "\n\tbuild number = " +
                             std::string(pending.m_build.view()) +
                             "\n\n\nThere are helper scripts under <solution directory>/travek/stage/install/";
    // Any answer but Yes leaves before the installer starts, with should_continue still true.
    if (MessageBoxA(nullptr, text.c_str(), title, MB_YESNO | MB_ICONINFORMATION) != IDYES) return;
  }
  // Starts as false so that the report has a defined value even if the runner writes it only on a
  // timeout.
  bool timed_out = false;
  const int32 code = run_installer(owner, arguments, debug_install_timeout_ms, timed_out);
  if (ask) {
    const std::string run = program + parameters;
    std::string report;
    // The timeout is tested first, so the return code plays no part in the report once the time
    // limit was hit.
    if (timed_out) {
      report = " - " + id +
               "\nhas timed out while trying to install.\n\nFor developers it is recommended to\nfix this installation "
               "timeout problem.\n\nIt is recommended to kill manually :\n - \"" +
               run + "\"\nif it has not been terminated yet.";
    } else if (code != 0) {
      report = run + "\n\nFailed return code : " + std::to_string(code);
    } else {
      report = "Successfully run : " + run;
    }
    MessageBoxA(nullptr, report.c_str(), title, MB_ICONINFORMATION);
  }
  // Reached once the installer call has returned, whatever its code and also after a timeout. The
  // early returns above and an exception skip it.
  pending.should_continue = false;
}

}  // namespace quelm
