// Reading a 20 MB XML document: ours (document::load) beside libxml2's xmlReadMemory in the
// same run, with the time ratio and the memory each tree takes per byte of input; then the
// memory of one tree of a 50 MB document of 2.6 million elements, by both.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <map>
#include <string>

#include "containers/smart_pointer.h"
#include "xml/document.h"

namespace {

// Records of a catalogue: an attribute, two elements with text, an empty element.
std::string catalogue(std::size_t bytes) {
  std::string s = "<?xml version=\"1.0\"?>\n<catalog>\n";
  unsigned seed = 1;
  for (int i = 0; s.size() < bytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    s += "<item id=\"" + std::to_string(i) + "\"><name>Item " + std::to_string(i) + "</name><price>" +
         std::to_string(seed % 999 + 1) + "." + std::to_string(seed / 7 % 90 + 10) + "</price><tag/></item>\n";
  }
  s += "</catalog>\n";
  return s;
}

const std::string& sample() {
  static const std::string text = catalogue(20u * 1000 * 1000);
  return text;
}

// 50 MB: 650 thousand records of four elements under the catalogue element.
const std::string& large_sample() {
  static const std::string text = catalogue(50u * 1000 * 1000);
  return text;
}

double element_count(const std::string& text) {
  double count = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '<' && text[i + 1] != '/' && text[i + 1] != '?') ++count;
  return count;
}

long resident_bytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

void ours_large(benchmark::State& state);
void libxml2_large(benchmark::State& state);
BENCHMARK(ours_large)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(libxml2_large)->Unit(benchmark::kMillisecond)->Iterations(1);

void ours(benchmark::State& state) {
  const string text(sample().data(), static_cast<strsize>(sample().size()));
  double memory = 0;
  for (auto _ : state) {
    const long before = resident_bytes();
    smart_pointer<xml::document> d(adopt_new(new xml::document()));
    benchmark::DoNotOptimize(d->load(text));
    // The first tree of this run; it reuses what the large trees gave back unless this
    // benchmark runs alone (--benchmark_filter='^(ours|libxml2)/').
    if (memory == 0) memory = static_cast<double>(resident_bytes() - before);
    state.PauseTiming();
    d.release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.get_length());
  state.counters["tree_per_input_byte"] = memory / static_cast<double>(text.get_length());
}
BENCHMARK(ours)->Unit(benchmark::kMillisecond)->Iterations(5);

void libxml2(benchmark::State& state) {
  const std::string& text = sample();
  double memory = 0;
  for (auto _ : state) {
    const long before = resident_bytes();
    xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), "sample.xml", nullptr, 0);
    benchmark::DoNotOptimize(d);
    if (memory == 0) memory = static_cast<double>(resident_bytes() - before);
    state.PauseTiming();
    xmlFreeDoc(d);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["tree_per_input_byte"] = memory / static_cast<double>(text.size());
}
BENCHMARK(libxml2)->Unit(benchmark::kMillisecond)->Iterations(5);

// Smaller documents, 3 MB and 12 MB: the parse alone (the tree is freed outside the timing).
const std::string& sized_sample(int megabytes) {
  static std::map<int, std::string> samples;
  std::string& s = samples[megabytes];
  if (s.empty()) s = catalogue(static_cast<std::size_t>(megabytes) * 1000 * 1000);
  return s;
}

void ours_sized(benchmark::State& state) {
  const std::string& sample = sized_sample(static_cast<int>(state.range(0)));
  const string text(sample.data(), static_cast<strsize>(sample.size()));
  for (auto _ : state) {
    smart_pointer<xml::document> d(adopt_new(new xml::document()));
    benchmark::DoNotOptimize(d->load(text));
    state.PauseTiming();
    d.release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.get_length());
}
BENCHMARK(ours_sized)->Name("parse_MB/ours")->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond);

void libxml2_sized(benchmark::State& state) {
  const std::string& text = sized_sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), "sample.xml", nullptr, 0);
    benchmark::DoNotOptimize(d);
    state.PauseTiming();
    xmlFreeDoc(d);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(libxml2_sized)->Name("parse_MB/libxml2")->Arg(3)->Arg(12)->Unit(benchmark::kMillisecond);

// One tree of the large document each, measured as the first thing the process builds (so
// registered first): the resident growth while the tree stands, per byte of input.
void ours_large(benchmark::State& state) {
  const string text(large_sample().data(), static_cast<strsize>(large_sample().size()));
  double memory = 0;
  for (auto _ : state) {
    const long before = resident_bytes();
    smart_pointer<xml::document> d(adopt_new(new xml::document()));
    benchmark::DoNotOptimize(d->load(text));
    memory = static_cast<double>(resident_bytes() - before);
    state.PauseTiming();
    d.release();
    state.ResumeTiming();
  }
  state.counters["elements"] = element_count(large_sample());
  state.counters["tree_per_input_byte"] = memory / static_cast<double>(text.get_length());
}

void libxml2_large(benchmark::State& state) {
  const std::string& text = large_sample();
  double memory = 0;
  for (auto _ : state) {
    const long before = resident_bytes();
    xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), "large.xml", nullptr, XML_PARSE_HUGE);
    benchmark::DoNotOptimize(d);
    memory = static_cast<double>(resident_bytes() - before);
    state.PauseTiming();
    xmlFreeDoc(d);
    state.ResumeTiming();
  }
  state.counters["elements"] = element_count(text);
  state.counters["tree_per_input_byte"] = memory / static_cast<double>(text.size());
}

// Keeps each run's time per iteration so main can print the ratio.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions the median stands for the row.
      const std::string key = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") {
          cpu[key] = r.GetAdjustedCPUTime();
          medians[key] = true;
        }
        continue;
      }
      if (!medians[key]) cpu[key] = r.GetAdjustedCPUTime();
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
      const auto m = r.counters.find("tree_per_input_byte");
      if (m != r.counters.end()) memory[r.benchmark_name()] = m->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> memory;
  std::map<std::string, double> cpu;  // processor time, the median when repeated
  std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto a = reporter.times.find("ours/iterations:5");
  const auto b = reporter.times.find("libxml2/iterations:5");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio ours / libxml2: %.2f\n", a->second / b->second);
  for (const char* size : {"3", "12"}) {
    const auto o = reporter.cpu.find(std::string("parse_MB/ours/") + size);
    const auto l = reporter.cpu.find(std::string("parse_MB/libxml2/") + size);
    if (o != reporter.cpu.end() && l != reporter.cpu.end() && l->second > 0)
      std::printf("%s MB: ours / libxml2 (processor time): %.2f\n", size, o->second / l->second);
  }
  const auto c = reporter.memory.find("ours_large/iterations:1");
  const auto d = reporter.memory.find("libxml2_large/iterations:1");
  if (c != reporter.memory.end() && d != reporter.memory.end())
    std::printf("50 MB, 2.6 million elements: tree bytes per input byte: ours %.2f, libxml2 %.2f\n", c->second,
                d->second);
  xmlCleanupParser();
  benchmark::Shutdown();
  return 0;
}
