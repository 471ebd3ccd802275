// The framework thread: an operating-system thread with its own message queue and pump, a start
// hand-shake with its creator, a place in the process-wide registry and supporter/dependent links
// that are shut down in order; plus the current-thread slot and the small free functions on it.
#pragma once

#include <atomic>

#include "containers/ref_array.h"
#include "containers/smart_pointer.h"
#include "containers/smart_pointer_array.h"
#include "multithreading/command_target.h"
#include "multithreading/mutex.h"
#include "multithreading/wait_result.h"
#include "object_model/exception/translator.h"
#include "text/string.h"
#include "values/datetime.h"

struct MSG;
struct SECURITY_ATTRIBUTES;
class event;
class thread;
class thread_tools;
class thread_toolset;
class signal_details;

namespace quelm {
class command_thread;
}
namespace exception {
class exception;
}

// A procedure run by a thread instead of its message loop.
using thread_procedure = uint32 (*)(void* parameter);

// The private message that carries control codes to a thread (WM_APP + 1984).
inline constexpr uint32 thread_control_message = 0x8000 + 1984;
// Control codes in its wParam.
enum thread_control_code : uint32 {
  control_command = 49,
  control_send_message = 51,
  control_application_request = 77,
  control_run_callable = 84,
  control_register_dependent = 90,
  control_unregister_dependent = 91,
};
// A message that every thread ignores.
inline constexpr uint32 thread_ignored_message = 0x36A;
// The framework's normal priority on its 0..99 scale.
inline constexpr int32 thread_priority_normal = 50;

// The start hand-shake record shared by the creating thread and the new thread.
class thread_startup : virtual public object {
public:
  explicit thread_startup(quelm::application* app);
  ~thread_startup() override;

  thread* m_thread = nullptr;
  event* m_started_event;  // auto-reset
  event* m_go_event;       // auto-reset
  uint32 m_creation_flags = 0;
  bool m_error = false;
  int32 m_error_code = 0;
  bool m_synchronous = false;
  int32 m_priority = thread_priority_normal;
};

// A callable posted to a thread (control code 84): run on the receiving thread, then released.
class pred_holder_base : virtual public object {
public:
  explicit pred_holder_base(quelm::application* app = nullptr) : object(app) {}
  virtual void run() = 0;
};

template <class PRED>
class pred_holder : public pred_holder_base {
public:
  pred_holder(quelm::application* app, PRED pred) : object(app), pred_holder_base(app), m_pred(std::move(pred)) {}
  void run() override { m_pred(); }
  PRED m_pred;
};

class thread : virtual public command_target, virtual public exception::translator {
public:
  // Per-thread file-access settings: the time-out for retrying the opening of a file.
  class file_info : virtual public object {
  public:
    file_info() : m_retry(duration::milliseconds(2000000)) {}
    duration m_retry;
  };

  // For the application of the calling framework thread (none on other threads).
  thread();
  explicit thread(quelm::application* app);
  // A thread that runs the procedure in place of its message loop.
  thread(quelm::application* app, thread_procedure procedure, void* parameter);
  thread(const thread& source);
  thread& operator=(const thread&) = delete;
  // Releases the members only; a running thread holds a reference to itself, so this never runs
  // under a live thread that was started.
  ~thread() override;

  // ---- operating-system side ----
  virtual bool resume();
  virtual HANDLE get_os_data() const;
  virtual uint32 get_os_int() const;
  HANDLE get_os_handle() const { return get_os_data(); }
  // Closes an owned handle; duplicates a non-null one into this object (owned then).
  virtual bool set_os_data(HANDLE handle);
  virtual void set_os_int(uint32 id);
  // Whether the calling thread's queue holds a message.
  virtual bool has_message();
  virtual wait_result wait();
  virtual wait_result wait(const duration& limit);

