// Stack capture and symbols: the return addresses of the calling thread (backtrace(3)) and,
// per address, demangled symbol and module path, cached. The symbol comes from the module's ELF
// symbol table, read in small pieces (a fraction of a millisecond and no lasting memory for a
// stack); source file and line come only while source lines are on, from the debug information
// through libdw (tens of milliseconds and megabytes the first time, more with system debug
// symbols installed).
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

// Whether lookups give source file and line. Off unless ZELQ_STACK_LINES=1 was in the
// environment at the first lookup or set_stack_source_lines(true) was called; a change forgets
// the cached answers.
bool stack_source_lines();
void set_stack_source_lines(bool on);

// Resolves a code address (for a return address pass the address minus one, so the call's
// own line is found). Answers from a cache after the first lookup of an address; a module
// that cannot be read gives a result without line or symbol and affects no other module.
// Thread-safe.
frame_symbols resolve_address(std::uintptr_t address);

// Looks up several code addresses in one go (one pass over each module's symbol table), so that
// the resolve_address calls for them that follow answer from the cache.
void prepare_addresses(const std::uintptr_t* addresses, std::size_t count);

// Forgets all modules and cached answers; the next lookup reads the process's modules again
// (a library opened since then is seen). Thread-safe.
void reset_symbols();

// False once the symbol engine could not be started at all (no process module list; only asked
// of libdw while source lines are on).
bool symbols_available();

// True once a lookup read a module's symbols (or, with source lines on, symbols_available opened
// the process's module list), until reset_symbols; nothing is read before the first of those.
bool symbols_loaded();

}  // namespace platform
