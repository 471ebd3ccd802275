// The Windows console class on standard output.
#include "os/windows/console.h"

#include <cstdio>

namespace windows {

console::console(quelm::application* app) : object(app), ::console::window(app) {}
console::~console() = default;

void console::write(const char* text) {
  if (text == nullptr) return;
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace windows
