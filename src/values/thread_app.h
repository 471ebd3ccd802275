// The replaceable allocation hooks, the application's allocator creation and the OpenSSL
// helpers' error record. The calling thread's application is get_thread_app (object.h).
#pragma once

#include <cstddef>

#include "containers/smart_pointer.h"
#include "object_model/object.h"

// The three process-wide allocation hooks.
using allocate_hook = void* (*)(std::size_t size);
using reallocate_hook = void* (*)(void* block, std::size_t size);
using free_hook = void (*)(void* block);

struct allocation_hooks {
  allocate_hook allocate;
  reallocate_hook reallocate;
  free_hook free;
};

// The hooks as they stand: the run-time library's malloc, realloc and free until
// install_allocation_hooks has run.
allocation_hooks get_allocation_hooks();
// Replaces the hooks, once, with the framework heap (memory_alloc_unaligned, memory_realloc,
// memory_free). Meant for the module start-up, before other framework threads exist; later
// calls change nothing. Answers true (usable as a module step).
bool install_allocation_hooks();
bool allocation_hooks_installed();

// Raw blocks through the hooks.
void* hook_allocate(std::size_t size);
void* hook_reallocate(void* block, std::size_t size);
void hook_free(void* block);
// The framework's sized release: the free hook, the size ignored. Gives the block back when a
// constructor placed in hook storage throws.
void hook_delete(void* block, std::size_t size);

// The application's allocator: an object of its own made in hook storage, handed to reference
// counting, owned by the application and held by `out` with one reference. `out` must be null.
void create_app_allocator(quelm::application* app, smart_pointer<quelm::allocator>& out);

// The error record the OpenSSL helpers throw by value.
struct openssl_exception {
  uint64 error;       // the library's error code
  const char* where;  // static text naming the failing call, or null
};
static_assert(sizeof(openssl_exception) == 16, "a plain 16-byte record");

[[noreturn]] void throw_openssl_exception(const openssl_exception& record);
