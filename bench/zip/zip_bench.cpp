// The screen saver's road: every entry of a ~30 MB archive of PNG-like files read from a memory
// file, through zip::InFile (locate, length, one read) beside the same reads through minizip
// directly over the same bytes. zip_read_ratio reports ours / minizip in one run.
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <ctime>
#include <map>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "object_model/memory/memory.h"
#include "streams/memory_file.h"
#include "streams/zip/entry_listing.h"
#include "streams/zip/in_file.h"
#include "streams/zip/zip_file.h"

namespace {

struct archive_fixture {
  std::vector<unsigned char> bytes;
  std::vector<std::string> names;
};

// count files of size bytes: a PNG signature, then bytes that deflate about as well as image data.
archive_fixture make_fixture(int count, std::size_t size) {
  {
    archive_fixture f;
    smart_pointer<memory_file> target(adopt_new(new memory_file(nullptr)));
    smart_pointer<zip::File> archive(adopt_new(new zip::File(nullptr)));
    archive->create(target.get());
    std::mt19937 random(7);
    std::vector<unsigned char> image(size);
    for (int i = 0; i < count; ++i) {
      const std::string name = "characters/" + std::to_string(i / 20) + "/character_" + std::to_string(i) + ".png";
      static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      std::memcpy(image.data(), signature, 8);
      for (std::size_t k = 8; k < image.size(); ++k) image[k] = static_cast<unsigned char>(random() % 64 + (k % 7));
      zip_fileinfo info{};
      zipOpenNewFileInZip(archive->get_writer(), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
      zipWriteInFileInZip(archive->get_writer(), image.data(), static_cast<unsigned>(image.size()));
      zipCloseFileInZip(archive->get_writer());
      f.names.push_back(name);
    }
    archive->close();
    archive.release();
    f.bytes.assign(target->get_data(), target->get_data() + target->get_size());
    return f;
  }
}

// 400 files of 100 KB, as the saver's archive of character frames.
const archive_fixture& fixture() {
  static const archive_fixture made = make_fixture(400, 100000);
  return made;
}

// 2 000 files of 1 KB: what the archive's own work costs per entry.
const archive_fixture& small_fixture() {
  static const archive_fixture made = make_fixture(2000, 1000);
  return made;
}

// ---- minizip directly over a buffer ---------------------------------------------------------

struct buffer_stream {
  const std::vector<unsigned char>* bytes;
  uint64_t at = 0;
};

voidpf raw_open(voidpf opaque, const void*, int) { return opaque; }
uLong raw_read(voidpf, voidpf stream, void* into, uLong size) {
  auto* s = static_cast<buffer_stream*>(stream);
  const uint64_t left = s->bytes->size() - std::min<uint64_t>(s->at, s->bytes->size());
  const uLong n = static_cast<uLong>(std::min<uint64_t>(size, left));
  std::memcpy(into, s->bytes->data() + s->at, n);
  s->at += n;
  return n;
}
uLong raw_write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T raw_tell(voidpf, voidpf stream) { return static_cast<buffer_stream*>(stream)->at; }
long raw_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<buffer_stream*>(stream);
  const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? s->at : origin == ZLIB_FILEFUNC_SEEK_END ? s->bytes->size() : 0;
  s->at = base + offset;
  return 0;
}
int raw_close(voidpf, voidpf) { return 0; }
int raw_error(voidpf, voidpf) { return 0; }

std::size_t read_all_minizip(const archive_fixture& f, std::vector<unsigned char>& scratch) {
  buffer_stream stream{&f.bytes, 0};
  zlib_filefunc64_def functions{raw_open, raw_read, raw_write, raw_tell, raw_seek, raw_close, raw_error, &stream};
  unzFile reader = unzOpen2_64("pad", &functions);
  std::size_t total = 0;
  for (const std::string& name : f.names) {
    if (unzLocateFile(reader, name.c_str(), 2) != UNZ_OK || unzOpenCurrentFile(reader) != UNZ_OK) continue;
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    scratch.resize(info.uncompressed_size);
    total += static_cast<std::size_t>(unzReadCurrentFile(reader, scratch.data(), static_cast<unsigned>(scratch.size())));
    unzCloseCurrentFile(reader);
  }
  unzClose(reader);
  return total;
}

// minizip's cheapest road: the entries in directory order, no name lookups at all.
std::size_t read_all_minizip_in_order(const archive_fixture& f, std::vector<unsigned char>& scratch) {
  buffer_stream stream{&f.bytes, 0};
  zlib_filefunc64_def functions{raw_open, raw_read, raw_write, raw_tell, raw_seek, raw_close, raw_error, &stream};
  unzFile reader = unzOpen2_64("pad", &functions);
  std::size_t total = 0;
  for (int step = unzGoToFirstFile(reader); step == UNZ_OK; step = unzGoToNextFile(reader)) {
    if (unzOpenCurrentFile(reader) != UNZ_OK) continue;
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    scratch.resize(info.uncompressed_size);
    total += static_cast<std::size_t>(unzReadCurrentFile(reader, scratch.data(), static_cast<unsigned>(scratch.size())));
    unzCloseCurrentFile(reader);
  }
  unzClose(reader);
  return total;
}

// The resource's copy into a memory file is made once, as the saver makes it once at start-up.
memory_file* resource_file(const archive_fixture& f) {
  static std::map<const archive_fixture*, smart_pointer<memory_file>> files;
  smart_pointer<memory_file>& file = files[&f];
  if (file.is_null())
    file = smart_pointer<memory_file>(adopt_new(new memory_file(nullptr, f.bytes.data(), static_cast<memsize>(f.bytes.size()))));
  return file.get();
}

std::size_t read_all_ours(const archive_fixture& f) {
  memory_file* file = resource_file(f);
  zip::InFile archive(nullptr);
  archive.open(file, 0);
  zip::entry_listing listing;
  listing.recursive = true;
  archive.list(listing);
  std::size_t total = 0;
  for (const std::string& name : f.names) {
    if (!archive.locate(name.c_str())) continue;
    memory block;
    block.allocate(static_cast<uint32>(archive.get_length()));
    total += archive.read(block.get_data(), block.get_size());
  }
  return total;
}

void zip_read_ours(benchmark::State& state) {
  const archive_fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(read_all_ours(f));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.names.size()) * 100000);
}
BENCHMARK(zip_read_ours)->Unit(benchmark::kMillisecond);

