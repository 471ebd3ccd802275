// Arrays and the hashed map beside std::vector, std::unordered_map and absl::flat_hash_map.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "../paired_report.h"
#include "containers/array.h"
#include "containers/map.h"
#include "text/string.h"

namespace {

// The array is declared inside the timed loop, so construction, every add from empty and
// destruction all count. The vector version has the same shape, which keeps the two rows
// comparable.
void ours_add_ints(benchmark::State& state) {
  for (auto _ : state) {
    raw_array<int> a;
    for (int i = 0; i < state.range(0); ++i) a.add(i);
    // Handing the data pointer to DoNotOptimize keeps the optimizer from dropping an array whose
    // elements nothing else reads.
    benchmark::DoNotOptimize(a.get_data());
  }
}
void vector_add_ints(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int> a;
    for (int i = 0; i < state.range(0); ++i) a.push_back(i);
    benchmark::DoNotOptimize(a.data());
  }
}
// The text after the slash is the same for both sides and the text before it names the side. A new
// size has to be added to both registrations, or one row is left without its partner.
BENCHMARK(ours_add_ints)->Name("ours/array_add_ints")->Arg(1000)->Arg(1000000);
BENCHMARK(vector_add_ints)->Name("std::vector/array_add_ints")->Arg(1000)->Arg(1000000);

void ours_add_strings(benchmark::State& state) {
  // Built once outside the loop, so the timed part adds an existing string and never converts the
  // literal.
  const string text("element");
  for (auto _ : state) {
    array<string> a;
    for (int i = 0; i < state.range(0); ++i) a.add(text);
    benchmark::DoNotOptimize(a.get_data());
  }
}
BENCHMARK(ours_add_strings)->Name("ours/array_add_shared_strings")->Arg(100000);

// The fixed seed gives the same sequence on every call, so each map under test gets identical keys
// in identical order. Duplicates are possible: 100000 draws from 2^32 values hold about one equal
// pair on average, so a finished map can count slightly fewer entries than n.
std::vector<int> random_keys(std::size_t n) {
  std::mt19937 random(11);
  std::vector<int> keys(n);
  // The generator yields unsigned 32-bit values; the cast turns those above the int range into
  // negative keys, so about half the keys are negative.
  for (int& k : keys) k = static_cast<int>(random());
  return keys;
}

// Insertion of random ints into a map with its default table.
void ours_insert_random(benchmark::State& state) {
  const auto keys = random_keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    map<int, int, int, int> m;
    // A repeated key writes the value it already has, so duplicates do not disturb the result.
    for (int k : keys) m[k] = k;
    benchmark::DoNotOptimize(m.get_count());
  }
}
// MAP needs operator[] and size(). The map is again local to the iteration, so its growth and
// destruction are timed as in the function above.
template <class MAP>
void peer_insert_random(benchmark::State& state) {
  const auto keys = random_keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    MAP m;
    for (int k : keys) m[k] = k;
    benchmark::DoNotOptimize(m.size());
  }
}
BENCHMARK(ours_insert_random)->Name("ours/map_insert_random_default")->Arg(1000)->Arg(100000);
BENCHMARK(peer_insert_random<std::unordered_map<int, int>>)
    ->Name("std::unordered_map/map_insert_random_default")->Arg(1000)->Arg(100000);
BENCHMARK(peer_insert_random<absl::flat_hash_map<int, int>>)
    ->Name("absl::flat_hash_map/map_insert_random_default")->Arg(1000)->Arg(100000);