  // ---- starting ----
  virtual bool begin(int32 priority = thread_priority_normal, uint32 stack_size = 0, uint32 creation_flags = 0,
                     SECURITY_ATTRIBUTES* security = nullptr);
  virtual bool begin_thread(int32 priority = thread_priority_normal, uint32 stack_size = 0,
                            uint32 creation_flags = 0, SECURITY_ATTRIBUTES* security = nullptr,
                            uint32* thread_id = nullptr);
  virtual bool begin_synch(int32* error = nullptr, int32 priority = thread_priority_normal, uint32 stack_size = 0,
                           uint32 creation_flags = 0, SECURITY_ATTRIBUTES* security = nullptr);
  virtual bool begin_thread_synch(int32* error = nullptr, int32 priority = thread_priority_normal,
                                  uint32 stack_size = 0, uint32 creation_flags = 0,
                                  SECURITY_ATTRIBUTES* security = nullptr, uint32* thread_id = nullptr);
  // The start hand-shake; invalid_argument_exception when the thread was started before.
  virtual bool start(bool synchronous, int32* error, int32 priority, uint32 stack_size, uint32 creation_flags,
                     SECURITY_ATTRIBUTES* security, uint32* thread_id);

  // ---- priority ----
  virtual int32 get_thread_priority();
  // Framework scale; writes the last error to the debug output on failure.
  virtual bool SetThreadPriority(int32 priority);
  // The raw operating-system value; runtime_error when it cannot be set.
  void set_priority(int os_priority);
  int get_os_priority();

  // ---- messages ----
  virtual bool post_thread_message(uint32 message, uintptr_t w_param = 0, intptr_t l_param = 0);
  // Posts the message inside a record and waits until the receiver processed it: false when the
  // post failed or the wait ended without it.
  virtual bool send_thread_message(uint32 message, uintptr_t w_param, intptr_t l_param, const duration& limit);
  // The carried object's reference goes to the receiver; it is released here when not posted.
  virtual bool post_message(uint32 message, uintptr_t w_param, object* carried);
  virtual bool send_message(uint32 message, uintptr_t w_param, object* carried, const duration& limit);
  // Posts to every registered thread; WM_QUIT becomes post_quit on each.
  static void post_to_all_threads(uint32 message, uintptr_t w_param, intptr_t l_param);

  // ---- the loop ----
  virtual bool on_run_exception(::exception::exception& e);
  virtual void pre_translate_message(signal_details* details);
  virtual bool pump_message();
  virtual bool defer_pump_message();
  virtual bool process_message(MSG* msg);
  virtual bool is_idle_message(const MSG* msg);
  virtual bool is_idle_message(signal_details* details);
  virtual void emit_message_signal(signal_details* details);
  virtual bool initialize_thread();
  virtual bool on_thread_begin();
  virtual int32 run();
  virtual int32 main();
  virtual bool pre_run();
  virtual int32 on_thread_end();
  virtual int32 exit_instance();
  virtual int32 thread_term();
  virtual void close_thread();
  // Registers the thread's own handler of WM_APP + 1000 in its message table.
  virtual void install_message_routing(thread_startup* startup);
  using command_target::install_message_routing;
  // The thread's handler of WM_APP + 1000; nothing in the base.
  virtual void on_app_message(signal_details* details);
  virtual void notify_thread_begin();
  // Sleeps in steps while keeping the queue pumped; returns the milliseconds slept.
  virtual uint32 sleep(const duration& length);
  virtual void pump_pending_messages();

  // ---- run flag and quitting ----
  virtual bool get_run();
  virtual bool set_run(bool run = true);
  // Clears the run flag and posts WM_QUIT to the thread.
  virtual bool post_quit();
  // Wakes a loop blocked in GetMessage.
  virtual bool kick_idle();
  virtual bool finish(bool ask = false);
  virtual bool can_quit();
  virtual bool is_application();
  virtual bool is_session();
  virtual bool is_system();

  // ---- dependents ----
  virtual void register_dependent(thread* other);
  virtual void unregister_dependent(thread* other);
  virtual void on_register_dependent(thread* other);
  virtual void on_unregister_dependent(thread* other);
  virtual void post_quit_to_all_dependents();
  // Waits until no dependent is left or the limit passed; true when none is left.
  virtual bool wait_for_dependents(const duration& limit);
  virtual void unregister_from_supporters();
  virtual bool wait_dependents_end();
  virtual void end_dependents(const duration& limit);

  virtual int32 get_user_value() { return m_user_value; }
  virtual void set_user_value(int32 value) { m_user_value = value; }

  void delete_this() override;
  void keep_alive() override;

