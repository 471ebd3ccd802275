// Allocation hooks, the application's allocator and the OpenSSL error record.
#include "values/thread_app.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"

namespace {

void* crt_allocate(std::size_t size) { return std::malloc(size); }
void* crt_reallocate(void* block, std::size_t size) { return std::realloc(block, size); }
void crt_free(void* block) { std::free(block); }

// Atomic so that a reader on another thread never sees a torn pointer; written once.
std::atomic<allocate_hook> g_allocate{crt_allocate};
std::atomic<reallocate_hook> g_reallocate{crt_reallocate};
std::atomic<free_hook> g_free{crt_free};
std::atomic<bool> g_installed{false};

}  // namespace

allocation_hooks get_allocation_hooks() { return {g_allocate.load(), g_reallocate.load(), g_free.load()}; }

bool install_allocation_hooks() {
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true)) return true;
  g_allocate.store(memory_alloc_unaligned);
  g_reallocate.store(memory_realloc);
  g_free.store(memory_free);
  return true;
}

bool allocation_hooks_installed() { return g_installed.load(); }

void* hook_allocate(std::size_t size) { return g_allocate.load()(size); }
void* hook_reallocate(void* block, std::size_t size) { return g_reallocate.load()(block, size); }
void hook_free(void* block) { g_free.load()(block); }
void hook_delete(void* block, std::size_t) { hook_free(block); }

void create_app_allocator(quelm::application* app, smart_pointer<quelm::allocator>& out) {
  out = nullptr;
  // Releasing the allocator ends it through object's operator delete, which frees framework
  // blocks: run-time library storage would leak there, so it is only taken from the hook once
  // the hook is the framework heap.
  const std::size_t size = sizeof(quelm::allocator);
  void* block = allocation_hooks_installed() ? hook_allocate(size) : object::operator new(size);
  if (block == nullptr) throw memory_exception(app);
  std::memset(block, 0, size);
  quelm::allocator* made = nullptr;
  try {
    made = new (block) quelm::allocator();
  } catch (...) {
    if (allocation_hooks_installed())
      hook_delete(block, size);
    else
      object::operator delete(block);
    throw;
  }
  made->adopt_creation_reference();
  made->set_app(app);
  out = made;
}

void throw_openssl_exception(const openssl_exception& record) { throw openssl_exception(record); }
