// The thread's construction, start hand-shake, entry, body, run loop and end; priorities, waits and
// the current-thread slot.
#include "multithreading/thread.h"

#include <atomic>
#include <cstring>

#include "multithreading/event.h"
#include "multithreading/thread_registry.h"
#include "multithreading/tool_thread.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "object_model/type.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_thread.h"
#include "platform/user/user.h"
#include "text/parse/msvc_runtime.h"
#include "text/parse/number_text.h"

namespace {

std::atomic<thread_begin_hook> g_begin_hook{nullptr};
std::atomic<uint32> g_attach_input_id{0};

struct start_block {
  thread_procedure procedure;
  void* parameter;
};

bool is_rethrow(const ::exception::base& e) {
  const string text = e.get_message();
  return msvc::stricmp(text.c_str(), "rethrow") == 0;
}

uint32 now_ms() { return static_cast<uint32>(get_millis()); }

DWORD WINAPI_proc(LPVOID block) { return thread::framework_thread_proc(block); }

}  // namespace

// ---- start record ----

thread_startup::thread_startup(quelm::application* app)
    : object(app), m_started_event(new event(app)), m_go_event(new event(app)) {}

thread_startup::~thread_startup() {
  delete m_started_event;
  delete m_go_event;
}

// ---- construction ----

thread::thread() : object(get_thread_app()), m_member_mutex(get_thread_app()) { construct_common(); }

thread::thread(quelm::application* app) : object(app), m_member_mutex(app) { construct_common(); }

thread::thread(quelm::application* app, thread_procedure procedure, void* parameter)
    : object(app), m_member_mutex(app) {
  construct_common();
  m_procedure = procedure;
  m_procedure_parameter = parameter;
}

thread::thread(const thread& source)
    : object(source),
      signalizable(source),
      ::message::dispatch(source),
      command_target_interface(source),
      command_target(source),
      exception::translator(),
      m_run_flag(source.m_run_flag.load()),
      m_tools_disabled(source.m_tools_disabled),
      m_inherited_flag(source.m_inherited_flag),
      m_tools(source.m_tools),
      m_value0(source.m_value0),
      m_value1(source.m_value1),
      m_last_alive_ms(source.m_last_alive_ms),
      m_in_run(source.m_in_run.load()),
      m_exit_code(source.m_exit_code),
      m_value2(source.m_value2),
      m_user_value(source.m_user_value),
      m_text0(source.m_text0),
      m_dependents(source.m_dependents),
      m_supporters(source.m_supporters),
      m_delegate_part(source.m_delegate_part),
      m_inherited_flag2(source.m_inherited_flag2),
      m_file_info(source.m_file_info),
      // The copy names the same OS thread but does not own its handle.
      m_owns_handle(false),
      m_os_handle(source.m_os_handle),
      m_os_id(source.m_os_id),
      m_procedure_parameter(source.m_procedure_parameter),
      m_procedure(source.m_procedure),
      m_finish_event(source.m_finish_event),
      m_quit_count(source.m_quit_count),
      m_member_mutex(source.m_member_mutex),
      m_text1(source.m_text1),
      m_text2(source.m_text2),
      m_value3(source.m_value3),
      m_command_handler(source.m_command_handler),
      m_affinity_mask(source.m_affinity_mask),
      m_toolsets(source.m_toolsets) {}

thread::~thread() {
  // Tool threads wait for jobs of this thread: they are told to end first.
  m_toolsets.remove_all();
  m_tools = nullptr;
  if (m_owns_handle && m_os_handle != nullptr) CloseHandle(m_os_handle);
}

void thread::construct_common() {
  thread* current = get_thread();
  m_tools_disabled = current != nullptr && current->m_tools_disabled;
  m_inherited_flag = false;
  m_affinity_mask = 0;
  m_delegate_part = nullptr;
  m_last_alive_ms = now_ms();
  defer_create_mutex();
  m_in_run = false;
  m_run_flag = true;
  m_finish_event = nullptr;
  m_user_value = 0;
  m_exit_code = 0;
  m_inherited_flag2 = true;
  m_file_info = nullptr;
  m_owns_handle = false;
  m_os_handle = nullptr;
  m_os_id = 0;
  m_procedure = nullptr;
  m_procedure_parameter = nullptr;
  m_quit_count = 0;
  m_command_handler = nullptr;
}

