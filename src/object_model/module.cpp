// Reference-counted start and stop of the lowest layer, its debug-output hook, thread-local
// slots, start-up locks and operating-system glue.
#include "object_model/module.h"

#include "object_model/factory.h"

#include "multithreading/mutex.h"
#include "object_model/exception/call_stack.h"
#include "object_model/library.h"
#include "object_model/memory/plex_heap.h"
#include "object_model/teardown.h"
#include "platform/com/com.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "platform/shell/shell.h"
#include "text/id.h"
#include "text/string.h"
#include "values/thread_app.h"
#include "text/unicode/utf8.h"

#include <atomic>
#include <cstring>
#include <memory>

// ---- debug output -------------------------------------------------------------------------

namespace {
std::atomic<debug_output_function> g_debug_output_hook{&OutputDebugStringA};
}

debug_output_function get_debug_output_hook() { return g_debug_output_hook.load(std::memory_order_acquire); }

void set_debug_output_hook(debug_output_function hook) {
  g_debug_output_hook.store(hook != nullptr ? hook : &OutputDebugStringA, std::memory_order_release);
}

void debug_output(const char* text) {
  if (text != nullptr) get_debug_output_hook()(text);
}

void platform_debug_writer(const char* text) {
  if (text == nullptr) return;
  const std::size_t bytes = std::strlen(text);
  // Never more units than bytes; the stack serves the usual short lines.
  char16_t small[512];
  std::unique_ptr<char16_t[]> large;
  char16_t* out = small;
  if (bytes + 1 > std::size(small)) {
    large = std::make_unique<char16_t[]>(bytes + 1);
    out = large.get();
  }
  str::decode_utf8(text, out);
  OutputDebugStringW(out);
}

bool debug_output_received() {
  const debug_output_function hook = get_debug_output_hook();
  return (hook != &OutputDebugStringA && hook != &platform_debug_writer) || !platform::debug_output_discarded();
}

// ---- thread-local slots -------------------------------------------------------------------

namespace {

struct thread_slots {
  DWORD index[9];
  thread_slots() {
    for (DWORD& slot : index) slot = TlsAlloc();
  }
  ~thread_slots() {
    for (int i = 9; i-- > 0;) {
      if (index[i] != TLS_OUT_OF_INDEXES) TlsFree(index[i]);
    }
  }
};

thread_slots& slots() {
  static thread_slots instance;
  return instance;
}

// The slots exist from process start, as the framework's static initialisers made them.
[[maybe_unused]] const bool g_slots_at_start = (slots(), true);

LPVOID slot_value(int number) { return TlsGetValue(module_thread_slot(number)); }
void set_slot_value(int number, LPVOID value) { TlsSetValue(module_thread_slot(number), value); }

}  // namespace

uint32 module_thread_slot(int number) {
  if (number < 1 || number > 9) return TLS_OUT_OF_INDEXES;
  return slots().index[number - 1];
}

// ---- globals of the set-up ------------------------------------------------------------------

