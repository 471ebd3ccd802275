// One-call gzip and bzip2 shortcuts over the transfer forms (the second layer's application
// forwards its ungz/gz/unbz/bz operations here).
#pragma once

#include "object_model/types.h"

class memory;

namespace quelm {
class application;
}

namespace file {

class file;
class ostream;
class istream;

bool ungz(quelm::application* app, ostream& destination, const char* source_path);
bool ungz_path(quelm::application* app, const char* destination_path, const char* source_path);
bool ungz_file(quelm::application* app, file* destination, file* source);
bool ungz_memory(quelm::application* app, memory& destination, const memory& source);
// In place: the memory takes the decompressed bytes only when decompression succeeded.
bool ungz(quelm::application* app, memory& block);
// One gzip member of the bytes; the destination takes it only when compression succeeded.
bool gz_memory(quelm::application* app, memory& destination, const void* source, uint32 size, int level);
bool gz(quelm::application* app, file* destination, const char* source_path, int level);
bool gz_to(quelm::application* app, file* destination, file* source, int level);
bool gz_path(quelm::application* app, const char* destination_path, const char* source_path, int level);
bool gz_stream(quelm::application* app, ostream& destination, const char* source_path, int level);
bool unbz_path(quelm::application* app, const char* destination_path, const char* source_path);
bool unbz_stream(quelm::application* app, ostream& destination, const char* source_path);
bool bz_stream(quelm::application* app, ostream& destination, istream& source, int block_size, int verbosity, int work_factor);
bool bz_path(quelm::application* app, const char* destination_path, const char* source_path, int block_size, int verbosity,
             int work_factor);
bool bz_from_path(quelm::application* app, ostream& destination, const char* source_path, int block_size, int verbosity,
                  int work_factor);

}  // namespace file
