// The lowest layer's application life: pre-run with its initialisation steps, the run loop
// under the exception policy, and the exit step.
#include <string>

#include "multithreading/ipc_instances.h"
#include "multithreading/manual_reset_event.h"
#include "multithreading/signal.h"
#include "object_model/exception/call_stack.h"
#include "object_model/exception/exception.h"
#include "object_model/factory.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_thread.h"
#include "platform/user/window.h"
#include "quelm/application.h"
#include "net/http/http_system.h"
#include "filesystem/file_application.h"
#include "filesystem/path.h"
#include "quelm/language.h"
#include "values/property_set.h"
#include "quelm/session.h"
#include "values/datetime.h"

namespace quelm {

namespace {

// These names open each trace line of their method, so the lines of one start can be followed by
// operation in the log.
constexpr const char* pre_run_name = "quelm::application::pre_run";
constexpr const char* application_pre_run_name = "quelm::application::application_pre_run";
constexpr const char* process_initialize_name = "quelm::application::process_initialize";
constexpr const char* initialize_application_name = "quelm::application::initialize_application";
constexpr const char* on_run_name = "quelm::application::on_run";

// Pairs a step number with a code for the trace: numbers("1", -1) gives "1 -1".
std::string numbers(const char* step, int32 result) { return std::string(step) + " " + std::to_string(result); }

}  // namespace

// The words passed in carry their own trailing space, since only "; " is put in between. For
// example, level 2 with pre_run_name, "failure " and "2" gives "quelm::application::pre_run;
// failure 2". A null extra adds nothing.
void application::trace_step(int32 level, const char* operation, const char* word, const char* extra) {
  std::string line = std::string(operation) + "; " + word;
  if (extra != nullptr) line += extra;
  trace_level_message(level, line.c_str());
}

// With no signal object the answer is true, so an application nobody listens to goes on. Listeners
// get a pointer to a local object, which is gone once this returns, and they refuse by clearing
// its ok. The initialize1 to initialize3 steps stop on a refusal; process_initialize, on_run and
// exit_application do not look at the answer.
bool application::emit_application_signal(int32 kind) {
  if (m_psignal.is_null()) return true;
  application_life_details details(m_psignal.get(), kind);
  m_psignal->emit(&details);
  return details.ok;
}

// Four gates in a fixed order: the thread's own pre-run, application_pre_run,
// initial_check_directrix and layer_hook_n. No exception leaves this method: an exit request that
// application_pre_run passes on also ends here as false.
bool application::pre_run() {
  try {
    if (!::thread::pre_run()) {
      // Every path that returns false sets ready_flag first. On success it is not set here; main
      // does that before it calls on_run.
      ready_flag = 1;
      return false;
    }
    trace_step(0, pre_run_name, "start ");
    keep_alive();
    const int32 answer = application_pre_run();
    if (answer < 0) {
      trace_step(2, pre_run_name, "failure ", numbers("1", answer).c_str());
      ready_flag = 1;
      return false;
    }
    trace_step(0, pre_run_name, "ok ", "1");
    if (!initial_check_directrix()) {
      trace_step(2, pre_run_name, "failure ", "2");
      ready_flag = 1;
      return false;
    }
    trace_step(0, pre_run_name, "ok ", "2");
    keep_alive();
    if (!layer_hook_n()) {
      trace_step(2, pre_run_name, "failure ", "3");
      ready_flag = 1;
      return false;
    }
    trace_step(0, pre_run_name, "end ");
    return true;
  } catch (const ::exception::exception&) {
    trace_step(2, pre_run_name, "exception ", "4");
  } catch (...) {
    trace_step(2, pre_run_name, "exception(...) ", "4");
  }
  ready_flag = 1;
  return false;
}

int32 application::application_pre_run() {
  trace_step(0, application_pre_run_name, "start ");
  MSG peek{};
  // Looking at the queue without removing anything makes Windows create this thread's message
  // queue. AttachThreadInput below needs that queue to exist, so the order matters.
  PeekMessageA(&peek, nullptr, 0, 0xFFFF, PM_NOREMOVE);
  // The system is left out because its own thread is the one the others would attach to.
  if (!is_system() && m_psystem != nullptr) {
    const property_set* properties = get_property_set();
    // A missing property set and a missing entry both mean the same as a false entry: the thread's
    // input is not attached.
    const property* synchronized = properties != nullptr ? properties->find("SessionSynchronizedInput") : nullptr;
    // Threads here keep their own input: the call answers failure, and the start goes on as it
    // would on Windows, where its answer is not looked at either.
    if (synchronized != nullptr && synchronized->m_element2.get_bool()) {
      AttachThreadInput(GetCurrentThreadId(), static_cast<DWORD>(m_psystem->get_os_int()), TRUE);
    }
  }
  // Starting from 0 lets the end of this method tell whether a failed step chose an exit code of
  // its own.
  set_exit_code(0);
  keep_alive();
  // Each step: true goes on; false ends in failure; an exit request is traced and passed on.
  auto step = [this](const char* number, auto&& body) -> bool {
    try {
      return body();
    } catch (const exit_exception&) {
      // The exit request is thrown on, not turned into false, so the end of this method, which
      // would replace a zero exit code by -1, is not reached.
      trace_step(0, application_pre_run_name, "exit ", numbers(number, get_exit_code()).c_str());
      throw;
    } catch (const ::exception::exception&) {
      trace_step(2, application_pre_run_name, "exception ", numbers(number, get_exit_code()).c_str());
    } catch (...) {
      trace_step(2, application_pre_run_name, "exception(...) ", numbers(number, get_exit_code()).c_str());
    }
    // Reached only after one of the two swallowed exceptions above, which were already traced. It
    // counts as a failed step and stops the chain.
    return false;
  };
  // The steps are joined with &&, so the first false one keeps all later ones from running. Each
  // may rely on those before it: initialize_application, for instance, runs only after
  // process_initialize has made dir and file.
  const bool done =
      step("1", [&] {
        if (!layer_hook_o()) {
          trace_step(2, application_pre_run_name, "failure ", numbers("1", get_exit_code()).c_str());
          return false;
        }
        trace_step(0, application_pre_run_name, "ok ", numbers("1", get_exit_code()).c_str());
        keep_alive();
        return true;
      }) &&
      step("2", [&] {
        if (!process_initialize()) {
          trace_step(2, application_pre_run_name, "failure ", numbers("2", get_exit_code()).c_str());
          return false;
        }
        trace_step(0, application_pre_run_name, "", numbers("2", get_exit_code()).c_str());
        // This comes after process_initialize has succeeded and before initialize_application. It
        // gives no answer to test, so a missing server list cannot stop the start.
        load_account_servers();
        keep_alive();
        return true;
      }) &&
      step("3", [&] {
        if (!initialize_application()) {
          trace_step(2, application_pre_run_name, "failure ", numbers("3", get_exit_code()).c_str());
          return false;
        }
        trace_step(0, application_pre_run_name, "ok ", numbers("3", get_exit_code()).c_str());
        keep_alive();
        return true;
      }) &&
      step("3.1", [&] {
        // The || short-circuits: for an install or uninstall request layer_hook_m is not called at
        // all, and the step succeeds without it.
        if (is_install_request() || is_uninstall_request() || layer_hook_m()) {
          trace_step(0, application_pre_run_name, "end ", std::to_string(get_exit_code()).c_str());
          return true;
        }
        trace_step(2, application_pre_run_name, "failure ", numbers("3.1", get_exit_code()).c_str());
        return false;
      });
  if (done) return 0;
  // A step that fails without choosing a code would otherwise return 0, which pre_run takes as
  // success. With the code still 0 after step 1, this returns -1 and pre_run traces "failure 1
  // -1".
  if (get_exit_code() == 0) set_exit_code(-1);
  trace_step(2, application_pre_run_name, "end failure ", std::to_string(get_exit_code()).c_str());
  return get_exit_code();
}

void application::load_account_servers() {
  ::http::system* client = m_psystem != nullptr ? m_psystem->http() : nullptr;
  // Without a system, or with a system that has no http part, there is nothing to fill.
  if (client == nullptr) return;
  // The framework's own servers are not clients of the account service.
  if (client->m_server_application_ids.find_first(app_id.c_str()) >= 0 && app_id.has_char()) return;
  try {
    client->load_account_server_list();
  } catch (...) {
    // Start-up goes on without candidates: connections choose their server themselves.
  }
}

bool application::process_initialize() {
  // The first element says that the step has been entered, the second what it answered. Later
  // calls return the stored answer and repeat nothing.
  if (once_process_initialize[0]) return once_process_initialize[1];
  trace_step(0, process_initialize_name, "start ");
  once_process_initialize[0] = true;
  // The result is stored as false before any work. If something below throws or returns early, a
  // later call answers false instead of trying again, and so does a call made from within the
  // step.
  once_process_initialize[1] = false;
  application* owner = get_app() != nullptr ? get_app() : this;
  dir = smart_pointer<::file::dir::application>(
      dynamic_cast<::file::dir::application*>(owner->alloc(get_type_record<::file::dir::application>())));
  file = smart_pointer<::file::application>(
      dynamic_cast<::file::application*>(owner->alloc(get_type_record<::file::application>())));
  // dir and file are set before this signal, so listeners can already use them. The answer is
  // ignored; only initialize1_hook can refuse here.
  emit_application_signal(application_signal_process_initialize);
  if (!initialize1_hook()) {
    trace_step(2, process_initialize_name, "failure ", "2");
    return false;
  }
  once_process_initialize[1] = true;
  trace_step(0, process_initialize_name, "end ");
  return true;
}

bool application::initialize_application() {
  // Same once-guard as in process_initialize: a failed start stays failed for the life of this
  // object.
  if (once_initialize_application[0]) return once_initialize_application[1];
  trace_step(0, initialize_application_name, "start ");
  once_initialize_application[0] = true;
  once_initialize_application[1] = false;
  // The system and the session skip both the link to other instances and the exclusivity check.
  if (!is_system() && !is_session()) {
    // The other instances of this module are reached through it; a failure leaves what was there.
    if (quelm::ipi* made = create_ipi(); made != nullptr) ipi = smart_pointer<quelm::ipi>(made);
    trace_step(0, initialize_application_name, "ok ", "0.1");
    bool handled = false;
    if (!check_exclusive(handled)) {
      // The notice is only for someone working under a debugger, and only when check_exclusive has
      // not dealt with the clash itself. In every other case the start ends with nothing but the
      // trace.
      if (!handled && IsDebuggerPresent() && !is_install_request() && !is_uninstall_request()) {
        const string text = string("Another instance of \"") + app_id +
                            "\" is already running (and some exclusivity policy is active).";
        message_box_timeout(nullptr, text.c_str(), 5000, MB_ICONINFORMATION);
      }
      trace_step(2, initialize_application_name, "failure ", "0.2");
      return false;
    }
    trace_step(0, initialize_application_name, "ok ", "0.2");
  }
  keep_alive();
  // Each early return leaves the stored result false. The order is fixed: initialize1 settles
  // locale and schema, initialize3 sets flat_name, and only then does initialize() run.
  if (!initialize1()) return false;
  keep_alive();
  if (!initialize2()) return false;
  keep_alive();
  if (!initialize3()) return false;
  keep_alive();
  try {
    if (!initialize()) return false;
  } catch (const char*) {
    // A text thrown by the last step ("You have not logged in! Exiting!") ends the start.
    return false;
  }
  once_initialize_application[1] = true;
  return true;
}

bool application::initialize1() {
  // The threshold is read again at every call, before the once-guard.
  refresh_pf1(this);
  if (once_initialize1[0]) return once_initialize1[1];
  once_initialize1[0] = true;
  once_initialize1[1] = false;
  keep_alive();
  if (m_psystem != nullptr) {
    // The lowest layer's system has no matter root of its own to give (an empty path).
    const ::file::path root = m_psystem->get_default_path(this);
    // A root already in the list is not added again, so matter_roots gets no duplicate from here.
    if (root.has_char() && !matter_roots.contains(root.c_str())) matter_roots.add(root.str());
  }
  // A listener can refuse the start here, before initialize2_hook and before locale and schema are
  // set.
  if (!emit_application_signal(application_signal_initialize1)) return false;
  if (!initialize2_hook()) return false;
  // Locale and schema are settled together and written only after the signal and the hook have
  // both agreed.
  const locale_schema settled = settle_locale_schema(this);
  set_locale(settled.locale.c_str());
  set_schema(settled.schema.c_str());
  once_initialize1[1] = true;
  return true;
}

// The hook numbers run one ahead of the methods: initialize1_hook belongs to process_initialize,
// initialize2_hook to initialize1, and initialize3_hook is called here. When the hook answers
// false, the signal is not emitted.
bool application::initialize2() { return initialize3_hook() && emit_application_signal(application_signal_initialize2); }

// Derives flat_name from the id, so that "a.b::c:d" becomes "a_b-c_d", then lets the hook and the
// listeners decide.
bool application::initialize3() {
  std::string flat(app_id.c_str());
  auto replace = [&flat](const std::string& from, const std::string& to) {
    // The search goes on behind the text just put in, so a replacement is never scanned again and
    // the loop ends even if it contained the pattern.
    for (std::size_t at = flat.find(from); at != std::string::npos; at = flat.find(from, at + to.size()))
      flat.replace(at, from.size(), to);
  };
  replace(".", "_");
  // This must come before the single colon. The other way round, "::" would turn into "__" and no
  // "-" would appear.
  replace("::", "-");
  replace(":", "_");
  flat_name = string(flat);
  return initialize4_hook() && emit_application_signal(application_signal_initialize3);
}

// Runs on_run and turns every way it can end into an exit code. Nothing thrown by on_run gets past
// this method.
int32 application::main() {
  set_exit_code(0);
  ready_flag = 1;
  try {
    set_exit_code(on_run());
    if (get_exit_code() != 0) debug_output("application::main on_run termination failure");
  } catch (const exit_exception&) {
    try {
      // An exit request ends the whole program, so it goes on to the system, unless this object is
      // the system and would post it to itself. A failure to post is ignored so that the exit step
      // below still runs.
      if (m_psystem != nullptr && static_cast<application*>(m_psystem) != this) m_psystem->post_quit();
    } catch (...) {
    }
  } catch (...) {
  }
  set_run(false);
  // The exit step (finalize_hook, exit_application) closes the life; it runs once.
  const int32 code = get_exit_code();
  on_thread_end();
  return code;
}

int32 application::on_run() {
  try {
    // Neither a refusal nor an exception from a listener keeps the run loop from starting.
    emit_application_signal(application_signal_start);
  } catch (...) {
  }
  trace_step(0, on_run_name, "start ", "0");
  trace_step(0, on_run_name, "ok ", "1 0");
  ready_flag = 1;
  // Threads waiting for this application are let go before run() begins, because run() may last
  // for the application's whole life.
  if (ready_event) ready_event->set_event();
  int32 result = 0;
  int32 restarts = 0;
  for (;;) {
    try {
      result = run();
      break;
    } catch (const exit_exception&) {
      // An exit request is never a reason to restart. It goes up to main, which passes it to the
      // system.
      throw;
    } catch (::exception::exception& e) {
      bool again = false;
      try {
        // The fallback is asked only when on_run_exception declines. An exception thrown by either
        // handler counts as a refusal.
        again = on_run_exception(e) || on_run_exception_fallback(e);
      } catch (...) {
        again = false;
      }
      // A run that fails the same way each time would restart for ever: give up after a
      // bounded number of restarts in a row and end as when nothing accepted the failure.
      if (again && ++restarts <= run_restart_limit) continue;
      try {
        result = exit_instance();
      } catch (const exit_exception&) {
        throw;
      } catch (...) {
        result = -1;
      }
      break;
    } catch (...) {
      // Something thrown that is not an ::exception::exception is shown to no handler. The loop
      // ends with result still 0, and the exit step is left to main.
      break;
    }
  }
  if (ready_event) ready_event->set_event();
  return result;
}

// True asks on_run to call run() again; false passes the failure to on_run_exception_fallback.
bool application::on_run_exception(::exception::exception& e) {
  debug_output(
      "quelm::application::on_run_exception An unexpected error has occurred and no special exception handling is "
      "available.");
  if (e.explicitly_handled) return !e.should_continue;
  // A missing installation is worth another run only if check_install says so.
  if (auto* missing = dynamic_cast<not_installed*>(&e); missing != nullptr) return check_install(*missing);
  return true;
}

// Hands the failure up to the system. The system itself answers false, so the chain ends there and
// does not call itself.
bool application::on_run_exception_fallback(::exception::exception& e) {
  if (is_system() || m_psystem == nullptr || static_cast<application*>(m_psystem) == this) return false;
  return m_psystem->on_run_exception_fallback(e);
}

// A failing finalize_hook does not keep exit_application from running. If the exit was already
// done, the stored result comes back.
int32 application::exit_instance() {
  try {
    finalize_hook();
  } catch (...) {
  }
  try {
    return exit_application();
  } catch (...) {
    return -1;
  }
}

int32 application::exit_application() {
  // The exit runs once whoever asks (the thread's exit step, a failed run, the system's exit):
  // a second run would emit the exit signal and post the quit again to a half-released object.
  if (exit_done) return exit_result;
  // Set before the work starts, so an exit asked for again by a signal listener or through
  // post_quit returns at once.
  exit_done = true;
  try {
    if (m_psignal.is_set()) {
      try {
        emit_application_signal(application_signal_exit);
      } catch (...) {
      }
      // Once the signal is released, emit_application_signal finds none and answers true without
      // calling anybody.
      m_psignal.release();
    }
    free_tables(fixed_string_tables);
    free_tables(string_tables);
    try {
      post_quit();
    } catch (...) {
    }
    // file and dir go after the exit signal, so its listeners can still use them.
    file.release();
    dir.release();
    // Its receiving window belongs to this thread: it goes here, not with the object.
    ipi.release();
    exit_result = 0;
  } catch (...) {
    set_exit_code(-1);
    exit_result = -1;
  }
  return exit_result;
}

// Must be called on the thread this object stands for, since both calls describe the calling
// thread. The stored id is what application_pre_run reads from the system to attach input.
void application::SetCurrentHandles() {
  set_os_data(GetCurrentThread());
  set_os_int(GetCurrentThreadId());
}

}  // namespace quelm