void thread::delete_this() {
  try {
    object::delete_this();
  } catch (...) {
  }
}

void thread::keep_alive() { m_last_alive_ms = now_ms(); }

// ---- operating-system side ----

bool thread::resume() { return ResumeThread(m_os_handle) != static_cast<DWORD>(-1); }
HANDLE thread::get_os_data() const { return m_os_handle; }
uint32 thread::get_os_int() const { return m_os_id; }

bool thread::set_os_data(HANDLE handle) {
  if (m_owns_handle && m_os_handle != nullptr) CloseHandle(m_os_handle);
  m_os_handle = nullptr;
  m_owns_handle = false;
  if (handle == nullptr) return true;
  HANDLE copy = nullptr;
  const BOOL done =
      DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, THREAD_ALL_ACCESS, TRUE, 0);
  if (done) {
    m_os_handle = copy;
    m_owns_handle = true;
  }
  return done != FALSE;
}

void thread::set_os_int(uint32 id) { m_os_id = id; }

bool thread::has_message() {
  MSG msg{};
  return PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
}

wait_result thread::wait() { return wait(duration::infinite()); }

wait_result thread::wait(const duration& limit) {
  try {
    if (m_os_handle == nullptr) return wait_result(wait_result::code_failed);
    return wait_result(WaitForSingleObject(m_os_handle, wait_milliseconds(limit)), 1);
  } catch (...) {
    return wait_result(is_thread_id_running(m_os_id) ? wait_result::code_timed_out : 0);
  }
}

bool thread::has_ended() const { return m_ended.load(std::memory_order_acquire); }

// ---- starting ----

bool thread::begin(int32 priority, uint32 stack_size, uint32 creation_flags, SECURITY_ATTRIBUTES* security) {
  return begin_thread(priority, stack_size, creation_flags, security, nullptr);
}

bool thread::begin_thread(int32 priority, uint32 stack_size, uint32 creation_flags, SECURITY_ATTRIBUTES* security,
                          uint32* thread_id) {
  return start(false, nullptr, priority, stack_size, creation_flags, security, thread_id);
}

bool thread::begin_synch(int32* error, int32 priority, uint32 stack_size, uint32 creation_flags,
                         SECURITY_ATTRIBUTES* security) {
  return begin_thread_synch(error, priority, stack_size, creation_flags, security, nullptr);
}

bool thread::begin_thread_synch(int32* error, int32 priority, uint32 stack_size, uint32 creation_flags,
                                SECURITY_ATTRIBUTES* security, uint32* thread_id) {
  return start(true, error, priority, stack_size, creation_flags, security, thread_id);
}

bool thread::start(bool synchronous, int32* error, int32 priority, uint32 stack_size, uint32 creation_flags,
                   SECURITY_ATTRIBUTES* security, uint32* thread_id) {
  m_run_flag = true;
  // A thread object runs once: its handle stays after its end.
  if (m_os_handle != nullptr || m_started)
    throw invalid_argument_exception(get_app(), "thread::start: the thread was started already");
  ensure_thread_registry();
  smart_pointer<thread_startup> startup(adopt_new(new thread_startup(get_app())));
  startup->m_error = false;
  startup->m_synchronous = synchronous;
  startup->m_thread = this;
  startup->m_creation_flags = creation_flags;
  startup->m_priority = priority;
  startup->m_go_event->reset_event();

  // The running OS thread owns this reference and gives it back at its end.
  add_ref();
  m_started = true;
  // The entry holds the record from its first step; ours keeps it alive until then.
  HANDLE handle = create_thread(security, stack_size, &thread::thread_entry, startup.get(), creation_flags, &m_os_id);
  if (handle == nullptr) {
    m_started = false;
    if (error != nullptr) *error = 0;
    release();
    return false;
  }
  m_os_handle = handle;
  m_owns_handle = true;
  if (thread_id != nullptr) *thread_id = m_os_id;
  startup->m_go_event->set_event();
  startup->m_started_event->wait();
  if (!startup->m_error) {
    startup->m_go_event->set_event();
    return true;
  }
  if (error != nullptr) *error = startup->m_error_code;
  return false;
}

