// Function names of code addresses from the modules' ELF symbol tables alone: the cheap half of
// the symbol engine (stack.h), which reads no debug information.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/debug/stack.h"

namespace platform::symbol_table {

// The loaded module that holds a code address: its file's path and its load bias (what its
// symbol values are moved by). False for an address in no module.
bool module_of(std::uintptr_t address, std::string& path, std::uintptr_t& bias);

// For each address (all inside the module at path, loaded at bias) the function symbol that
// holds it: out[i] gets the module and, when found, the demangled name and the displacement.
// One pass over the module's symbol table (.symtab, else .dynsym) for all of them, read in small
// pieces, so that neither the table nor its names stay in memory.
void name_addresses(const std::string& path, std::uintptr_t bias, const std::uintptr_t* addresses, std::size_t count,
                    frame_symbols* out);

}  // namespace platform::symbol_table
