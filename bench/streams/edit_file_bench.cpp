// Reading an edited view whose saved state lies deep in its history: the bytes of a 64 KiB file
// after a thousand saved inserts and one more, through file::edit_file, beside the same edits
// kept in a byte vector (what a caller holding the whole file in memory would read). The ratio
// row reports ours / the byte vector.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../paired_report.h"
#include "containers/smart_pointer.h"
#include "streams/edit_file.h"
#include "streams/memory_file.h"

namespace {

constexpr int edits = 1000;
constexpr std::size_t file_size = 64 * 1024;

std::string original() {
  std::string bytes(file_size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

void BM_ours_read_dirty_view(benchmark::State& state) {
  const std::string content = original();
  smart_pointer<memory_file> target(adopt_new(new memory_file(nullptr, content.data(), static_cast<memsize>(content.size()))));
  smart_pointer<file::edit_file> view(adopt_new(new file::edit_file(nullptr)));
  view->set_file(target.get());
  for (int i = 0; i < edits; ++i) {
    view->seek(static_cast<filesize>(i * 37 % file_size));
    view->insert("xy", 2);
  }
  view->save();
  view->seek(0);
  view->insert("z", 1);
  std::vector<unsigned char> out(static_cast<std::size_t>(view->get_length()));
  for (auto _ : state) {
    view->seek(0);
    std::size_t done = 0;
    while (done < out.size()) {
      const memsize got = view->read(out.data() + done, static_cast<memsize>(out.size() - done));
      if (got == 0) break;
      done += got;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

void BM_vector_read_dirty_view(benchmark::State& state) {
  const std::string start = original();
  std::vector<unsigned char> content(start.begin(), start.end());
  static const unsigned char pair[] = {'x', 'y'};
  for (int i = 0; i < edits; ++i) {
    const auto at = content.begin() + static_cast<std::ptrdiff_t>(i * 37 % file_size);
    content.insert(at, pair, pair + 2);
  }
  content.insert(content.begin(), 'z');
  std::vector<unsigned char> out(content.size());
  for (auto _ : state) {
    std::copy(content.begin(), content.end(), out.begin());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

}  // namespace

BENCHMARK(BM_ours_read_dirty_view)->Name("ours/read_dirty_view");
BENCHMARK(BM_vector_read_dirty_view)->Name("std::vector/read_dirty_view");
