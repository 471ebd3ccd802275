// The regex engine beside PCRE2's interpreter, PCRE2's JIT and std::regex on text the bench
// generates: every match of a literal, a date form, "-ing" words and an alternation over 1 MB,
// "[a-z]*$" over words and over one long run (at 1x, 4x and 16x its length), replacing 80 000
// matches, the anchored pre-check and compilation of a short and a long pattern. Patterns are
// compiled before the timing. Prints ours / peer for every row at the end.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "text/regex/cregexp.h"

namespace {

// About 1 MB of sentences: common words, some "-ing" words, a few names, now and then a date.
std::string make_text(std::size_t size) {
  static const char* const words[] = {
      "the",    "of",      "and",     "to",     "a",       "in",      "that",    "it",      "was",
      "he",     "for",     "on",      "with",   "as",      "his",     "at",      "by",      "had",
      "from",   "not",     "but",     "which",  "be",      "this",    "have",    "you",     "said",
      "there",  "upon",    "one",     "all",    "my",      "could",   "we",      "little",  "very",
      "room",   "door",    "window",  "street", "letter",  "morning", "evening", "nothing", "thing",
      "coming", "looking", "waiting", "during", "sitting", "reading", "walking", "Holmes",  "Watson",
      "Baker",  "London",  "Lestrade", "inspector", "matter", "perhaps", "indeed",  "however", "case"};
  constexpr std::size_t word_count = sizeof(words) / sizeof(words[0]);
  std::string text;
  text.reserve(size + 64);
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  };
  int in_sentence = 0;
  while (text.size() < size) {
    const std::uint32_t r = next();
    if (r % 89 == 0) {
      text += "holmes@bakerstreet.uk";
    } else if (r % 97 == 0) {
      char date[16];
      std::snprintf(date, sizeof date, "%04u-%02u-%02u", 1850 + r % 60, 1 + r % 12, 1 + r % 28);
      text += date;
    } else {
      text += words[r % word_count];
    }
    if (++in_sentence > 6 + static_cast<int>(r % 9)) {
      text += r % 5 == 0 ? ".\n" : ". ";
      in_sentence = 0;
    } else {
      text += r % 11 == 0 ? ", " : " ";
    }
  }
  text += "end.";
  return text;
}

const std::string& corpus() {
  static const std::string text = make_text(1 << 20);
  return text;
}

struct row {
  const char* name;
  const char* ours;     // our dialect
  const char* peer;     // PCRE2 and ECMAScript syntax
  bool every_match;     // count every match, else one search
};

const row rows[] = {
    {"literal", "/Holmes/", "Holmes", true},
    {"date", "/\\d{4}-\\d{2}-\\d{2}/", "\\d{4}-\\d{2}-\\d{2}", true},
    {"ing_word", "/[a-z]+ing\\b/", "[a-z]+ing\\b", true},
    {"email", "/\\w+@\\w+\\.\\w+/", "\\w+@\\w+\\.\\w+", true},
    {"alternation", "/Holmes|Watson|Lestrade|Baker|London/", "Holmes|Watson|Lestrade|Baker|London", true},
    {"letters_to_end", "/[a-z]*$/", "[a-z]*$", false},
};