  // The thread's tools for parallel jobs, made on first use; null when tools are disabled.
  thread_tools* tools();
  bool tools_disabled() const { return m_tools_disabled; }
  void set_tools_disabled(bool disabled) { m_tools_disabled = disabled; }
  smart_pointer_array<thread_toolset>& toolsets() { return m_toolsets; }

  // Copies of the link lists, taken under the object mutex.
  ref_array<thread> get_dependents();
  ref_array<thread> get_supporters();

  bool in_run() const { return m_in_run; }
  int32 get_exit_code() const { return m_exit_code; }
  void set_exit_code(int32 code) { m_exit_code = code; }
  int32 get_quit_count() const { return m_quit_count; }
  uint32 get_last_alive_ms() const { return m_last_alive_ms; }
  // Signalled when the thread ends (optional; not owned).
  void set_finish_event(event* finish) { m_finish_event = finish; }
  uint32 get_affinity_mask() const { return m_affinity_mask; }
  void set_affinity_mask(uint32 mask) { m_affinity_mask = mask; }
  smart_pointer<file_info>& get_file_info() { return m_file_info; }
  ::mutex& member_mutex() { return m_member_mutex; }
  // Whether the OS thread ran and has ended.
  bool has_ended() const;

  // The routine handed to the platform with a {procedure, parameter} block.
  static uint32 framework_thread_proc(void* block);
  // The procedure of started framework threads, taking the start record.
  static uint32 thread_entry(void* startup);

protected:
  void construct_common();
  // The ending sequence on the thread itself; gives back the start reference.
  int32 thread_end();

  // Read by the thread's loop while other threads ask it to quit.
  std::atomic<bool> m_run_flag;
  bool m_tools_disabled;
  bool m_inherited_flag;
  smart_pointer<thread_tools> m_tools;
  int32 m_value0 = 0;
  int32 m_value1 = 0;
  uint32 m_last_alive_ms;
  std::atomic<bool> m_in_run;
  int32 m_exit_code;
  int32 m_value2 = 0;
  int32 m_user_value;
  string m_text0;
  ref_array<thread> m_dependents;
  ref_array<thread> m_supporters;
  void* m_delegate_part = nullptr;
  bool m_inherited_flag2;
  smart_pointer<file_info> m_file_info;
  bool m_owns_handle;
  HANDLE m_os_handle;
  uint32 m_os_id;
  void* m_procedure_parameter;
  thread_procedure m_procedure;
  event* m_finish_event;
  int32 m_quit_count;
  ::mutex m_member_mutex;
  string m_text1;
  string m_text2;
  int32 m_value3 = 0;
  // The application framework's command thread that takes commands posted here.
  smart_pointer<object> m_command_handler;
  uint32 m_affinity_mask;
  smart_pointer_array<thread_toolset> m_toolsets;
  // Set by the start until the OS thread has gone through its end.
  bool m_started = false;
  std::atomic<bool> m_ended{false};
};

// ---- the current-thread slot and functions on it ----
thread* get_thread();
void set_thread(thread* current);
// True on threads the framework did not start; else the thread's run flag (false when that throws).
bool thread_get_run();
// A full thread for the application running the procedure, started asynchronously; null on
// failure. The running thread holds its own reference until its end; the pointer returned adds
// one, so the object cannot go under the caller.
smart_pointer<thread> begin_thread(quelm::application* app, thread_procedure procedure, void* parameter,
                     int32 priority = thread_priority_normal);
// CreateThread over the framework start routine with a {procedure, parameter} block.
HANDLE create_thread(SECURITY_ATTRIBUTES* security, uint32 stack_size, thread_procedure procedure, void* parameter,
                     uint32 creation_flags, uint32* thread_id);
// The calling thread's file settings, made on first use (null on threads the framework did not
// start).
thread::file_info* thread_file_info_get();
duration thread_file_info_set(const duration& retry);

// Framework priority scale <-> operating-system values.
int os_priority_of(int32 priority);
int32 framework_priority_of(int os_priority);

// The top layer's hook called with the start block before every framework thread procedure (the
// hook after it is the module's thread-exit hook).
using thread_begin_hook = void (*)(void* block);
void set_thread_begin_hook(thread_begin_hook hook);
// The thread whose input every framework thread attaches to (0 for none).
void set_thread_attach_input_id(uint32 id);