HANDLE create_thread(SECURITY_ATTRIBUTES* security, uint32 stack_size, thread_procedure procedure, void* parameter,
                     uint32 creation_flags, uint32* thread_id) {
  auto* block = new start_block{procedure, parameter};
  DWORD id = 0;
  HANDLE handle = CreateThread(security, stack_size, &WINAPI_proc, block, creation_flags, &id);
  if (handle == nullptr) {
    delete block;
    return nullptr;
  }
  if (thread_id != nullptr) *thread_id = id;
  return handle;
}

uint32 thread::framework_thread_proc(void* argument) {
  auto* block = static_cast<start_block*>(argument);
  if (thread_begin_hook hook = g_begin_hook.load()) hook(block);
  MSG msg{};
  // The thread owns a queue before anybody posts to it.
  PeekMessageW(&msg, nullptr, 0, 0xFFFFFFFFu, PM_NOREMOVE);
  if (const uint32 attach_to = g_attach_input_id.load()) AttachThreadInput(GetCurrentThreadId(), attach_to, TRUE);
  const uint32 result = block->procedure(block->parameter);
  bool run_default = true;
  if (thread_exit_hook hook = get_thread_exit_hook()) {
    try {
      hook();
    } catch (...) {
      run_default = false;
    }
  }
  if (run_default) {
    try {
      node_com_term();
    } catch (...) {
    }
  }
  delete block;
  return result;
}

uint32 thread::thread_entry(void* parameter) {
  smart_pointer<thread_startup> startup(static_cast<thread_startup*>(parameter));
  thread* t = startup->m_thread;
  const uint32 os_id = GetCurrentThreadId();
  bool counted = false;
  int32 result = 0;
  try {
    register_thread_id(os_id);
    if (t->m_affinity_mask != 0) {
      if (SetThreadAffinityMask(GetCurrentThread(), t->m_affinity_mask) != 0)
        debug_output("successfully set thread affinity mask");
      else
        debug_output("failed to set thread affinity mask");
    }
    ::SetThreadPriority(GetCurrentThread(), os_priority_of(startup->m_priority));
    t->attach();
    startup->m_go_event->wait();
    startup->m_go_event->reset_event();

    try {
      // Counted from before its registration to its very end, so that the module end waits for
      // this thread. Taken outside the thread-list mutex: the waits take the count mutex first.
      increment_thread_count();
      counted = true;
      single_lock guard(get_thread_list_mutex());
      set_thread(t);
      register_thread(t, t->m_os_id);
    } catch (...) {
      startup->m_error = true;
    }
    if (!startup->m_error) {
      try {
        t->install_message_routing(startup.get());
      } catch (...) {
        startup->m_error = true;
      }
    }
    if (startup->m_error) {
      if (startup->m_error_code == 0) startup->m_error_code = -1;
      startup->m_started_event->set_event();
    } else {
      const bool synchronous = startup->m_synchronous;
      if (!synchronous) {
        startup->m_started_event->set_event();
        startup->m_go_event->wait();
        startup.release();
      }
      bool ready = false;
      try {
        ready = t->pre_run();
      } catch (...) {
        ready = false;
      }
      if (ready) {
        if (synchronous) {
          startup->m_started_event->set_event();
          startup->m_go_event->wait();
          startup.release();
        }
        try {
          t->main();
        } catch (const exit_exception&) {
        } catch (const ::exception::base& e) {
          if (is_rethrow(e)) throw;
          // Whatever escaped the body ends the thread in order, not the process.
        } catch (...) {
        }
      } else if (synchronous) {
        startup->m_error_code = t->m_exit_code;
        startup->m_error = true;
        startup->m_started_event->set_event();
      }
    }
    result = t->thread_end();
  } catch (const ::exception::base& e) {
    if (is_rethrow(e)) throw;
    result = 0;
  } catch (...) {
    result = -1;
  }
  if (counted) decrement_thread_count();
  return static_cast<uint32>(result);
}