// Lookups of every sequential key in a map whose table was sized for them.
void ours_lookup_sequential(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  map<int, int, int, int> m(1000);
  // The table is sized before the first insert, which matches the reserve call on the peer side.
  // All of the filling happens before the timed loop.
  m.init_hash_table(static_cast<unsigned int>(n));
  for (int i = 0; i < n; ++i) m[i] = i;
  for (auto _ : state) {
    // The sum needs more than 32 bits: for n = 1000000 it reaches 499999500000.
    long sum = 0;
    int v = 0;
    // The condition is evaluated before v is read, so v already holds the value found by this
    // lookup. A missing key would add 0.
    for (int i = 0; i < n; ++i) sum += m.lookup(i, v) ? v : 0;
    benchmark::DoNotOptimize(sum);
  }
}
template <class MAP>
void peer_lookup_sequential(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MAP m;
  // Reserving first keeps the inserts below from rehashing, so the lookups run on a table sized
  // for n keys.
  m.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) m[i] = i;
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < n; ++i) {
      // One find serves both the presence test and the value, so each key is hashed once, like the
      // single lookup call on the other side.
      const auto it = m.find(i);
      sum += it != m.end() ? it->second : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(ours_lookup_sequential)->Name("ours/map_lookup_sequential_sized")->Arg(100000)->Arg(1000000);
BENCHMARK(peer_lookup_sequential<std::unordered_map<int, int>>)
    ->Name("std::unordered_map/map_lookup_sequential_sized")->Arg(100000)->Arg(1000000);
BENCHMARK(peer_lookup_sequential<absl::flat_hash_map<int, int>>)
    ->Name("absl::flat_hash_map/map_lookup_sequential_sized")->Arg(100000)->Arg(1000000);

// The same keys in maps grown from their default tables.
void ours_lookup_sequential_grown(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  map<int, int, int, int> m;
  // The fill stays outside the timed loop, so growth costs nothing here; what is measured is how
  // fast lookups are in the table that growth leaves behind.
  for (int i = 0; i < n; ++i) m[i] = i;
  for (auto _ : state) {
    long sum = 0;
    int v = 0;
    for (int i = 0; i < n; ++i) sum += m.lookup(i, v) ? v : 0;
    benchmark::DoNotOptimize(sum);
  }
}
// Differs from peer_lookup_sequential by the absent reserve; keep the two loops alike so that the
// rows show the effect of sizing alone.
template <class MAP>
void peer_lookup_sequential_grown(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MAP m;
  for (int i = 0; i < n; ++i) m[i] = i;
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < n; ++i) {
      const auto it = m.find(i);
      sum += it != m.end() ? it->second : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(ours_lookup_sequential_grown)->Name("ours/map_lookup_sequential_default")->Arg(1000000);
BENCHMARK(peer_lookup_sequential_grown<absl::flat_hash_map<int, int>>)
    ->Name("absl::flat_hash_map/map_lookup_sequential_default")->Arg(1000000);

// Sequential keys looked up in a shuffled order: every lookup lands on a node far from the last.
std::vector<int> shuffled_sequence(int n) {
  // Holds each of 0 to n - 1 exactly once, so a pass over the shuffled keys does the same lookups
  // as a sequential pass and gives the same sum.
  std::vector<int> keys(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) keys[static_cast<std::size_t>(i)] = i;
  // A fixed seed makes both sides walk the same permutation.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}
void ours_lookup_shuffled(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto keys = shuffled_sequence(n);
  map<int, int, int, int> m;
  // Keys go in by ascending order while the timed loop reads them in shuffled order, so insertion
  // order gives the lookups no locality.
  for (int i = 0; i < n; ++i) m[i] = i;
  for (auto _ : state) {
    long sum = 0;
    int v = 0;
    for (int k : keys) sum += m.lookup(k, v) ? v : 0;
    benchmark::DoNotOptimize(sum);
  }
}
template <class MAP>
void peer_lookup_shuffled(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto keys = shuffled_sequence(n);
  MAP m;
  for (int i = 0; i < n; ++i) m[i] = i;
  for (auto _ : state) {
    long sum = 0;
    // The iterator is dereferenced without an end test. This relies on keys being a permutation of
    // the 0 to n - 1 inserted above; any other key list would need the test.
    for (int k : keys) sum += m.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(ours_lookup_shuffled)->Name("ours/map_lookup_sequential_keys_shuffled")->Arg(1000000);
BENCHMARK(peer_lookup_shuffled<absl::flat_hash_map<int, int>>)
    ->Name("absl::flat_hash_map/map_lookup_sequential_keys_shuffled")->Arg(1000000);

// Lookups of random ints in a map grown from its default table.
void ours_lookup_random(benchmark::State& state) {
  const auto keys = random_keys(static_cast<std::size_t>(state.range(0)));
  map<int, int, int, int> m;
  // The map is filled from the same list that the timed loop looks up, so every lookup is a hit.
  for (int k : keys) m[k] = k;
  for (auto _ : state) {
    // Values span the whole int range and may cancel out. A million of them stay within about
    // 2.1e15 in magnitude, which fits a 64-bit long.
    long sum = 0;
    int v = 0;
    for (int k : keys) sum += m.lookup(k, v) ? v : 0;
    benchmark::DoNotOptimize(sum);
  }
}
template <class MAP>
void peer_lookup_random(benchmark::State& state) {
  const auto keys = random_keys(static_cast<std::size_t>(state.range(0)));
  MAP m;
  for (int k : keys) m[k] = k;
  for (auto _ : state) {
    long sum = 0;
    // Valid without an end test because each key in the list was inserted before timing began.
    for (int k : keys) sum += m.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(ours_lookup_random)->Name("ours/map_lookup_random_default")->Arg(100000)->Arg(1000000);
BENCHMARK(peer_lookup_random<std::unordered_map<int, int>>)
    ->Name("std::unordered_map/map_lookup_random_default")->Arg(100000)->Arg(1000000);
BENCHMARK(peer_lookup_random<absl::flat_hash_map<int, int>>)
    ->Name("absl::flat_hash_map/map_lookup_random_default")->Arg(100000)->Arg(1000000);

// Text keys, as in property sets read from JSON objects.
std::vector<std::string> text_keys(std::size_t n) {
  std::vector<std::string> keys(n);
  // The multiplier spreads the numbers and keeps the keys distinct: i = 2 gives "key_15838", and
  // the last of 100000 keys is "key_791892081".
  for (std::size_t i = 0; i < n; ++i) keys[i] = "key_" + std::to_string(i * 7919);
  return keys;
}
void ours_insert_text(benchmark::State& state) {
  const auto texts = text_keys(static_cast<std::size_t>(state.range(0)));
  std::vector<string> keys;
  // Conversion to the library's string type happens before timing, so the loop below measures
  // hashing, comparing and storing keys that already exist.
  for (const std::string& t : texts) keys.emplace_back(t.c_str());
  for (auto _ : state) {
    map<string, const string&, int, int> m;
    for (const string& k : keys) m[k] = 1;
    benchmark::DoNotOptimize(m.get_count());
  }
}
template <class MAP>
void peer_insert_text(benchmark::State& state) {
  const auto keys = text_keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    MAP m;
    // Keys are read by reference from the vector; a new entry copies the text into the map, and
    // that copy is part of the timed insertion.
    for (const std::string& k : keys) m[k] = 1;
    benchmark::DoNotOptimize(m.size());
  }
}
BENCHMARK(ours_insert_text)->Name("ours/map_insert_text_default")->Arg(100000);
BENCHMARK(peer_insert_text<std::unordered_map<std::string, int>>)->Name("std::unordered_map/map_insert_text_default")->Arg(100000);
BENCHMARK(peer_insert_text<absl::flat_hash_map<std::string, int>>)->Name("absl::flat_hash_map/map_insert_text_default")->Arg(100000);

}  // namespace
