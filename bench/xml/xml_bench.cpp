// Reading a 20 MB XML document: ours (document::load) beside libxml2's xmlReadMemory in the
// same run, with the time ratio and the memory each tree takes per byte of input.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <map>
#include <string>

#include "containers/smart_pointer.h"
#include "xml/document.h"

namespace {

// Records of a catalogue: an attribute, two elements with text, an empty element.
const std::string& sample() {
  static const std::string text = [] {
    std::string s = "<?xml version=\"1.0\"?>\n<catalog>\n";
    unsigned seed = 1;
    for (int i = 0; s.size() < 20u * 1000 * 1000; ++i) {
      seed = seed * 1103515245u + 12345u;
      s += "<item id=\"" + std::to_string(i) + "\"><name>Item " + std::to_string(i) + "</name><price>" +
           std::to_string(seed % 999 + 1) + "." + std::to_string(seed / 7 % 90 + 10) + "</price><tag/></item>\n";
    }
    s += "</catalog>\n";
    return s;
  }();
  return text;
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

void ours(benchmark::State& state) {
  const string text(sample().data(), static_cast<strsize>(sample().size()));
  double memory = 0;
  for (auto _ : state) {
    const long before = resident_bytes();
    smart_pointer<xml::document> d(adopt_new(new xml::document()));
    benchmark::DoNotOptimize(d->load(text));
    // The first tree is built in fresh memory; later ones reuse what the first freed.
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

// Keeps each run's time per iteration so main can print the ratio.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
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
  xmlCleanupParser();
  benchmark::Shutdown();
  return 0;
}
