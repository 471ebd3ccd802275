// JSON parsing and writing beside RapidJSON's DOM and Writer (and simdjson's parser when it is
// there) on records, mixed numbers and polygon coordinates; parsing beside building the same values
// from a DOM parsed beforehand; the large inputs of the JSON and property-set text readers at 1x,
// 4x and 16x their size; the framework heap after one and after a hundred parses of the same
// document; and the resident memory each tree takes per input byte (3 MB and 50 MB), each reader in
// a fresh run of this program. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if BENCH_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "object_model/memory/plex_heap.h"
#include "text/string.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

// ---- data, the same on every run ----

struct lcg {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// Records of one shape, as a feed or an export holds them.
std::string records(std::size_t bytes) {
  static const char* const words[] = {"red", "green", "blue", "amber", "violet", "teal", "ochre", "slate"};
  lcg r;
  std::string s = "[";
  for (int i = 0; s.size() < bytes; ++i) {
    if (i > 0) s += ",\n";
    const unsigned n = r.next();
    s += "{\"id\":" + std::to_string(i) + ",\"name\":\"user " + std::to_string(n % 100000) +
         "\",\"email\":\"user" + std::to_string(n % 100000) + "@example.com\",\"active\":" +
         (n & 1 ? "true" : "false") + ",\"score\":" + std::to_string(n % 1000) + "." + std::to_string(n % 97) +
         ",\"tags\":[\"" + words[n % 8] + "\",\"" + words[(n >> 3) % 8] + "\"],\"address\":{\"city\":\"" +
         words[(n >> 6) % 8] + " town\",\"zip\":\"" + std::to_string(10000 + n % 89999) + "\"},\"note\":null}";
  }
  return s + "]";
}

// Integers and reals of every size, as measurements or coordinates hold them.
std::string numbers(std::size_t bytes) {
  lcg r;
  std::string s = "[";
  char buffer[64];
  for (int i = 0; s.size() < bytes; ++i) {
    if (i > 0) s += ",";
    const unsigned n = r.next();
    switch (n % 4) {
      case 0: std::snprintf(buffer, sizeof buffer, "%u", r.next()); break;
      case 1: std::snprintf(buffer, sizeof buffer, "-%u", r.next() % 1000); break;
      case 2: std::snprintf(buffer, sizeof buffer, "%.6f", (r.next() % 2000000) / 1000.0 - 1000.0); break;
      default: std::snprintf(buffer, sizeof buffer, "%.3e", r.next() * 1.0e-5); break;
    }
    s += buffer;
  }
  return s + "]";
}

// Polygons of longitude / latitude pairs with every digit a double carries, as a map's outlines
// hold them: nearly all the text is reals.
std::string coordinates(std::size_t bytes) {
  lcg r;
  std::string s = "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":"
                  "{\"name\":\"Outline\"},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[";
  char buffer[64];
  for (int ring = 0; s.size() < bytes; ++ring) {
    if (ring > 0) s += ",";
    s += "[";
    for (int i = 0; i < 1000 && s.size() < bytes; ++i) {
      if (i > 0) s += ",";
      const double lon = -141.0 + (r.next() % 8000000) / 100000.0 + r.next() * 1e-15;
      const double lat = 41.0 + (r.next() % 4200000) / 100000.0 + r.next() * 1e-15;
      std::snprintf(buffer, sizeof buffer, "[%.15f,%.15f]", lon, lat);
      s += buffer;
    }
    s += "]";
  }
  return s + "]}}]}";
}

std::string integers(std::size_t bytes) {
  lcg r;
  std::string s = "[";
  for (int i = 0; s.size() < bytes; ++i) {
    if (i > 0) s += ",";
    s += std::to_string(r.next() % 10000000);
  }
  return s + "]";
}

std::string object_of_keys(std::size_t keys) {
  std::string s = "{";
  for (std::size_t i = 0; i < keys; ++i) {
    if (i > 0) s += ",";
    s += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return s + "}";
}

std::string url_query(std::size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    if (i > 0) s += "&";
    s += "field" + std::to_string(i) + "=value+" + std::to_string(i) + "%21";
  }
  return s;
}

// One key given again and again: the values gather in one string array.
std::string url_query_repeated(std::size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    if (i > 0) s += "&";
    s += "tag=v" + std::to_string(i);
  }
  return s;
}

