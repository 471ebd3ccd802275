// Start and stop of the lowest layer: the reference-counted module_init/module_term, the
// process-wide debug-output hook, the thread-local slots, the process-wide locks made at start-up,
// and the small operating-system glue (COM per thread, affinity counts, temporary folder).
#pragma once

#include "object_model/types.h"

class string;

// ---- debug output -------------------------------------------------------------------------
using debug_output_function = void (*)(const char* text);
// The process-wide narrow-text debug output routine: OutputDebugStringA until a module start,
// the UTF-8 -> UTF-16 platform writer while the module runs.
debug_output_function get_debug_output_hook();
void set_debug_output_hook(debug_output_function hook);
// Writes through the hook.
void debug_output(const char* text);
// The writer installed by a module start.
void platform_debug_writer(const char* text);
// Whether anything receives what debug_output writes: a hook of the program's own, or the
// platform's output while it is not discarded. A text made only for the debug output can be left
// unmade when nothing does.
bool debug_output_received();

// ---- thread-local slots -------------------------------------------------------------------
// The nine slots of the lowest layer, numbered 1 to 9 (allocated at process start):
// 1 reserved, 2 thread message, 3 parsing no-throw flag, 4 COM initialised, 5 CoInitializeEx
// result, 6 current thread object, 7 and 8 unused, 9 thread-exit hook's slot.
uint32 module_thread_slot(int number);

// ---- start and stop -------------------------------------------------------------------------
// The first call runs the global set-up; later calls only count users. False when a step
// failed; the count is then not raised, so the next call tries again.
bool module_init();
// The last user's call runs the termination; calls without a user do nothing. Always true.
bool module_term();
// The termination sequence proper.
void module_terminate();
// Set at the end of a successful first start, cleared at the start of the final stop.
bool module_initialized();
int module_user_count();

// Start-up steps of the subsystems above (operating-system set-up such as sockets and drawing,
// thread bookkeeping, platform set-up): run in registration order after the global set-up; a
// step that answers false fails the start, and the steps before it are undone in reverse. The
// stop undoes every step in reverse before the global teardown. At most 16 steps.
using module_setup_step = bool (*)();
using module_teardown_step = void (*)();
bool add_module_step(module_setup_step setup, module_teardown_step teardown);
void remove_module_step(module_setup_step setup);

// Waits (up to the duration in milliseconds) for the framework's threads to quit; true when
// none is left. Installed by the threads subsystem; without one there are no framework threads.
using module_thread_waiter = bool (*)(uint32 milliseconds);
void set_module_thread_waiter(module_thread_waiter waiter);
// The top layer's optional thread-exit hook.
using thread_exit_hook = void (*)();
void set_thread_exit_hook(thread_exit_hook hook);
thread_exit_hook get_thread_exit_hook();

// ---- process-wide locks made by the global set-up -------------------------------------------
enum class module_lock {
  thread_class,
  thread_tools,
  thread_tools_second,
  signal,
  dispatch,
  factory,
};
// Null before the module's set-up and after its teardown.
mutex* get_module_mutex(module_lock which);
// The separately reachable mutex: create (no owner), get and release.
void create_separate_mutex();
mutex* get_separate_mutex();
void release_separate_mutex();

// The cached performance-counter frequency and the module start time in nanoseconds.
int64 module_performance_frequency();
int64 module_start_time_ns();

// ---- operating-system glue -------------------------------------------------------------------
// Makes sure COM is initialised on the calling thread (once per thread; a failure is retried).
bool __node_pre_init();
// Uninitialises COM on the calling thread when its stored CoInitializeEx result is a success.
void node_com_term();
// Set bits among the low 32 bits of the process affinity mask; 0 when it cannot be read.
int get_process_affinity_count();
// The single bit of the n-th set processor (from 0) among the low 32 bits; 0 when there are not
// that many or the mask cannot be read.
uint32 get_process_affinity_bit(int n);
// The same on a given mask (what the two above apply to the process's mask).
int affinity_count_of(uint64 mask);
uint32 affinity_bit_of(uint64 mask, int n);
// The user's private temporary folder, ending with '/'; empty when it cannot be had.
string get_temp_path();
// The shell folder of a CSIDL value as UTF-8 (without a trailing '/'); false and an empty text
// for a value the platform does not know.
bool get_special_folder_path(string& out, int csidl);
// The framework's per-user system folder: "zelq/system" in the roaming application-data folder
// ($XDG_CONFIG_HOME), without a trailing '/'; empty when there is no such folder.
string zelq_roaming_system_folder();