void zip_read_minizip(benchmark::State& state) {
  const archive_fixture& f = fixture();
  std::vector<unsigned char> scratch;
  for (auto _ : state) benchmark::DoNotOptimize(read_all_minizip(f, scratch));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.names.size()) * 100000);
}
BENCHMARK(zip_read_minizip)->Unit(benchmark::kMillisecond);

// Both in alternation, timed in process CPU time, so other load on the machine falls on neither.
void zip_read_ratio(benchmark::State& state) {
  const archive_fixture& f = fixture();
  std::vector<unsigned char> scratch;
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    const std::clock_t a = std::clock();
    benchmark::DoNotOptimize(read_all_ours(f));
    const std::clock_t b = std::clock();
    benchmark::DoNotOptimize(read_all_minizip(f, scratch));
    const std::clock_t c = std::clock();
    ours += static_cast<double>(b - a);
    theirs += static_cast<double>(c - b);
  }
  state.counters["ours_over_minizip"] = theirs > 0 ? ours / theirs : 0;
  state.counters["archive_MB"] = static_cast<double>(f.bytes.size()) / 1e6;
}
BENCHMARK(zip_read_ratio)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same against minizip walking the directory in order: what the reads cost without the
// lookups, where our name index gives no advantage.
void zip_read_ratio_in_order(benchmark::State& state) {
  const archive_fixture& f = state.range(0) == 0 ? fixture() : small_fixture();
  std::vector<unsigned char> scratch;
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    const std::clock_t a = std::clock();
    benchmark::DoNotOptimize(read_all_ours(f));
    const std::clock_t b = std::clock();
    benchmark::DoNotOptimize(read_all_minizip_in_order(f, scratch));
    const std::clock_t c = std::clock();
    ours += static_cast<double>(b - a);
    theirs += static_cast<double>(c - b);
  }
  state.counters["ours_over_minizip"] = theirs > 0 ? ours / theirs : 0;
}
// Arg 0: the 400 large entries; 1: the 2 000 small ones.
BENCHMARK(zip_read_ratio_in_order)->ArgName("small_entries")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// Each side alone on the 2 000 small entries, for a profile of one side without the other's
// traces in the caches.
void zip_small_ours_only(benchmark::State& state) {
  const archive_fixture& f = small_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(read_all_ours(f));
}
BENCHMARK(zip_small_ours_only)->Unit(benchmark::kMillisecond);

void zip_small_minizip_only(benchmark::State& state) {
  const archive_fixture& f = small_fixture();
  std::vector<unsigned char> scratch;
  for (auto _ : state) benchmark::DoNotOptimize(read_all_minizip_in_order(f, scratch));
}
BENCHMARK(zip_small_minizip_only)->Unit(benchmark::kMillisecond);

}  // namespace
