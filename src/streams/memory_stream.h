// The stream forms of a memory block as free functions.
#pragma once

class memory;

namespace file {
class reader;
class writer;
}  // namespace file

// Everything the stream has left, appended straight from a memory file, else read in pieces.
void read_file_to_memory(file::reader& stream, memory& block);
// The block's bytes, raw.
void write_memory_to_file(const memory& block, file::writer& stream);