int32 thread::thread_end() {
  const uint32 os_id = GetCurrentThreadId();
  int32 result = -1;
  try {
    unregister_from_supporters();
  } catch (...) {
  }
  bool skipped = false;
  try {
    detach();
    unregister_thread(this, m_os_id);
    result = m_exit_code;
  } catch (...) {
    skipped = true;
    result = -1;
  }
  if (!skipped) {
    try {
      clear_handlers();
    } catch (...) {
    }
    try {
      thread_term();
    } catch (...) {
    }
    set_thread(nullptr);
    m_ended.store(true, std::memory_order_release);
    try {
      release();
    } catch (...) {
    }
  }
  unregister_thread_id(os_id);
  return result;
}

// ---- body and loop ----

int32 thread::main() {
  if (m_procedure != nullptr) {
    m_procedure(m_procedure_parameter);
  } else {
    for (;;) {
      m_in_run = true;
      try {
        run();
        break;
      } catch (const exit_exception&) {
        try {
          on_thread_end();
        } catch (...) {
        }
        throw;
      } catch (::exception::base& e) {
        if (is_rethrow(e)) throw;
        bool handled = false;
        try {
          handled = on_run_exception(e);
        } catch (...) {
        }
        // The application's exception handler comes with the application framework.
        if (!handled) break;
      } catch (...) {
        break;
      }
    }
  }
  m_run_flag = false;
  return on_thread_end();
}

int32 thread::run() {
  for (;;) {
    if (!get_run()) {
      // Asked to quit (also before the loop began): what was posted before the quit message is
      // still processed, up to the quit itself; a run flag cleared without one ends the loop
      // once the queue is empty.
      MSG msg{};
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) break;
    }
    if (!defer_pump_message()) break;
  }
  return m_exit_code;
}

bool thread::pump_message() {
  try {
    MSG msg{};
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      debug_output("thread::pump_message - Received wm_quit.\n");
      ++m_quit_count;
      return false;
    }
    if (got == -1) return false;
    process_message(&msg);
    return true;
  } catch (const exit_exception&) {
    throw;
  } catch (::exception::base& e) {
    try {
      return on_run_exception(e);
    } catch (...) {
      return false;
    }
  } catch (...) {
    return false;
  }
}

bool thread::defer_pump_message() {
  if (pump_message()) return true;
  string line("\n\n\nthread::defer_pump_message (1) quitting (wm_quit? {PeekMessage->message : ");
  line += "0";
  line += "!}) : ";
  line += readable_type_name(typeid(*this));
  line += " (";
  line += str::from(GetCurrentThreadId());
  line += ")\n\n\n";
  debug_output(line.c_str());
  return false;
}

bool thread::on_run_exception(::exception::exception&) { return false; }

bool thread::is_idle_message(const MSG* msg) {
  if (msg == nullptr) return false;
  return msg->message != 15 && msg->message != 0x118;
}

bool thread::initialize_thread() { return true; }

bool thread::on_thread_begin() {
  notify_thread_begin();
  return true;
}

bool thread::pre_run() {
  try {
    return initialize_thread() && on_thread_begin();
  } catch (...) {
    return false;
  }
}

int32 thread::on_thread_end() {
  try {
    wait_dependents_end();
  } catch (...) {
  }
  try {
    return exit_instance();
  } catch (...) {
    return -1;
  }
}

int32 thread::exit_instance() { return 0; }

int32 thread::thread_term() {
  try {
    close_thread();
  } catch (...) {
  }
  return m_exit_code;
}

