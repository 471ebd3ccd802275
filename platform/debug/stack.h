// Stack capture and symbols: the return addresses of the calling thread (backtrace(3)) and,
// per address, source file and line, demangled symbol and module path (libdw), cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Stores at most `max` return addresses of the calling thread, innermost first; the first
// lies inside the caller. Takes no lock and allocates nothing. Returns the number stored.
int capture_back_trace(void** frames, int max);

// What the symbol engine knows about one code address. Each part may be missing.
struct frame_symbols {
  bool has_line = false;
  std::string file;
  int line = 0;
  std::int64_t line_displacement = 0;  // bytes between the line's first address and the address
  bool has_symbol = false;
  std::string symbol;  // demangled where possible
  std::int64_t symbol_displacement = 0;
  bool has_module = false;
  std::string module;  // full path of the module file
};

// Resolves a code address (for a return address pass the address minus one, so the call's
// own line is found). Answers from a cache after the first lookup of an address; a module
// that cannot be read gives a result without line or symbol and affects no other module.
// Thread-safe.
frame_symbols resolve_address(std::uintptr_t address);

// Forgets all modules and cached answers; the next lookup reads the process's modules again
// (a library opened since then is seen). Thread-safe.
void reset_symbols();

// False once the symbol engine could not be started at all (no process module list).
bool symbols_available();

// True while the symbol engine holds the process's module list (started by a lookup or by
// symbols_available, until reset_symbols); nothing is read before the first of those.
bool symbols_loaded();

}  // namespace platform