namespace {

// Start and stop run on one thread (the user-interface thread); the flag is read by timers.
int g_user_count = 0;
std::atomic<bool> g_initialized{false};
std::atomic<module_thread_waiter> g_thread_waiter{nullptr};
std::atomic<thread_exit_hook> g_thread_exit_hook{nullptr};

struct step {
  module_setup_step setup;
  module_teardown_step teardown;
};
constexpr int max_steps = 16;
step g_steps[max_steps];
int g_step_count = 0;

void undo_steps(int count) {
  for (int i = count; i-- > 0;) {
    try {
      if (g_steps[i].teardown != nullptr) g_steps[i].teardown();
    } catch (...) {
    }
  }
}

constexpr int module_lock_count = 6;
std::atomic<mutex*> g_locks[module_lock_count];
std::atomic<mutex*> g_separate_mutex{nullptr};
int64 g_performance_frequency = 0;
int64 g_start_time_ns = 0;

void create(module_lock which) {
  // Locks kept by a teardown that found threads still running are used again.
  if (g_locks[static_cast<int>(which)].load() == nullptr) g_locks[static_cast<int>(which)].store(new mutex(nullptr));
}

// The global set-up, in the framework's order.
void global_setup() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  g_performance_frequency = frequency.QuadPart;
  g_start_time_ns = frequency.QuadPart != 0 ? now.QuadPart * (1000000000 / frequency.QuadPart) : 0;
  get_exception_engine();
#if !(defined(QUELM_SYSTEM_HEAP) && QUELM_SYSTEM_HEAP)
  plex_heap_array_ensure();
#endif
  // From here the hooks hand out framework blocks (the entry points themselves are direct calls).
  install_allocation_hooks();
  // The string manager's nil block is a constant of the string code; nothing to build.
  id_space::create_global();
  // The factory allocator registry and the array of objects to delete at shut-down are made by
  // the factory when it plugs in here.
  create(module_lock::thread_class);
  create(module_lock::thread_tools);
  // The thread map is made by the threads subsystem when it plugs in here.
  create(module_lock::signal);
  system_heap_create_lock();
  // The pointer-keyed map comes with the threads subsystem.
  create(module_lock::thread_tools_second);
  create(module_lock::dispatch);
  // The right-to-left schema cache and the library-loader map come with the locale lists and
  // the application framework's library loader.
  create(module_lock::factory);
  create_separate_mutex();
  create_shared_library_table();
}

// Teardown in the reverse order. The plex heap, the system heap and its lock stay: blocks
// freed late in shut-down still have a home. The id space stays as well, so that ids held by
// statics remain valid for the whole process.
void global_teardown() {
  release_shared_library_table();
  factory_global_term();
  release_separate_mutex();
  quelm::teardown(g_locks[static_cast<int>(module_lock::factory)]);
  quelm::teardown(g_locks[static_cast<int>(module_lock::dispatch)]);
  quelm::teardown(g_locks[static_cast<int>(module_lock::thread_tools_second)]);
  quelm::teardown(g_locks[static_cast<int>(module_lock::signal)]);
  quelm::teardown(g_locks[static_cast<int>(module_lock::thread_tools)]);
  quelm::teardown(g_locks[static_cast<int>(module_lock::thread_class)]);
}

}  // namespace

bool module_init() {
  if (g_user_count > 0) {
    ++g_user_count;
    return true;
  }
  try {
    global_setup();
  } catch (...) {
    global_teardown();
    return false;
  }
  // Operating-system set-up (Winsock, GDI+), thread bookkeeping and platform set-up are the
  // steps the sockets, drawing and threads subsystems register.
  for (int i = 0; i < g_step_count; ++i) {
    bool done = false;
    try {
      done = g_steps[i].setup == nullptr || g_steps[i].setup();
    } catch (...) {
    }
    if (!done) {
      undo_steps(i);
      global_teardown();
      return false;
    }
  }
  set_debug_output_hook(&platform_debug_writer);
  // The common string-constant table comes with the application framework.
  ++g_user_count;
  g_initialized.store(true, std::memory_order_release);
  return true;
}

bool module_term() {
  if (g_user_count <= 0) return true;
  if (--g_user_count > 0) return true;
  g_initialized.store(false, std::memory_order_release);
  module_terminate();
  return true;
}

void module_terminate() {
  bool threads_gone = true;
  if (module_thread_waiter waiter = g_thread_waiter.load()) threads_gone = waiter(40000);
  if (thread_exit_hook hook = g_thread_exit_hook.load()) hook();
  node_com_term();
  set_debug_output_hook(&OutputDebugStringA);
  OutputDebugStringW(u"quelm terminating!\n");
  undo_steps(g_step_count);
  if (!threads_gone) {
    // Framework threads may still use the locks; leave them rather than free them under them.
    OutputDebugStringA("quelm: framework threads still running, process-wide objects kept\n");
    return;
  }
  global_teardown();
}

bool add_module_step(module_setup_step setup, module_teardown_step teardown) {
  if (g_step_count == max_steps) return false;
  g_steps[g_step_count++] = {setup, teardown};
  return true;
}

