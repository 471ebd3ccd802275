#include "platform/user/x_errors.h"

#include "platform/user/display.h"

#include <unistd.h>

#include <mutex>
#include <unordered_set>

namespace platform {
namespace {

std::recursive_mutex g_trap_lock;
int g_depth = 0;  // traps held, all by the thread holding the lock
bool g_noted = false;
int (*g_previous)(Display*, XErrorEvent*) = nullptr;

int note_error(Display*, XErrorEvent*) {
  g_noted = true;
  return 0;
}

// The windows of tolerate_window_loss. Ids stay once named: errors of requests sent before a
// window was forgotten may still be on their way.
std::mutex g_loss_lock;
std::unordered_set<unsigned long>* g_losable = nullptr;
int (*g_before_losable)(Display*, XErrorEvent*) = nullptr;

int drop_window_loss(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    std::lock_guard guard(g_loss_lock);
    if (g_losable->contains(error->resourceid)) return 0;
  }
  return g_before_losable != nullptr ? g_before_losable(display, error) : 0;
}

// Exits without running the process's exit handlers: they would talk to the server again.
int end_with_display(Display*) { _exit(0); }

}  // namespace

void end_quietly_when_display_goes() { XSetIOErrorHandler(end_with_display); }

void tolerate_window_loss(unsigned long window) {
  {
    std::lock_guard guard(g_loss_lock);
    if (g_losable != nullptr) {
      g_losable->insert(window);
      return;
    }
    g_losable = new std::unordered_set<unsigned long>{window};  // lives as long as the handler
  }
  // Installed outside any trap, so that a trap's restore brings it back.
  std::lock_guard trap_guard(g_trap_lock);
  if (g_depth > 0) {
    g_before_losable = g_previous;
    g_previous = drop_window_loss;
  } else {
    g_before_losable = XSetErrorHandler(drop_window_loss);
  }
}

x_error_trap::x_error_trap(Display* display) : display_(display) {
  XSync(display_, False);
  g_trap_lock.lock();
  outer_noted_ = g_noted;
  g_noted = false;
  if (g_depth++ == 0) g_previous = XSetErrorHandler(note_error);
}

x_error_trap::~x_error_trap() {
  XSync(display_, False);
  const bool mine = g_noted;
  if (--g_depth == 0) {
    XSetErrorHandler(g_previous);
    g_noted = false;
  } else {
    g_noted = outer_noted_ || mine;
  }
  g_trap_lock.unlock();
}

void x_error_trap::clear() { g_noted = false; }

bool x_error_trap::failed() {
  XSync(display_, False);
  return g_noted;
}

bool x_error_trap::noted() const { return g_noted; }

}  // namespace platform