// A program, free arguments, then key = value pairs after ':'.
std::string command_line(std::size_t bytes) {
  std::string s = "app.exe";
  for (int i = 0; s.size() < bytes / 2; ++i) s += " \"file " + std::to_string(i) + ".txt\"";
  s += " :";
  for (int i = 0; s.size() < bytes; ++i) s += " key" + std::to_string(i) + " = value" + std::to_string(i);
  return s;
}

const std::string& cached(const std::string& name, std::size_t size, std::string (*make)(std::size_t)) {
  static std::map<std::pair<std::string, std::size_t>, std::string> store;
  auto& text = store[{name, size}];
  if (text.empty()) text = make(size);
  return text;
}

// ---- the readers ----

void ours(const std::string& text) {
  var v;
  const char* cursor = text.c_str();
  json::parse(v, cursor, text.c_str() + text.size() - 1);
  benchmark::DoNotOptimize(v.get_type());
}

void rapid(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str(), text.size());
  if (d.HasParseError()) std::abort();
  benchmark::DoNotOptimize(d.IsArray());
}

// Writing a tree read beforehand, into a text that starts empty each time.
void ours_write(const var& tree) {
  string out;
  json::write(tree, out);
  benchmark::DoNotOptimize(out.get_length());
}

void rapid_write(const rapidjson::Document& dom) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  dom.Accept(writer);
  benchmark::DoNotOptimize(out.GetSize());
}

// The same var tree made from RapidJSON's DOM, parsed once beforehand: what building and freeing
// the values costs with no text to read, the floor under our parse.
void build_from(const rapidjson::Value& from, var& to, std::unordered_map<std::string_view, id>& keys) {
  if (from.IsObject()) {
    property_set& set = to.propset();
    for (const auto& m : from.GetObject()) {
      const std::string_view name(m.name.GetString(), m.name.GetStringLength());
      auto known = keys.find(name);
      if (known == keys.end()) known = keys.emplace(name, id(string(name.data(), static_cast<strsize>(name.size())))).first;
      build_from(m.value, set.find_or_add(known->second).get_value(), keys);
    }
  } else if (from.IsArray()) {
    var_array& a = to.vara();
    a.set_size(static_cast<int>(from.Size()));
    int i = 0;
    for (const auto& e : from.GetArray()) build_from(e, a[i++], keys);
  } else if (from.IsString()) {
    to = string(from.GetString(), static_cast<strsize>(from.GetStringLength()));
  } else if (from.IsInt64()) {
    to = static_cast<::int64>(from.GetInt64());
  } else if (from.IsNumber()) {
    to = from.GetDouble();
  } else if (from.IsBool()) {
    to = from.GetBool();
  } else {
    to.referenced().set_type(var::type_null, false);
  }
}

