// The table of plain kernel records.
#include "platform/kernel/kernel_items.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/kernel/kernel.h"

namespace platform {

namespace {

// Keeps a locked table from handle to shared record, the handle being the record's address.
// publish_item enters a record, find_item gives out a shared reference, and close_item drops the
// table's own. A record thus outlives its closing while a caller still holds it. Lock and table
// are never freed, so they stay usable during process exit.
std::mutex& items_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::unordered_map<HANDLE, std::shared_ptr<kernel_item>>& items() {
  static auto* table = new std::unordered_map<HANDLE, std::shared_ptr<kernel_item>>;
  return *table;
}

}  // namespace

HANDLE publish_item(std::unique_ptr<kernel_item> item) {
  if (item == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::shared_ptr<kernel_item> shared(std::move(item));
    // The address is read before the pointer is moved into the table.
    HANDLE handle = shared.get();
    std::lock_guard guard(items_lock());
    items().emplace(handle, std::move(shared));
    return handle;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

std::shared_ptr<kernel_item> find_item(HANDLE handle) {
  std::lock_guard guard(items_lock());
  auto it = items().find(handle);
  return it == items().end() ? nullptr : it->second;
}

bool close_item(HANDLE handle) {
  // Declared before the guard, so it is destroyed after the unlock: a record's destructor does not
  // run under the lock and may use this table.
  std::shared_ptr<kernel_item> gone;
  std::lock_guard guard(items_lock());
  auto it = items().find(handle);
  if (it == items().end()) return false;
  gone = std::move(it->second);
  items().erase(it);
  return true;
}

}  // namespace platform
