#include "platform/user/x_errors.h"

#include <mutex>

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

}  // namespace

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
