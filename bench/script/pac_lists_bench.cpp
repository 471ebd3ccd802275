// PAC files with closures and long host lists, loaded and asked through our interpreter and
// through node in the same run (node runs them with tests/script/data/pac_node.js, which times the
// run of the file and, after three warm passes, one pass of the asks). Both sides answer name
// lookups from the tests' fixed table. Each round runs both sides once; the medians of the
// processor times are compared, per load and per ask.
#include "pac_lists_bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "long_pac_files.h"
#include "script/pac_network.h"
#include "script/pac_proxy.h"
#include "script/script_interpreter.h"

namespace {

// Processor time of this whole process, in seconds. Only the difference of two calls is used, and
// time spent waiting or running node is not in it.
double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sorts its own copy, so the samples keep their order. An even count gives the upper middle value
// (1, 2, 3, 4 gives 3), and no samples give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One table shared by the two lookup functions below. pac_lists_beside_node fills it from
// hosts.txt before any file is loaded.
std::map<std::string, std::string>& name_table() {
  static std::map<std::string, std::string> table;
  return table;
}

// Looks the host up in lower case, so names in hosts.txt must be lower case to be found. A host
// missing from the table is itself read as a dotted address, and one that is not four numbers
// fails.
bool table_resolve(const string& host, net::address& out) {
  std::string key(host.c_str());
  for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const auto found = name_table().find(key);
  const std::string text = found != name_table().end() ? found->second : key;
  unsigned char bytes[4];
  if (std::sscanf(text.c_str(), "%hhu.%hhu.%hhu.%hhu", &bytes[0], &bytes[1], &bytes[2], &bytes[3]) != 4) return false;
  const unsigned char v4[16] = {2, 0, 0, 0, bytes[0], bytes[1], bytes[2], bytes[3]};
  out = net::address(v4, 16);
  return true;
}

string table_my_ip() { return string(name_table()["myip"].c_str()); }

// One PAC file through all rounds. Once failure is set, later rounds skip the file and its row
// prints the reason instead of times.
struct one_file {
  std::string name;
  std::string pac_path;
  std::string asks_path;
  std::vector<std::pair<std::string, std::string>> questions;
  // All in seconds, one sample a round; an asks sample covers a whole pass over the questions, not
  // a single ask.
  std::vector<double> ours_load, ours_asks, node_load, node_asks;
  std::string failure;
};

// One node run: answers checked against ours in the first round; the load and pass times.
void node_round(one_file& f, const std::string& dir, bool check) {
  const std::string answers = dir + "/node_answers.txt";
  const std::string times = dir + "/node_times.txt";
  // Node reads the asks on its input, writes answers to its output and times to its error stream.
  // Both files are overwritten on each run.
  const std::string command = "node " PAC_NODE_JS " " + f.pac_path + " " PAC_DATA_DIR "/pac/hosts.txt 1 < " + f.asks_path + " > " + answers + " 2> " + times;
  if (std::system(command.c_str()) != 0) {
    f.failure = "node failed";
    return;
  }
  if (check) {
    // Node's answers are those of its fourth pass, which files that count their asks show.
    std::istringstream lines(read_file(answers));
    // A separate interpreter, so the check neither warms nor changes the one that ours_round
    // times.
    script_interpreter in;
    script_pac::load_script(in, string(read_file(f.pac_path).c_str()));
    std::string line;
    // Three passes are run only to bring the script's own state level with node's: with 5 asks,
    // the first answer compared is the 16th evaluation.
    for (int pass = 0; pass < 4; ++pass) {
      for (const auto& [url, host] : f.questions) {
        const string ours = in.evaluate(string("FindProxyForURL('") + url.c_str() + "', '" + host.c_str() + "')");
        if (pass < 3) continue;
        std::getline(lines, line);
        if (line != ours.c_str()) {
          f.failure = "answers differ for " + url + ": node '" + line + "', ours '" + ours.c_str() + "'";
          return;
        }
      }
    }
  }
  std::istringstream in(read_file(times));
  std::string word;
  long long cpu_us = 0, wall_us = 0;
  // Each record is a word, processor microseconds and wall microseconds. The wall time is read
  // only to step past it; 1500 is stored as 0.0015 s.
  while (in >> word >> cpu_us >> wall_us) {
    if (word == "pass") f.node_asks.push_back(static_cast<double>(cpu_us) * 1e-6);
    if (word == "load") f.node_load.push_back(static_cast<double>(cpu_us) * 1e-6);
  }
}

// Our side as the HTTP client has it: a fresh interpreter loads the file, then every ask goes
// through find_proxy (after one warm pass, as node's are warm).
void ours_round(one_file& f, const std::string& text) {
  // The load sample includes building the interpreter as well as running the file.
  double start = cpu_seconds();
  script_interpreter in;
  script_pac::load_script(in, string(text.c_str()));
  f.ours_load.push_back(cpu_seconds() - start);
  for (int pass = 0; pass < 2; ++pass) {
    start = cpu_seconds();
    for (const auto& [url, host] : f.questions) {
      if (!script_pac::find_proxy(in, url.c_str(), host.c_str())) f.failure = "no answer for " + url;
    }
    if (pass == 1) f.ours_asks.push_back(cpu_seconds() - start);
  }
}

// Repeats the whole list in order rather than each ask in turn: asks A, B with repeat 2 give A, B,
// A, B.
std::vector<std::pair<std::string, std::string>> read_asks(const std::string& text, int repeat) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int r = 0; r < repeat; ++r) {
    std::istringstream in(text);
    std::string url, host;
    while (in >> url >> host) out.emplace_back(url, host);
  }
  return out;
}

}  // namespace

