// The gzip and bzip2 shortcuts.
#include "streams/compress/compress_shortcuts.h"

#include "containers/smart_pointer.h"
#include "object_model/memory/memory.h"
#include "streams/compress/compress_bz.h"
#include "streams/compress/compress_gz.h"
#include "streams/compress/compress_transfer.h"
#include "streams/compress/uncompress_bz.h"
#include "streams/compress/uncompress_gz.h"
#include "streams/istream.h"
#include "streams/memory_file.h"
#include "streams/ostream.h"

namespace file {

namespace {

// Pairs a codec with the transfer form that suits the caller's source and destination. Each helper
// returns a closure that builds a fresh codec object per run and carries its settings, so the
// transfer code sees nothing but a function from two streams to a bool. Memory blocks are wrapped
// in memory files and take the same route as disk files. Exceptions thrown while a filter runs
// come back as false from the transfer forms.
transfer_filter gunzip(quelm::application* app) {
  return [app](ostream& out, istream& in) { return uncompress_gz(app).transfer(out, in); };
}

// The level is captured by value and checked later, in compress_gz: 12 runs as 9 and -1 as 6.
transfer_filter gzip(quelm::application* app, int level) {
  return [app, level](ostream& out, istream& in) { return compress_gz(app, level).transfer(out, in); };
}

transfer_filter bunzip(quelm::application* app) {
  return [app](ostream& out, istream& in) { return uncompress_bz(app).transfer(out, in); };
}

transfer_filter bzip(int block_size, int verbosity, int work_factor) {
  // The three numbers are copied into the closure, so it stays valid after this function returns.
  return [=](ostream& out, istream& in) { return compress_bz(block_size, verbosity, work_factor).transfer(out, in); };
}

}  // namespace

// Output goes straight into the caller's stream, so a false result can leave part of the data
// there. The path form avoids this with a temporary file.
bool ungz(quelm::application* app, ostream& destination, const char* source_path) {
  return transfer(app, gunzip(app), destination, source_path);
}

bool ungz_path(quelm::application* app, const char* destination_path, const char* source_path) {
  return transfer_path(app, gunzip(app), destination_path, source_path);
}

// A null source or destination gives false before a stream is made.
bool ungz_file(quelm::application* app, file* destination, file* source) {
  return transfer(app, gunzip(app), destination, source);
}

// The output is gathered in a memory file of its own, so a corrupt or truncated source leaves the
// destination as it was.
bool ungz_memory(quelm::application* app, memory& destination, const memory& source) {
  smart_pointer<memory_file> out(adopt_new(new memory_file(app)));
  smart_pointer<memory_file> in(adopt_new(new memory_file(app, source.get_data(), source.get_size())));
  if (!transfer(app, gunzip(app), out.get(), in.get())) return false;
  // Reached only after the filter reported a whole stream; assigning earlier would expose partial
  // data.
  destination.assign(out->get_data(), out->get_size());
  return true;
}

bool ungz(quelm::application* app, memory& block) {
  // A second block takes the output, because the first is still the source while decompression
  // runs.
  memory result(app);
  if (!ungz_memory(app, result, block)) return false;
  block.assign(result.get_data(), result.get_size());
  return true;
}

bool gz_memory(quelm::application* app, memory& destination, const void* source, uint32 size, int level) {
  smart_pointer<memory_file> out(adopt_new(new memory_file(app)));
  // The size is 32 bits wide, so one call compresses less than 4 GiB.
  smart_pointer<memory_file> in(adopt_new(new memory_file(app, source, size)));
  if (!transfer(app, gzip(app, level), out.get(), in.get())) return false;
  destination.assign(out->get_data(), out->get_size());
  return true;
}

bool gz(quelm::application* app, file* destination, const char* source_path, int level) {
  return transfer(app, gzip(app, level), destination, source_path);
}

bool gz_to(quelm::application* app, file* destination, file* source, int level) {
  return transfer(app, gzip(app, level), destination, source);
}

// The destination path is replaced only after the whole gzip stream has been written and its file
// closed.
bool gz_path(quelm::application* app, const char* destination_path, const char* source_path, int level) {
  return transfer_path(app, gzip(app, level), destination_path, source_path);
}

bool gz_stream(quelm::application* app, ostream& destination, const char* source_path, int level) {
  return transfer(app, gzip(app, level), destination, source_path);
}

bool unbz_path(quelm::application* app, const char* destination_path, const char* source_path) {
  return transfer_path(app, bunzip(app), destination_path, source_path);
}

// As with the gzip stream form, bytes decompressed before an error have already reached the
// destination.
bool unbz_stream(quelm::application* app, ostream& destination, const char* source_path) {
  return transfer(app, bunzip(app), destination, source_path);
}

// The application is not needed: the source is already an open stream and the bzip2 codec takes
// none. An input stream without a file gives false.
bool bz_stream(quelm::application*, ostream& destination, istream& source, int block_size, int verbosity, int work_factor) {
  return transfer(bzip(block_size, verbosity, work_factor), destination, source);
}

// The numbers need no check here, since compress_bz clamps them: a block size of 12 runs as 9.
bool bz_path(quelm::application* app, const char* destination_path, const char* source_path, int block_size, int verbosity,
             int work_factor) {
  return transfer_path(app, bzip(block_size, verbosity, work_factor), destination_path, source_path);
}

bool bz_from_path(quelm::application* app, ostream& destination, const char* source_path, int block_size, int verbosity,
                  int work_factor) {
  return transfer(app, bzip(block_size, verbosity, work_factor), destination, source_path);
}

}  // namespace file
