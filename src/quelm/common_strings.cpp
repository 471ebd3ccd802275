// The common string table.
#include "quelm/common_strings.h"

#include <atomic>

#include "object_model/teardown.h"

namespace quelm {

namespace {
// Null before create_common_strings, which makes callers of common_texts use the fallback table.
std::atomic<common_strings*> g_common_strings{nullptr};
}  // namespace

common_strings::common_strings() = default;

const common_strings* get_common_strings() { return g_common_strings.load(std::memory_order_acquire); }

const common_strings& common_texts() {
  if (const common_strings* running = get_common_strings()) return *running;
  // Built once, on the first call without a running table, and never released by
  // release_common_strings.
  static const common_strings outside_the_module;
  return outside_the_module;
}

void create_common_strings() {
  // A repeated call keeps the existing table, so references to it stay valid.
  if (g_common_strings.load(std::memory_order_acquire) != nullptr) return;
  g_common_strings.store(new common_strings(), std::memory_order_release);
}

void release_common_strings() noexcept { teardown(g_common_strings); }

}  // namespace quelm