void pac_lists_beside_node(int rounds) {
  if (rounds <= 0) return;
  if (std::system("node --version > /dev/null 2>&1") != 0) {
    std::printf("node not found: the PAC list rows beside node are left out\n");
    return;
  }
  {
    std::ifstream hosts(PAC_DATA_DIR "/pac/hosts.txt");
    std::string name, address;
    while (hosts >> name) {
      if (name[0] == '#') {
        // A name starting with # marks a comment, and the rest of its line is thrown away.
        std::getline(hosts, name);
        continue;
      }
      hosts >> address;
      name_table()[name] = address;
    }
  }
  script_pac::set_resolver(table_resolve);
  script_pac::set_local_address(table_my_ip);
  // The process id keeps programs running at the same time out of each other's files.
  const std::string dir = (std::filesystem::temp_directory_path() / ("bench_pac_lists_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  std::vector<one_file> files;
  std::map<std::string, std::string> texts;
  const std::string table_asks = read_file(PAC_DATA_DIR "/pac/asks.txt");
  for (const char* name : {"closures.pac", "factory.pac"}) {
    texts[name] = read_file(std::string(PAC_DATA_DIR "/pac/") + name);
    files.push_back({name, "", "", read_asks(table_asks, 30), {}, {}, {}, {}, ""});
  }
  for (const long_pac::file& f : long_pac::files()) {
    texts[f.name] = f.text;
    // The repeat changes only the length of a pass. Times are divided by the repeated count, so
    // the per-ask figures stay comparable.
    const int repeat = f.name == "closure40k.pac" ? 4 : f.name == "loop10k.pac" ? 8 : 200;
    files.push_back({f.name, "", "", read_asks(f.asks, repeat), {}, {}, {}, {}, ""});
  }
  for (one_file& f : files) {
    f.pac_path = dir + "/" + f.name;
    f.asks_path = dir + "/" + f.name + ".asks";
    // The temporary stream closes at the end of this statement and out at the end of the loop
    // body, so both files are complete before node opens them.
    std::ofstream(f.pac_path) << texts[f.name];
    std::ofstream out(f.asks_path);
    for (const auto& [url, host] : f.questions) out << url << ' ' << host << '\n';
  }
  // Rounds are the outer loop, so a file's samples are spread over the whole run and a slow spell
  // of the machine touches few of them.
  for (int round = 0; round < rounds; ++round) {
    for (one_file& f : files) {
      if (!f.failure.empty()) continue;
      node_round(f, dir, round == 0);
      ours_round(f, texts[f.name]);
    }
  }
  std::filesystem::remove_all(dir);
  script_pac::set_resolver(nullptr);
  script_pac::set_local_address(nullptr);
  std::printf("\nPAC files with closures and long lists beside node: processor time, median of %d rounds\n", rounds);
  std::printf("%-16s %6s %10s %10s %9s %12s %12s %9s\n", "file", "asks", "load ms", "node ms", "ours/node", "ask us", "node us", "ours/node");
  for (const one_file& f : files) {
    if (!f.failure.empty()) {
      std::printf("%-16s %6zu   %s\n", f.name.c_str(), f.questions.size(), f.failure.c_str());
      continue;
    }
    const double load = median(f.ours_load), node_load = median(f.node_load);
    const double count = static_cast<double>(f.questions.size());
    // A median pass of 0.012 s over 120 asks is 0.0001 s an ask, printed as 100.0 us.
    const double ask = median(f.ours_asks) / count, node_ask = median(f.node_asks) / count;
    std::printf("%-16s %6zu %10.2f %10.2f %9.2f %12.1f %12.1f %9.2f\n", f.name.c_str(), f.questions.size(), load * 1e3, node_load * 1e3,
                node_load > 0 ? load / node_load : 0.0, ask * 1e6, node_ask * 1e6, node_ask > 0 ? ask / node_ask : 0.0);
  }
  std::fflush(stdout);
}