void remove_module_step(module_setup_step setup) {
  for (int i = 0; i < g_step_count; ++i) {
    if (g_steps[i].setup == setup) {
      for (int k = i + 1; k < g_step_count; ++k) g_steps[k - 1] = g_steps[k];
      --g_step_count;
      return;
    }
  }
}

bool module_initialized() { return g_initialized.load(std::memory_order_acquire); }
int module_user_count() { return g_user_count; }

void set_module_thread_waiter(module_thread_waiter waiter) { g_thread_waiter.store(waiter); }
void set_thread_exit_hook(thread_exit_hook hook) { g_thread_exit_hook.store(hook); }
thread_exit_hook get_thread_exit_hook() { return g_thread_exit_hook.load(); }

mutex* get_module_mutex(module_lock which) { return g_locks[static_cast<int>(which)].load(); }

void create_separate_mutex() {
  if (g_separate_mutex.load() != nullptr) return;
  g_separate_mutex.store(new mutex(nullptr));
}
mutex* get_separate_mutex() { return g_separate_mutex.load(); }
void release_separate_mutex() { quelm::teardown(g_separate_mutex); }

int64 module_performance_frequency() { return g_performance_frequency; }
int64 module_start_time_ns() { return g_start_time_ns; }

// ---- operating-system glue -------------------------------------------------------------------

bool __node_pre_init() {
  if (slot_value(4) != nullptr) return true;
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  set_slot_value(5, reinterpret_cast<LPVOID>(static_cast<std::intptr_t>(result)));
  if (FAILED(result)) {
    debug_output("Failed to ::CoInitializeEx(NULL, COINIT_MULTITHREADED) at __node_pre_init");
    return false;
  }
  set_slot_value(4, reinterpret_cast<LPVOID>(1));
  return true;
}

void node_com_term() {
  if (slot_value(4) == nullptr) return;
  const auto result = static_cast<HRESULT>(reinterpret_cast<std::intptr_t>(slot_value(5)));
  if (SUCCEEDED(result)) CoUninitialize();
  set_slot_value(4, nullptr);
  set_slot_value(5, nullptr);
}

int affinity_count_of(uint64 mask) { return __builtin_popcount(static_cast<uint32>(mask)); }

uint32 affinity_bit_of(uint64 mask, int n) {
  if (n < 0) return 0;
  const auto low = static_cast<uint32>(mask);
  for (int bit = 0; bit < 32; ++bit) {
    if ((low & (uint32{1} << bit)) && n-- == 0) return uint32{1} << bit;
  }
  return 0;
}

namespace {
bool process_mask(uint64& mask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
  mask = process;
  return true;
}
}  // namespace

int get_process_affinity_count() {
  uint64 mask = 0;
  return process_mask(mask) ? affinity_count_of(mask) : 0;
}

uint32 get_process_affinity_bit(int n) {
  uint64 mask = 0;
  return process_mask(mask) ? affinity_bit_of(mask, n) : 0;
}

string zelq_roaming_system_folder() {
  char folder[MAX_PATH];
  if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, FALSE)) return string();
  return string(folder) + "/zelq/system";
}

bool get_special_folder_path(string& out, int csidl) {
  // The folders the file layer's locations use; a failure leaves the text empty.
  std::string folder;
  const bool found = platform::known_folder(csidl, folder);
  out = found ? string(folder) : string();
  return found;
}

string get_temp_path() {
  // A longer path than the buffer is reported by its needed size and not copied.
  char16_t buffer[1040];
  const DWORD length = GetTempPathW(1040, buffer);
  if (length == 0 || length >= 1040) return string();
  buffer[length] = u'\0';
  const strsize bytes = str::utf8_length_of_units(buffer, static_cast<strsize>(length));
  auto text = std::make_unique<char[]>(static_cast<std::size_t>(bytes) + 1);
  str::utf8_encode_units(text.get(), buffer, static_cast<strsize>(length));
  return string(text.get(), bytes);
}
