// Kernel objects that are plain records (tokens, snapshots): published as handles, found by them,
// and released by CloseHandle.
#pragma once

#include <memory>

#include "platform/kernel/win_types.h"

namespace platform {

class kernel_item {
 public:
  virtual ~kernel_item() = default;
};

// The item's handle (its address); null with ERROR_NOT_ENOUGH_MEMORY when it cannot be kept.
HANDLE publish_item(std::unique_ptr<kernel_item> item);
// The item of a handle while it is open (kept alive for the caller); null for any other handle.
std::shared_ptr<kernel_item> find_item(HANDLE handle);
template <class T>
std::shared_ptr<T> find_item_of(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(find_item(handle));
}
// CloseHandle's hook: true when the handle was an item's (it is closed now).
bool close_item(HANDLE handle);

}  // namespace platform
