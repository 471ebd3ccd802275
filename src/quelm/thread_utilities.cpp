// The main-thread registry, the priority tables, thread-local slots and the installer mutex.
#include "quelm/thread_utilities.h"

#include <atomic>

#include "multithreading/thread.h"
#include "object_model/exception/exception.h"
#include "quelm/application.h"
#include "platform/kernel/kernel.h"
#include "object_model/module.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_std_handles.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/kernel/kernel_thread.h"
#include "platform/user/user.h"

namespace quelm {

void throw_simple_exception(application* app, const char* text) {
  if (text == nullptr) throw simple_exception(app);
  throw simple_exception(app, text);
}

namespace {

std::atomic<void*> g_main_thread{nullptr};
std::atomic<uint32> g_main_thread_id{0};

}  // namespace

void set_main_thread(void* handle, uint32 id) {
  g_main_thread.store(handle);
  g_main_thread_id.store(id);
}

void* get_main_thread() { return g_main_thread.load(); }
uint32 get_main_thread_id() { return g_main_thread_id.load(); }

void register_current_thread_as_main() { set_main_thread(GetCurrentThread(), GetCurrentThreadId()); }

int32 main_thread_start(application* app, int64 value) {
  if (app == nullptr) return -1;
  app->on_main_thread_start(0);
  app->set_main_thread_value(value);
  ensure_message_queue();
  register_current_thread_as_main();
  return app->pre_run() ? app->main() : app->get_exit_code();
}

bool attach_to_main_thread_input(bool attach) {
  ensure_message_queue();
  return AttachThreadInput(GetCurrentThreadId(), get_main_thread_id(), attach ? TRUE : FALSE) != FALSE;
}

bool attach_to_main_thread_input() { return attach_to_main_thread_input(true); }

bool com_uninitialize_if_initialized() {
  node_com_term();
  return true;
}

namespace {

std_handle_record g_standard_handles[3];

}  // namespace

std_handle_record& standard_input_record() { return g_standard_handles[0]; }
std_handle_record& standard_output_record() { return g_standard_handles[1]; }
std_handle_record& standard_error_record() { return g_standard_handles[2]; }

void record_standard_handles() {
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    g_standard_handles[i].handle = GetStdHandle(which[i]);
    g_standard_handles[i].valid = true;
  }
}

int get_current_thread_priority() { return GetThreadPriority(GetCurrentThread()); }

int pump_messages() {
  MSG msg{};
  for (;;) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) return 0;
    if (got == -1) return -1;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void ensure_message_queue() {
  MSG msg{};
  PeekMessageA(&msg, nullptr, 0, 0xFFFFFFFFu, PM_NOREMOVE);
}

int framework_to_thread_priority(int32 priority) { return os_priority_of(priority); }
int32 thread_priority_to_framework(int thread_priority) { return framework_priority_of(thread_priority); }

uint32 framework_to_priority_class(int32 priority) {
  if (priority < 0) return 0;
  if (priority <= 1) return IDLE_PRIORITY_CLASS;
  if (priority <= 49) return BELOW_NORMAL_PRIORITY_CLASS;
  if (priority == 50) return NORMAL_PRIORITY_CLASS;
  if (priority == 51) return ABOVE_NORMAL_PRIORITY_CLASS;
  return HIGH_PRIORITY_CLASS;
}

int32 priority_class_to_framework(uint32 priority_class) {
  switch (priority_class) {
    case IDLE_PRIORITY_CLASS: return 1;
    case BELOW_NORMAL_PRIORITY_CLASS: return 49;
    case NORMAL_PRIORITY_CLASS: return 50;
    case ABOVE_NORMAL_PRIORITY_CLASS: return 51;
    case HIGH_PRIORITY_CLASS: return 52;
    case REALTIME_PRIORITY_CLASS: return 99;
    default: return 50;
  }
}

bool tls_alloc(tls_slot& slot) {
  slot.index = TlsAlloc();
  return slot.index != TLS_OUT_OF_INDEXES;
}

bool tls_free(tls_slot& slot) {
  if (slot.index == TLS_OUT_OF_INDEXES) return false;
  const bool freed = TlsFree(slot.index) != FALSE;
  slot.index = TLS_OUT_OF_INDEXES;
  return freed;
}

void* tls_get(const tls_slot& slot) { return TlsGetValue(slot.index); }
bool tls_set(const tls_slot& slot, void* value) { return TlsSetValue(slot.index, value) != FALSE; }

const char* const installer_instance_mutex_name = "Global\\::ozk::vantorp::zelq_yod::6141c357-4022-09fb-fd51-5574469d2841";

int installer_mutex_lock(mutex_holder*& holder) {
  holder = nullptr;
  HANDLE handle = CreateMutexA(nullptr, FALSE, installer_instance_mutex_name);
  if (handle == nullptr) return 0;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    return 0;
  }
  holder = new mutex_holder{handle};
  return 1;
}

void close_mutex_holder(mutex_holder* holder) {
  if (holder == nullptr) return;
  if (holder->handle != nullptr) CloseHandle(holder->handle);
  holder->handle = nullptr;
  delete holder;
}

int installer_running() {
  HANDLE handle = CreateMutexA(nullptr, FALSE, installer_instance_mutex_name);
  if (handle == nullptr) return 0;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  CloseHandle(handle);
  return existed ? 1 : 0;
}

}  // namespace quelm
