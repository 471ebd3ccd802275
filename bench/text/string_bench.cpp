// The framework string beside std::string: short texts, copy-on-write, replacement in place,
// searches, appends.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <string>

#include "../paired_report.h"
#include "text/string.h"

namespace {

// Eight bytes, which fit std::string's inline buffer in the common standard libraries, as does the
// ninth byte that the append and longer-replacement rows add; the std side of those rows therefore
// needs no heap.
const char* const short_text = "abcdefgh";

// The string is built and destroyed inside the timed loop, so a row shows the whole life of a
// short text. Handing its pointer to DoNotOptimize keeps the compiler from dropping a string that
// nothing else reads.
void ours_construct_short(benchmark::State& state) {
  for (auto _ : state) {
    string s(short_text);
    benchmark::DoNotOptimize(s.c_str());
  }
}
void std_construct_short(benchmark::State& state) {
  for (auto _ : state) {
    std::string s(short_text);
    benchmark::DoNotOptimize(s.data());
  }
}
// Runs with 1, 2 and 4 threads, each building its own strings, so contention in shared services
// such as the heap shows. UseRealTime reports wall-clock time in place of CPU time.
BENCHMARK(ours_construct_short)->Name("ours/construct_8_bytes")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(std_construct_short)->Name("std::string/construct_8_bytes")->ThreadRange(1, 4)->UseRealTime();

void ours_copy_write(benchmark::State& state) {
  const string source(short_text);
  for (auto _ : state) {
    string copy(source);
    // This write is what ends the sharing: source must still read "abcdefgh" afterwards, so the
    // copy gets its own block of 9 characters. Without it the row would measure the same thing as
    // ours_copy_short.
    copy += 'x';
    benchmark::DoNotOptimize(copy.c_str());
  }
}
void std_copy_write(benchmark::State& state) {
  const std::string source(short_text);
  for (auto _ : state) {
    std::string copy(source);
    copy += 'x';
    benchmark::DoNotOptimize(copy.data());
  }
}
// The floor of any shared copy that is then written: the copy's locked increment and the old
// block's locked decrement, with nothing else. Beside it the rest of our copy-then-write shows.
void locked_pair(benchmark::State& state) {
  // Starts at 1, as if one owner held the block; each iteration takes it to 2 and back to 1, so
  // every iteration does the same work.
  std::atomic<int32> count{1};
  for (auto _ : state) {
    // Taking a further reference needs no ordering, while giving one up needs acquire and release,
    // the usual orders for a reference count.
    count.fetch_add(1, std::memory_order_relaxed);
    // A compiler barrier between the two operations, so that they stay separate and are not merged
    // into one or removed.
    benchmark::ClobberMemory();
    count.fetch_sub(1, std::memory_order_acq_rel);
    benchmark::DoNotOptimize(count);
  }
}
// locked_pair is registered again under other names further down, so that the floor stands beside
// each group it is compared with.
BENCHMARK(locked_pair)->Name("two_locked_operations/copy_then_write_8_bytes");
BENCHMARK(ours_copy_write)->Name("ours/copy_then_write_8_bytes");
BENCHMARK(std_copy_write)->Name("std::string/copy_then_write_8_bytes");

void ours_copy(benchmark::State& state) {
  // The framework string takes the character first and then the count; std::string takes them the
  // other way round. At 4096 bytes the std copy is far beyond the inline buffer and must allocate
  // and copy all of them.
  const string source('x', 4096);
  for (auto _ : state) {
    string copy(source);
    benchmark::DoNotOptimize(copy.c_str());
  }
}
void std_copy(benchmark::State& state) {
  const std::string source(4096, 'x');
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(ours_copy)->Name("ours/copy_4096_bytes");
BENCHMARK(std_copy)->Name("std::string/copy_4096_bytes");

void ours_replace(benchmark::State& state) {
  string s(short_text);
  for (auto _ : state) {
    // The range is given as start and end, the end excluded: 2 to 4 covers "cd". The first
    // iteration makes "abXYefgh" and later ones write the same two bytes again, so the length
    // stays 8 and no iteration has to grow the text.
    s.replace_range(2, 4, "XY", 2);
    benchmark::DoNotOptimize(s.c_str());
  }
}
void std_replace(benchmark::State& state) {
  std::string s(short_text);
  for (auto _ : state) {
    // Here the second argument is a length, not an end, so 2, 2 names the same range as 2, 4
    // above.
    s.replace(2, 2, "XY", 2);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(ours_replace)->Name("ours/replace_range_in_place");
BENCHMARK(std_replace)->Name("std::string/replace_range_in_place");

// An edit of a fresh copy: the copy shares the source's block, so the edit makes the copy's
// own block (std::string edits its copy's inline buffer). A range replaced by as many bytes, and
// one replaced by a longer text.
void ours_copy_replace(benchmark::State& state) {
  const string source(short_text);
  for (auto _ : state) {
    string copy(source);
    copy.replace_range(2, 4, "XY", 2);
    benchmark::DoNotOptimize(copy.c_str());
  }
}
void std_copy_replace(benchmark::State& state) {
  const std::string source(short_text);
  for (auto _ : state) {
    std::string copy(source);
    copy.replace(2, 2, "XY", 2);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(locked_pair)->Name("two_locked_operations/copy_then_replace_range_8_bytes");
BENCHMARK(ours_copy_replace)->Name("ours/copy_then_replace_range_8_bytes");
BENCHMARK(std_copy_replace)->Name("std::string/copy_then_replace_range_8_bytes");

void ours_copy_replace_longer(benchmark::State& state) {
  const string source(short_text);
  for (auto _ : state) {
    string copy(source);
    // Three bytes replace two, giving "abXYZefgh": the tail "efgh" moves up by one and the length
    // becomes 9. No length is passed, so finding the end of "XYZ" is part of the cost on both
    // sides.
    copy.replace_range(2, 4, "XYZ");
    benchmark::DoNotOptimize(copy.c_str());
  }
}
void std_copy_replace_longer(benchmark::State& state) {
  const std::string source(short_text);
  for (auto _ : state) {
    std::string copy(source);
    copy.replace(2, 2, "XYZ");
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(ours_copy_replace_longer)->Name("ours/copy_then_replace_range_longer_8_bytes");
BENCHMARK(std_copy_replace_longer)->Name("std::string/copy_then_replace_range_longer_8_bytes");

void ours_copy_replace_kib(benchmark::State& state) {
  const string source('x', 1024);
  for (auto _ : state) {
    string copy(source);
    // Two bytes in the middle change and the length stays 1024, so nearly all the work is giving
    // the copy its own kilobyte.
    copy.replace_range(500, 502, "XY", 2);
    benchmark::DoNotOptimize(copy.c_str());
  }
}
void std_copy_replace_kib(benchmark::State& state) {
  const std::string source(1024, 'x');
  for (auto _ : state) {
    std::string copy(source);
    copy.replace(500, 2, "XY", 2);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(ours_copy_replace_kib)->Name("ours/copy_then_replace_range_1_KiB");
BENCHMARK(std_copy_replace_kib)->Name("std::string/copy_then_replace_range_1_KiB");

// The rows of short texts: the same 8 bytes each time, found, replaced, appended and copied.
void ours_find_short(benchmark::State& state) {
  const string hay(short_text);
  for (auto _ : state) {
    const char* needle = short_text;
    // Makes the compiler treat the pointer as unknown; otherwise it could work out the search of
    // one constant text in another ahead of time. The needle equals the whole text, so the match
    // is at position 0.
    benchmark::DoNotOptimize(needle);
    benchmark::DoNotOptimize(hay.find(needle));
  }
}
void std_find_short(benchmark::State& state) {
  const std::string hay(short_text);
  for (auto _ : state) {
    const char* needle = short_text;
    benchmark::DoNotOptimize(needle);
    benchmark::DoNotOptimize(hay.find(needle));
  }
}
BENCHMARK(ours_find_short)->Name("ours/find_8_byte_needle_8_bytes");
BENCHMARK(std_find_short)->Name("std::string/find_8_byte_needle_8_bytes");

void ours_replace_short(benchmark::State& state) {
  string s(short_text);
  for (auto _ : state) {
    // The second call undoes the first, so each iteration starts from "abcdefgh" and each call
    // finds exactly one occurrence. With one call alone, later iterations would find nothing to
    // replace.
    benchmark::DoNotOptimize(s.replace("cd", "CD"));
    benchmark::DoNotOptimize(s.replace("CD", "cd"));
  }
}
// The peer's every-occurrence replacement: find, replace, move on.
std::size_t replace_all(std::string& s, const char* from, const char* to) {
  // The text searched for must not be empty: an empty one matches at every position, and the loop
  // would not end.
  const std::size_t from_length = std::strlen(from), to_length = std::strlen(to);
  std::size_t n = 0;
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again. For "cd" to "CD" in "abcdefgh": found at 2, replaced, searched again
  // from 4, nothing found, and the count is 1.
  for (std::size_t at = s.find(from, 0, from_length); at != std::string::npos;
       at = s.find(from, at + to_length, from_length), ++n)
    s.replace(at, from_length, to, to_length);
  return n;
}
void std_replace_short(benchmark::State& state) {
  std::string s(short_text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(replace_all(s, "cd", "CD"));
    benchmark::DoNotOptimize(replace_all(s, "CD", "cd"));
  }
}
BENCHMARK(ours_replace_short)->Name("ours/replace_twice_8_bytes");
BENCHMARK(std_replace_short)->Name("std::string/replace_twice_8_bytes");

void ours_append_short(benchmark::State& state) {
  for (auto _ : state) {
    // Begins empty in every iteration, so the cost of getting the first storage is measured each
    // time, not just once.
    string s;
    s.append(short_text, 8);
    benchmark::DoNotOptimize(s.c_str());
  }
}
void std_append_short(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    s.append(short_text, 8);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(ours_append_short)->Name("ours/append_8_bytes_to_empty");
BENCHMARK(std_append_short)->Name("std::string/append_8_bytes_to_empty");

void ours_copy_short(benchmark::State& state) {
  const string source(short_text);
  for (auto _ : state) {
    string copy(source);
    benchmark::DoNotOptimize(copy.c_str());
  }
}
// The std side copies the 8 characters into the new object's own buffer, so it touches neither the
// heap nor a shared count.
void std_copy_short(benchmark::State& state) {
  const std::string source(short_text);
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}
// A copy that shares its block costs the same two locked operations, and little else.
BENCHMARK(locked_pair)->Name("two_locked_operations/copy_8_bytes");
BENCHMARK(ours_copy_short)->Name("ours/copy_8_bytes");
BENCHMARK(std_copy_short)->Name("std::string/copy_8_bytes");

// 1 KiB texts: a 2-byte range replaced by 2 bytes in place, and a copy written once.
void ours_replace_kib(benchmark::State& state) {
  string s('x', 1024);
  for (auto _ : state) {
    // Nothing else shares this string, so the edit needs no new block; after the first iteration
    // the same two bytes are rewritten.
    s.replace_range(500, 502, "XY", 2);
    benchmark::DoNotOptimize(s.c_str());
  }
}
void std_replace_kib(benchmark::State& state) {
  std::string s(1024, 'x');
  for (auto _ : state) {
    s.replace(500, 2, "XY", 2);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(ours_replace_kib)->Name("ours/replace_range_in_place_1_KiB");
BENCHMARK(std_replace_kib)->Name("std::string/replace_range_in_place_1_KiB");

void ours_copy_write_kib(benchmark::State& state) {
  const string source('x', 1024);
  for (auto _ : state) {
    string copy(source);
    copy += 'y';
    benchmark::DoNotOptimize(copy.c_str());
  }
}
void std_copy_write_kib(benchmark::State& state) {
  const std::string source(1024, 'x');
  for (auto _ : state) {
    std::string copy(source);
    // The copy is made for 1024 characters and then needs room for 1025, so std::string may have
    // to allocate a second time here.
    copy += 'y';
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(ours_copy_write_kib)->Name("ours/copy_then_write_1_KiB");
BENCHMARK(std_copy_write_kib)->Name("std::string/copy_then_write_1_KiB");

// 16384 times "abce" is 65536 bytes in which "abcd" fails only at its fourth character, every four
// bytes; the one match is at 65536, the very end. A search must therefore pass over the whole text
// and many near misses.
std::string haystack() {
  std::string hay;
  for (int i = 0; i < 1 << 14; ++i) hay += "abce";
  return hay + "abcd";
}
void ours_find(benchmark::State& state) {
  const string hay(haystack().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(hay.find("abcd"));
  // The match ends the text, so the full length, 65540 bytes, is what each search covers.
  state.SetBytesProcessed(state.iterations() * hay.get_length());
}
void std_find(benchmark::State& state) {
  const std::string hay = haystack();
  for (auto _ : state) benchmark::DoNotOptimize(hay.find("abcd"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(hay.size()));
}
BENCHMARK(ours_find)->Name("ours/find_4_byte_needle_64K");
BENCHMARK(std_find)->Name("std::string/find_4_byte_needle_64K");

void ours_find_char(benchmark::State& state) {
  string hay('a', 1 << 16);
  // The one 'z' lies at index 65536, after all the 'a's, so the search runs through the whole
  // text.
  hay += "z";
  for (auto _ : state) benchmark::DoNotOptimize(hay.find('z'));
}
void std_find_char(benchmark::State& state) {
  std::string hay(1 << 16, 'a');
  hay += "z";
  for (auto _ : state) benchmark::DoNotOptimize(hay.find('z'));
}
BENCHMARK(ours_find_char)->Name("ours/find_char_64K");
BENCHMARK(std_find_char)->Name("std::string/find_char_64K");

void ours_append(benchmark::State& state) {
  const auto total = static_cast<strsize>(state.range(0));
  for (auto _ : state) {
    // A new string in each iteration, with no room reserved, so the row includes every growth step
    // from empty up to the total.
    string s;
    for (strsize i = 0; i < total; ++i) s.append_char('a');
    benchmark::DoNotOptimize(s.c_str());
  }
}
void std_append(benchmark::State& state) {
  const auto total = state.range(0);
  for (auto _ : state) {
    std::string s;
    for (int64_t i = 0; i < total; ++i) s.push_back('a');
    benchmark::DoNotOptimize(s.data());
  }
}
// 64 and 65536 bytes: the second is 1024 times the first, so a time that rises by much more than
// that shows appends whose cost grows with the length.
BENCHMARK(ours_append)->Name("ours/append_bytes")->Arg(64)->Arg(1 << 16);
BENCHMARK(std_append)->Name("std::string/append_bytes")->Arg(64)->Arg(1 << 16);

}  // namespace
