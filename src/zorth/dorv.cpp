// The framework module's start and stop.
#include "zorth/dorv.h"

#include "multithreading/mutex.h"
#include "multithreading/thread.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "platform/user/window.h"
#include "quelm/application.h"
#include "visual/imaging.h"
#include "zorth/application.h"

namespace dorv {

namespace {

imaging_init_function g_imaging_init = &visual::freeimage_start;
imaging_term_function g_imaging_term = &visual::freeimage_stop;
// Start and stop run on the user-interface thread only.
int g_user_count = 0;
::mutex* g_module_mutex = nullptr;

// Framework threads start with nothing of the module's to set up.
void thread_start_hook(void*) {}

void thread_end_hook() {
  // Reads the calling thread's framework slot, as the framework's end-of-thread hook does.
  [[maybe_unused]] void* current = TlsGetValue(module_thread_slot(6));
}

}  // namespace

void set_imaging_hooks(imaging_init_function init, imaging_term_function term) {
  g_imaging_init = init != nullptr ? init : &visual::freeimage_start;
  g_imaging_term = term != nullptr ? term : &visual::freeimage_stop;
}

int dorv_user_count() { return g_user_count; }
::mutex* get_module_mutex() { return g_module_mutex; }

bool init_dorv() {
  if (!module_init()) return false;
  // The imaging library starts with the first user and stops with the last (term_dorv), so
  // every start has exactly one stop however many users come and go.
  if (g_user_count == 0) {
    bool imaging = false;
    try {
      imaging = g_imaging_init();
    } catch (...) {
    }
    if (!imaging) {
      MessageBoxA(nullptr, "Failure to initialize FreeImage (::dorv::init_dorv)", "FreeImage_Initialise failure",
                  MB_ICONWARNING);
      // The module start of this call is given back: a failed start leaves nothing started.
      module_term();
      return false;
    }
  }
  if (++g_user_count > 1) return true;
  try {
    g_module_mutex = new ::mutex(nullptr);
  } catch (...) {
    g_module_mutex = nullptr;
  }
  set_thread_begin_hook(&thread_start_hook);
  set_thread_exit_hook(&thread_end_hook);
  quelm::set_system_factory_hook(&zorth::create_zorth_system);
  return true;
}

bool term_dorv() {
  if (g_user_count <= 0) return true;
  if (--g_user_count >= 1) {
    // Every start counted a user of the lowest layer's module too: each stop gives one back,
    // so the last stop really ends it.
    module_term();
    return true;
  }
  delete g_module_mutex;
  g_module_mutex = nullptr;
  try {
    g_imaging_term();
  } catch (...) {
  }
  module_term();
  return true;
}

}  // namespace dorv
