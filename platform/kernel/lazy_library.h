// Shared libraries loaded on their first call: a program links stubs (tools/lazy/make_lazy_stubs.py
// writes them) in place of a library it seldom needs, so that the library is neither mapped nor
// relocated at start. Each stub jumps through its slot; an empty slot enters the resolver, which
// opens the library (dlopen, RTLD_NOW | RTLD_GLOBAL) and fills every slot of it at once.
#pragma once

namespace platform {

struct lazy_library {
  const char* soname;
  const char* const* names;  // one per slot
  void** slots;              // zero until the library is open
  int count;
  void* handle;
};

}  // namespace platform

// The stubs' way in (x86-64): %r10 holds the library, %r11 the slot; answers the slot's function.
// A library that cannot be opened, or lacks a name, ends the program with a message on standard
// error: it was linked against that library, which its package dependencies promise.
extern "C" void* skiplets_lazy_resolve(platform::lazy_library* library, void** slot);