// Every engine compiles each pattern once, before the timing, as a careful user keeps a compiled
// expression (PCRE2's JIT code and match data included); the runs time the searches alone.
struct compiled {
  explicit compiled(const row& r) : ours(r.ours), peer(r.peer) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const auto pattern = reinterpret_cast<PCRE2_SPTR>(r.peer);
    code = pcre2_compile(pattern, PCRE2_ZERO_TERMINATED, PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    jit_code = pcre2_compile(pattern, PCRE2_ZERO_TERMINATED, PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    if (jit_code != nullptr && pcre2_jit_compile(jit_code, PCRE2_JIT_COMPLETE) != 0) {
      pcre2_code_free(jit_code);
      jit_code = nullptr;
    }
    data = pcre2_match_data_create_from_pattern(code, nullptr);
  }
  ~compiled() {
    pcre2_match_data_free(data);
    pcre2_code_free(jit_code);
    pcre2_code_free(code);
  }
  compiled(const compiled&) = delete;
  compiled& operator=(const compiled&) = delete;

  cregexp ours;
  std::regex peer;
  pcre2_code* code = nullptr;
  pcre2_code* jit_code = nullptr;
  pcre2_match_data* data = nullptr;
};

compiled& compiled_for(const row& r) {
  static std::map<const row*, std::unique_ptr<compiled>> made;
  std::unique_ptr<compiled>& c = made[&r];
  if (c == nullptr) c = std::make_unique<compiled>(r);
  return *c;
}

// Each engine answers the number of matches (every match, or 1/0 for one search).
int64_t count_ours(const row& r, const std::string& text) {
  cregexp& re = compiled_for(r).ours;
  // The subject is made once per text, as the peers get theirs ready-made.
  static std::map<const std::string*, string> subjects;
  auto made = subjects.find(&text);
  if (made == subjects.end())
    made = subjects.emplace(&text, string(text.c_str(), static_cast<strsize>(text.size()))).first;
  const string& subject = made->second;
  regexp_matches m{};
  int64_t n = 0;
  strsize p = 0;
  const auto length = static_cast<strsize>(text.size());
  while (p <= length && re.parse(subject, p, -1, &m, nullptr, 0, 1)) {
    ++n;
    if (!r.every_match) break;
    p = m.end[0] > m.start[0] ? m.end[0] : m.end[0] + 1;
  }
  return n;
}

int64_t count_pcre2(const row& r, const std::string& text) {
  const compiled& c = compiled_for(r);
  int64_t n = 0;
  PCRE2_SIZE p = 0;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  while (p <= text.size() && pcre2_match(c.code, subject, text.size(), p, 0, c.data, nullptr) >= 0) {
    ++n;
    if (!r.every_match) break;
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(c.data);
    p = v[1] > v[0] ? v[1] : v[1] + 1;
  }
  return n;
}

// The same with PCRE2's just-in-time compiled matcher and its fast entry.
int64_t count_pcre2_jit(const row& r, const std::string& text) {
  const compiled& c = compiled_for(r);
  if (c.jit_code == nullptr) return -1;
  int64_t n = 0;
  PCRE2_SIZE p = 0;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  while (p <= text.size() && pcre2_jit_match(c.jit_code, subject, text.size(), p, 0, c.data, nullptr) >= 0) {
    ++n;
    if (!r.every_match) break;
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(c.data);
    p = v[1] > v[0] ? v[1] : v[1] + 1;
  }
  return n;
}

int64_t count_std(const row& r, const std::string& text) {
  const std::regex& re = compiled_for(r).peer;
  if (!r.every_match) return std::regex_search(text, re) ? 1 : 0;
  return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}

using counter = int64_t (*)(const row&, const std::string&);

void run_row(benchmark::State& state, const row* r, counter count, const std::string* text) {
  int64_t n = 0;
  for (auto _ : state) {
    n = count(*r, *text);
    benchmark::DoNotOptimize(n);
  }
  state.counters["matches"] = static_cast<double>(n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text->size()));
}

// Replacing every match of a text of 160 KB with 80 000 matches, through the utilities.
const std::string& pairs() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 80'000; ++i) t += "ab";
    return t;
  }();
  return text;
}

int64_t replace_ours(const row&, const std::string& text) {
  string s(text.c_str(), static_cast<strsize>(text.size()));
  cregexp_util::replace(s, "/a/", 0, "xy", 0);
  return s.get_length();
}

int64_t replace_pcre2(const row&, const std::string& text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>("a"), 1, 0, &error, &offset, nullptr);
  std::string out(text.size() * 2, '\0');
  PCRE2_SIZE length = out.size();
  pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_SUBSTITUTE_GLOBAL, nullptr,
                   nullptr, reinterpret_cast<PCRE2_SPTR>("xy"), 2, reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
  pcre2_code_free(code);
  return static_cast<int64_t>(length);
}

int64_t replace_std(const row&, const std::string& text) {
  static const std::regex re("a");
  return static_cast<int64_t>(std::regex_replace(text, re, "xy").size());
}

// "[a-z]*$" over one run of letters that ends in a full stop: no match until the end.
const std::string& long_run(int scale) {
  static std::map<int, std::string> runs;
  std::string& s = runs[scale];
  if (s.empty()) s = std::string(static_cast<std::size_t>(scale) << 16, 'a') + ".";
  return s;
}