void thread::close_thread() {
  // The handle stays open until the object goes: waits that come after the end still see an
  // ended thread, not a closed handle.
  if (m_finish_event != nullptr) {
    try {
      m_finish_event->set_event();
    } catch (...) {
    }
  }
}

void thread::notify_thread_begin() {
  // The system, session and application are told through the application framework's
  // notification hooks once they exist; alone, a thread has nobody to tell.
}

// ---- run flag and quitting ----

bool thread::get_run() { return m_run_flag; }

bool thread::set_run(bool run) {
  m_run_flag = run;
  return true;
}

bool thread::post_quit() {
  m_run_flag = false;
  if (m_os_id != 0) PostThreadMessageW(m_os_id, WM_QUIT, 0, 0);
  return true;
}

bool thread::kick_idle() { return post_thread_message(0, 0, 0); }

bool thread::finish(bool ask) {
  if (ask && !can_quit()) return false;
  return post_quit();
}

bool thread::can_quit() { return true; }
bool thread::is_application() { return false; }
bool thread::is_session() { return false; }
bool thread::is_system() { return false; }

// ---- priority ----

int os_priority_of(int32 p) {
  if (p < 0) return THREAD_PRIORITY_NORMAL;
  if (p <= 1) return THREAD_PRIORITY_IDLE;
  if (p <= 48) return THREAD_PRIORITY_LOWEST;
  if (p == 49) return THREAD_PRIORITY_BELOW_NORMAL;
  if (p == 50) return THREAD_PRIORITY_NORMAL;
  if (p == 51) return THREAD_PRIORITY_ABOVE_NORMAL;
  if (p == 52) return THREAD_PRIORITY_HIGHEST;
  return THREAD_PRIORITY_TIME_CRITICAL;
}

int32 framework_priority_of(int v) {
  if (v < -14) return 1;
  if (v <= -2) return 48;
  if (v == -1) return 49;
  if (v == 0) return 50;
  if (v == 1) return 51;
  if (v == 2) return 52;
  return 99;
}

int32 thread::get_thread_priority() { return framework_priority_of(GetThreadPriority(m_os_handle)); }

bool thread::SetThreadPriority(int32 priority) {
  if (::SetThreadPriority(m_os_handle, os_priority_of(priority))) return true;
  const string line = string("thread::SetThreadPriority LastError = ") + str::from(GetLastError());
  debug_output(line.c_str());
  return false;
}

void thread::set_priority(int os_priority) {
  if (!::SetThreadPriority(m_os_handle, os_priority))
    throw runtime_error(get_app(), "Thread::set_priority: Couldn't set thread priority.");
}

int thread::get_os_priority() { return GetThreadPriority(m_os_handle); }

// ---- the current-thread slot ----

thread* get_thread() {
  object* current = get_thread_object();
  return current == nullptr ? nullptr : dynamic_cast<thread*>(current);
}

void set_thread(thread* current) { set_thread_object(current); }

bool thread_get_run() {
  thread* current = get_thread();
  if (current == nullptr) return true;
  try {
    return current->get_run();
  } catch (...) {
    return false;
  }
}

smart_pointer<thread> begin_thread(quelm::application* app, thread_procedure procedure, void* parameter,
                                   int32 priority) {
  smart_pointer<thread> made(adopt_new(new thread(app, procedure, parameter)));
  if (!made->begin_thread(priority)) return nullptr;
  return made;
}

thread::file_info* thread_file_info_get() {
  thread* current = get_thread();
  if (current == nullptr) return nullptr;
  smart_pointer<thread::file_info>& info = current->get_file_info();
  if (info.is_null()) info = adopt_new(new thread::file_info());
  return info.get();
}

duration thread_file_info_set(const duration& retry) {
  if (thread::file_info* info = thread_file_info_get()) info->m_retry = retry;
  return retry;
}

void set_thread_begin_hook(thread_begin_hook hook) { g_begin_hook.store(hook); }
void set_thread_attach_input_id(uint32 id) { g_attach_input_id.store(id); }
