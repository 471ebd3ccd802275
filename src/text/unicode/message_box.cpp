// Message-box hook.
#include "text/unicode/message_box.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<message_box_callback> g_callback{nullptr};
}  // namespace

// The release store pairs with the acquire load in get_message_box_callback.
void set_message_box_callback(message_box_callback callback) { g_callback.store(callback, std::memory_order_release); }

message_box_callback get_message_box_callback() { return g_callback.load(std::memory_order_acquire); }

int message_box_default(void*, const char*, const char*, uint32) { return 0; }

int message_box(void* owner, const char* text, const char* caption, uint32 type) {
  // The pointer is loaded once, so a concurrent reset to null cannot fall between test and call.
  if (const message_box_callback callback = get_message_box_callback()) return callback(owner, text, caption, type);
  return message_box_default(owner, text, caption, type);
}

void append_installer_name(char* buffer) {
  // The buffer must already hold terminated text, with 16 bytes of room after it.
  if (buffer) std::strcat(buffer, "app.install.exe");
}