void anchored_reject(benchmark::State& state) {
  cregexp re("/keyword\\b/");
  const string line = "some text of an ordinary line of code";
  regexp_matches m{};
  for (auto _ : state) {
    for (int p = 0; p < 30; ++p) benchmark::DoNotOptimize(re.parse(line, p, -1, &m, nullptr, 0, -1));
  }
}

void compile_pattern(benchmark::State& state) {
  for (auto _ : state) {
    cregexp re("/^\\s*((\\d+)\\s*/\\s*(\\d+))((\\d|$)?!)/");
    benchmark::DoNotOptimize(re.is_ok());
  }
}

// A pattern of 20 000 optional pieces: compiling it stays linear in its length.
void compile_long_pattern(benchmark::State& state) {
  string pattern = "/";
  for (int i = 0; i < 10'000; ++i) pattern += "a*(b|c)?";
  pattern += "/";
  for (auto _ : state) {
    cregexp re(pattern);
    benchmark::DoNotOptimize(re.is_ok());
  }
}

// Keeps every run's processor time per iteration (steadier than wall time on a busy machine), so
// the ratios can be printed after the table.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the row.
    for (const Run& run : runs) {
      const std::string key = run.run_name.str();
      if (run.run_type == Run::RT_Iteration && medians.count(key) == 0) times[key] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[key] = run.GetAdjustedCPUTime();
        medians.insert(key);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string& text = corpus();
  for (const row& r : rows) {
    const int64_t ours = count_ours(r, text);
    const int64_t pcre = count_pcre2(r, text);
    if (ours != pcre) std::printf("note: %s finds %lld matches, PCRE2 %lld\n", r.name, static_cast<long long>(ours),
                                  static_cast<long long>(pcre));
    benchmark::RegisterBenchmark((std::string(r.name) + "/ours").c_str(), run_row, &r, count_ours, &text)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(r.name) + "/pcre2").c_str(), run_row, &r, count_pcre2, &text)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(r.name) + "/pcre2_jit").c_str(), run_row, &r, count_pcre2_jit, &text)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(r.name) + "/std_regex").c_str(), run_row, &r, count_std, &text)
        ->Unit(benchmark::kMillisecond);
  }
  static const row replace_row = {"replace_all", "/a/", "a", true};
  if (replace_ours(replace_row, pairs()) != replace_pcre2(replace_row, pairs()))
    std::printf("note: the replacements differ in length\n");
  benchmark::RegisterBenchmark("replace_all/ours", run_row, &replace_row, replace_ours, &pairs())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("replace_all/pcre2", run_row, &replace_row, replace_pcre2, &pairs())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("replace_all/std_regex", run_row, &replace_row, replace_std, &pairs())
      ->Unit(benchmark::kMillisecond);
  static const row long_run_row = {"letters_long_run", "/[a-z]*$/", "[a-z]*$", false};
  for (int scale : {1, 4, 16})
    benchmark::RegisterBenchmark(("letters_long_run/ours/" + std::to_string(64 * scale) + "K").c_str(), run_row,
                                 &long_run_row, count_ours, &long_run(scale))
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("anchored_reject", anchored_reject);
  benchmark::RegisterBenchmark("compile_pattern", compile_pattern);
  benchmark::RegisterBenchmark("compile_long_pattern", compile_long_pattern)->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-16s %12s %14s %12s\n", "row", "ours/pcre2", "ours/pcre2_jit", "ours/std");
  std::vector<std::string> names;
  for (const row& r : rows) names.emplace_back(r.name);
  names.emplace_back("replace_all");
  for (const std::string& name : names) {
    const auto ours = reporter.times.find(name + "/ours");
    const auto pcre = reporter.times.find(name + "/pcre2");
    const auto std_regex = reporter.times.find(name + "/std_regex");
    const auto jit = reporter.times.find(name + "/pcre2_jit");
    if (ours == reporter.times.end() || pcre == reporter.times.end()) continue;
    // A peer left out by the filter shows as 0.
    const double jit_ratio = jit != reporter.times.end() ? ours->second / jit->second : 0;
    const double std_ratio = std_regex != reporter.times.end() ? ours->second / std_regex->second : 0;
    std::printf("%-16s %11.2fx %13.2fx %11.2fx\n", name.c_str(), ours->second / pcre->second, jit_ratio, std_ratio);
  }
  benchmark::Shutdown();
  return 0;
}
