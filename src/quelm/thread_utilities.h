// Thread utilities of the lowest layer: the main-thread registry, priority mappings between the
// framework's scale (1 idle ... 50 normal ... 99 time critical) and the system's thread priorities
// and priority classes, thread-local slots, and the mutex that tells whether an installer runs.
#pragma once

#include "object_model/types.h"

namespace quelm {

// The thread registered as the main (user-interface) thread: its handle and id.
void set_main_thread(void* handle, uint32 id);
void* get_main_thread();
uint32 get_main_thread_id();
// Registers the calling thread as the main thread.
void register_current_thread_as_main();

class application;
// The start routine of a main thread: the application's start hook with 0, the value kept in the
// application, the calling thread registered as the main thread (its queue made first), then the
// application's pre-run; the thread's main when that succeeds, else its exit code.
int32 main_thread_start(application* app, int64 value);

// Creates the calling thread's message queue, then joins (or parts) its input with the main
// thread's; the variant without argument always joins. False when the system refuses.
bool attach_to_main_thread_input(bool attach);
bool attach_to_main_thread_input();

// Ends the COM apartment the module's set-up entered, when it entered one; answers true.
bool com_uninitialize_if_initialized();

// The process's standard input, output and error as the simple application recorded them.
struct std_handle_record {
  void* handle = nullptr;
  bool valid = false;
};
std_handle_record& standard_input_record();
std_handle_record& standard_output_record();
std_handle_record& standard_error_record();
// Records the three standard handles, each marked valid.
void record_standard_handles();

int get_current_thread_priority();
// Gets, translates and dispatches the calling thread's messages until WM_QUIT; answers 0 (-1 when
// the queue fails).
int pump_messages();
// Makes sure the calling thread has a message queue.
void ensure_message_queue();
int framework_to_thread_priority(int32 priority);
int32 thread_priority_to_framework(int thread_priority);
// The priority class of a framework priority. Everything above "highest" (52) takes the high
// class: the real-time class would let one framework thread starve the whole machine.
uint32 framework_to_priority_class(int32 priority);
// 1, 49, 50, 51, 52 or 99 for the six classes; 50 for anything else.
int32 priority_class_to_framework(uint32 priority_class);

// A thread-local slot.
struct tls_slot {
  uint32 index = 0xFFFFFFFFu;
};
bool tls_alloc(tls_slot& slot);
bool tls_free(tls_slot& slot);
void* tls_get(const tls_slot& slot);
bool tls_set(const tls_slot& slot, void* value);

// Raises simple_exception for the application, with the text when one is given.
[[noreturn]] void throw_simple_exception(application* app, const char* text = nullptr);

// The installer's machine-wide mutex name.
extern const char* const installer_instance_mutex_name;
// The one-word holder of the installer mutex.
struct mutex_holder {
  void* handle = nullptr;
};
// 1 with a new holder of the installer mutex when no other holder exists; 0 (holder null) when
// the mutex already existed.
int installer_mutex_lock(mutex_holder*& holder);
// Closes the holder's handle and frees the holder; null is ignored.
void close_mutex_holder(mutex_holder* holder);
// 1 when an installer instance holds its mutex, else 0.
int installer_running();

}  // namespace quelm