// One untimed run first, so that each reader meets its allocator warm, as in a running program.
void run_timed(benchmark::State& state, const std::string& text, const std::function<void()>& body,
               bool warm = true) {
  if (warm) body();
  for (auto _ : state) body();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

constexpr std::size_t document_size = 3 << 20;

// The 16x sizes are those the readers must take in a few seconds.
constexpr std::size_t large_bytes = 50u << 20;
constexpr std::size_t large_keys = 1000000;

void register_all() {
  struct document {
    const char* name;
    std::string (*make)(std::size_t);
  };
  for (const document d : {document{"records", records}, document{"numbers", numbers},
                           document{"coordinates", coordinates}}) {
    const std::string& text = cached(d.name, document_size, d.make);
    benchmark::RegisterBenchmark((std::string("parse_") + d.name + "/ours").c_str(),
                                 [&text](benchmark::State& s) { run_timed(s, text, [&] { ours(text); }); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("parse_") + d.name + "/rapidjson").c_str(),
                                 [&text](benchmark::State& s) { run_timed(s, text, [&] { rapid(text); }); })
        ->Unit(benchmark::kMillisecond);
#if BENCH_HAVE_SIMDJSON
    benchmark::RegisterBenchmark((std::string("parse_") + d.name + "/simdjson").c_str(), [&text](benchmark::State& s) {
      // Padded once and the parser reused, as simdjson's users do.
      const simdjson::padded_string padded(text);
      simdjson::dom::parser parser;
      run_timed(s, text, [&] {
        simdjson::dom::element e;
        if (parser.parse(padded).get(e) != simdjson::SUCCESS) std::abort();
        benchmark::DoNotOptimize(e.is_array());
      });
    })->Unit(benchmark::kMillisecond);
#endif
  }

  for (const document d : {document{"records", records}, document{"numbers", numbers},
                           document{"coordinates", coordinates}}) {
    const std::string& text = cached(d.name, document_size, d.make);
    benchmark::RegisterBenchmark((std::string("write_") + d.name + "/ours").c_str(), [&text](benchmark::State& s) {
      var tree;
      const char* cursor = text.c_str();
      json::parse(tree, cursor, text.c_str() + text.size() - 1);
      run_timed(s, text, [&] { ours_write(tree); });
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("write_") + d.name + "/rapidjson").c_str(), [&text](benchmark::State& s) {
      rapidjson::Document dom;
      dom.Parse(text.c_str(), text.size());
      run_timed(s, text, [&] { rapid_write(dom); });
    })->Unit(benchmark::kMillisecond);
  }

  struct large {
    const char* name;
    std::size_t full;
    std::string (*make)(std::size_t);
    void (*read)(const std::string&);
  };
  const large inputs[] = {
      {"large_json_integers", large_bytes, integers, ours},
      {"large_json_keys", large_keys, object_of_keys, ours},
      {"large_url_query", large_bytes, url_query,
       [](const std::string& t) {
         property_set set;
         set.parse_url_query(t.c_str());
         benchmark::DoNotOptimize(set.get_count());
       }},
      {"large_url_query_one_key", large_bytes, url_query_repeated,
       [](const std::string& t) {
         property_set set;
         set.parse_url_query(t.c_str());
         benchmark::DoNotOptimize(set.get_count());
       }},
      {"large_command_line", large_bytes, command_line,
       [](const std::string& t) {
         property_set set;
         var free_arguments;
         string command;
         set.parse_command_line(true, t.c_str(), free_arguments, command);
         benchmark::DoNotOptimize(set.get_count());
       }},
  };
  for (const large& l : inputs) {
    for (const int factor : {1, 4, 16}) {
      const std::size_t size = l.full / 16 * static_cast<std::size_t>(factor);
      benchmark::RegisterBenchmark((std::string(l.name) + "/" + std::to_string(factor) + "x").c_str(),
                                   [l, size](benchmark::State& s) {
                                     const std::string& text = cached(l.name, size, l.make);
                                     run_timed(s, text, [&] { l.read(text); }, false);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }

  // The records parse split in two: reading into a tree that is freed outside the timing, and
  // freeing a tree read outside it.
  {
    const std::string& text = cached("records", document_size, records);
    benchmark::RegisterBenchmark("parse_records/ours_read_only", [&text](benchmark::State& s) {
      ours(text);
      for (auto _ : s) {
        auto v = std::make_unique<var>();
        const char* cursor = text.c_str();
        json::parse(*v, cursor, text.c_str() + text.size() - 1);
        s.PauseTiming();
        v.reset();
        s.ResumeTiming();
      }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("parse_records/ours_free_only", [&text](benchmark::State& s) {
      ours(text);
      for (auto _ : s) {
        s.PauseTiming();
        auto v = std::make_unique<var>();
        const char* cursor = text.c_str();
        json::parse(*v, cursor, text.c_str() + text.size() - 1);
        s.ResumeTiming();
        v.reset();
      }
    })->Unit(benchmark::kMillisecond);
  }

  // Last, so that the heap it leaves behind does not shape the rows above.
  for (const document d : {document{"records", records}, document{"numbers", numbers}}) {
    const std::string& text = cached(d.name, document_size, d.make);
    benchmark::RegisterBenchmark((std::string("parse_") + d.name + "/ours_values_only").c_str(),
                                 [&text](benchmark::State& s) {
                                   rapidjson::Document dom;
                                   dom.Parse(text.c_str(), text.size());
                                   std::unordered_map<std::string_view, id> keys;
                                   run_timed(s, text, [&] {
                                     var v;
                                     build_from(dom, v, keys);
                                     benchmark::DoNotOptimize(v.get_type());
                                   });
                                 })
        ->Unit(benchmark::kMillisecond);
  }
}

// ---- reporting ----

class ratio_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      // Rows with a fixed iteration count carry it in their name; the summary looks them up
      // without it.
      std::string name = r.run_name.str();
      if (const auto at = name.find("/iterations:"); at != std::string::npos) name.erase(at);
      // A median replaces the single runs it summarises.
      if (!median && medians.count(name) != 0) continue;
      if (median) medians.insert(name);
      // CPU time for the rows timed against a peer: on a shared machine the wall clock also
      // counts the time others ran. The large inputs run once and keep the wall clock.
      seconds[name] = name.rfind("large_", 0) == 0 ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
    }
  }
  std::map<std::string, double> seconds;  // in each run's own unit
  std::set<std::string> medians;
};

void print_ratios(const std::map<std::string, double>& t) {
  std::printf("\nratio ours / peer (> 1: slower)\n");
  for (const char* how : {"parse", "write"}) {
    for (const char* d : {"records", "numbers", "coordinates"}) {
      const std::string base = std::string(how) + "_" + d + "/";
      const auto o = t.find(base + "ours");
      if (o == t.end()) continue;
      for (const char* peer : {"rapidjson", "simdjson", "ours_values_only"}) {
        const auto p = t.find(base + peer);
        if (p != t.end())
          std::printf("  %s %-11s ours / %-16s = %6.2fx\n", how, d, peer, o->second / p->second);
      }
    }
  }
  std::printf("\ngrowth of the large inputs (time 16x / time 1x; 16 is linear)\n");
  for (const char* l : {"large_json_integers", "large_json_keys", "large_url_query", "large_url_query_one_key",
                        "large_command_line"}) {
    const auto a = t.find(std::string(l) + "/1x");
    const auto b = t.find(std::string(l) + "/16x");
    if (a != t.end() && b != t.end())
      std::printf("  %-24s %8.1f ms -> %8.1f ms: %5.1f\n", l, a->second, b->second, b->second / a->second);
  }
  // The rate at each size: a reader that stays linear keeps it from 3 MB to 50 MB.
  std::printf("\nlarge JSON integer array, MB/s at 3 / 12 / 50 MB\n");
  for (const char* l : {"large_json_integers"}) {
    std::printf("  %-24s", l);
    for (const int factor : {1, 4, 16}) {
      const auto r = t.find(std::string(l) + "/" + std::to_string(factor) + "x");
      const double mb = static_cast<double>(large_bytes / 16 * static_cast<std::size_t>(factor)) / 1e6;
      if (r != t.end()) std::printf(" %8.1f", mb / (r->second / 1e3));
    }
    std::printf("\n");
  }
}

// The bytes the framework's own heap holds in chunks, in use or free.
std::size_t framework_heap_bytes() {
  const plex_heap_alloc_array* heap = plex_heap_array();
  if (heap == nullptr) return 0;
  std::size_t bytes = 0;
  for (int c = 0; c < heap->class_count(); ++c) {
    const plex_heap_alloc* size_class = heap->size_class(c);
    for (int h = 0; h < size_class->sub_heap_count(); ++h) {
      plex_heap_alloc_sync* sub = size_class->sub_heap(h);
      bytes += sub->chunk_count() * sub->elements_per_chunk() * sub->element_size();
    }
  }
  return bytes;
}

std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

void memory_check() {
  const std::string& text = cached("records", document_size, records);
  ours(text);
  const std::size_t heap_first = framework_heap_bytes(), rss_first = resident_kib();
  for (int i = 1; i < 100; ++i) ours(text);
  const std::size_t heap_last = framework_heap_bytes(), rss_last = resident_kib();
  std::printf("\n100 parses of the 3 MB records document\n");
  std::printf("  framework heap: %zu KiB after the first, %zu KiB after the hundredth\n", heap_first / 1024,
              heap_last / 1024);
  std::printf("  process resident: %zu KiB after the first, %zu KiB after the hundredth\n", rss_first, rss_last);
  // Where the heap is: the classes holding a tenth or more of it.
  if (const plex_heap_alloc_array* heap = plex_heap_array()) {
    for (int c = 0; c < heap->class_count(); ++c) {
      const plex_heap_alloc* size_class = heap->size_class(c);
      std::size_t bytes = 0;
      for (int h = 0; h < size_class->sub_heap_count(); ++h) {
        plex_heap_alloc_sync* sub = size_class->sub_heap(h);
        bytes += sub->chunk_count() * sub->elements_per_chunk() * sub->element_size();
      }
      if (bytes * 10 >= heap_last && bytes > 0)
        std::printf("  size class %6u: %zu KiB\n", size_class->element_size(), bytes / 1024);
    }
  }
}

// The same as a row of its own, from a heap trimmed of what earlier rows left: the framework heap
// after the first parse and after the hundredth, which must be no larger.
void heap_after_repeated_parses(benchmark::State& state) {
  const std::string& text = cached("records", document_size, records);
  std::size_t heap_first = 0, heap_last = 0;
  for (auto _ : state) {
    if (plex_heap_alloc_array* heap = plex_heap_array()) heap->trim();
    ours(text);
    heap_first = framework_heap_bytes();
    for (int i = 1; i < 100; ++i) ours(text);
    heap_last = framework_heap_bytes();
  }
  state.counters["heap_first_KiB"] = static_cast<double>(heap_first / 1024);
  state.counters["heap_hundredth_KiB"] = static_cast<double>(heap_last / 1024);
  state.counters["grew"] = heap_last > heap_first ? 1 : 0;
  std::printf("framework heap over 100 parses of the 3 MB records document: %zu KiB after the first, %zu KiB "
              "after the hundredth%s\n",
              heap_first / 1024, heap_last / 1024, heap_last > heap_first ? " (GREW)" : "");
}
BENCHMARK(heap_after_repeated_parses)->Name("heap_100_parses_records/ours")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- memory of a tree, each reader in a fresh process of its own ----

std::size_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::stoul(line.substr(n + 1));
  return 0;
}

struct tree_memory {
  double held = 0;  // resident bytes the tree adds, per input byte
  double peak = 0;  // the highest resident bytes during the read, per input byte
};

// Each reader in a fresh run of this program ("--tree-memory=<document>:<bytes>:<reader>"), so no
// heap left by other rows hides or inflates what the tree takes: the input is made, then read and
// the resident set compared before, during and after.
std::string (*document_maker(std::string_view name))(std::size_t) {
  if (name == "records") return records;
  if (name == "coordinates") return coordinates;
  return numbers;
}

int tree_memory_child(std::string_view spec) {
  const std::size_t a = spec.find(':'), b = spec.rfind(':');
  const std::string text = document_maker(spec.substr(0, a))(std::stoul(std::string(spec.substr(a + 1, b - a - 1))));
  const bool with_ours = spec.substr(b + 1) == "ours";
  const double before = static_cast<double>(status_kib("VmRSS:"));
  // Peak counting starts here.
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  tree_memory m;
  auto report = [&] {
    const double after = static_cast<double>(status_kib("VmRSS:"));
    const double peak = std::max(after, static_cast<double>(status_kib("VmHWM:")));
    m.held = (after - before) * 1024.0 / static_cast<double>(text.size());
    m.peak = (peak - before) * 1024.0 / static_cast<double>(text.size());
  };
  if (with_ours) {
    var v;
    const char* cursor = text.c_str();
    json::parse(v, cursor, text.c_str() + text.size() - 1);
    report();
  } else {
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    report();
  }
  std::printf("%f %f\n", m.held, m.peak);
  return 0;
}

tree_memory measure_in_child(const char* document, std::size_t size, bool with_ours) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --tree-memory=" + document + ":" +
                              std::to_string(size) + ":" + (with_ours ? "ours" : "rapidjson");
  tree_memory m;
  if (std::FILE* child = popen(command.c_str(), "r")) {
    if (std::fscanf(child, "%lf %lf", &m.held, &m.peak) != 2) m = {};
    pclose(child);
  }
  return m;
}

void memory_rows() {
  std::printf("tree memory per input byte (resident bytes the tree adds / input bytes; peak: the highest "
              "during the read)\n");
  struct row {
    const char* name;
    const char* document;
    std::size_t size;
  };
  for (const row r : {row{"records 3 MB", "records", document_size}, row{"coordinates 3 MB", "coordinates", document_size},
                      row{"records 50 MB", "records", large_bytes}}) {
    const tree_memory o = measure_in_child(r.document, r.size, true);
    const tree_memory p = measure_in_child(r.document, r.size, false);
    std::printf("  %-17s held: ours %5.2f rapidjson %5.2f ratio %5.2fx   peak: ours %5.2f rapidjson %5.2f ratio %5.2fx\n",
                r.name, o.held, p.held, o.held / p.held, o.peak, p.peak, o.peak / p.peak);
  }
  std::fflush(stdout);
}

bool memory_rows_wanted(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.rfind("--benchmark_filter=", 0) == 0) return a.find("memory") != std::string_view::npos;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]).rfind("--tree-memory=", 0) == 0)
    return tree_memory_child(std::string_view(argv[1]).substr(14));
  const bool memory_wanted = memory_rows_wanted(argc, argv);
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter.seconds);
  if (memory_wanted) memory_rows();
  // With the records parse, as a filter that leaves it out asks for other things.
  if (reporter.seconds.count("parse_records/ours") != 0) memory_check();
  benchmark::Shutdown();
  return 0;
}
