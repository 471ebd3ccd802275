// A PAC file asked through our interpreter and through node in the same run: node runs the same
// file with the standard PAC functions of tests/script/data/pac_node.js (name lookups from a fixed
// table), warmed up and timed inside node for the asks alone. Every round runs both sides once,
// one after the other; the medians of the processor time of the asks are compared. A second file
// with 16 times the rules shows how each side grows with the length of the script.
// Run it pinned to one core, e.g. taskset -c 5 bench_script --benchmark_filter=none; node inherits
// the pinning.
#include "pac_node_bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "script/pac_proxy.h"
#include "script/script_interpreter.h"

namespace {

// isPlainHostName, seven isInNet on literal addresses (asked only for hosts that look like
// private addresses), 20 x scale host patterns, 20 x scale domains and a URL rule.
std::string pac_text(int scale) {
  std::string text = "// Generated proxy rules.\nfunction FindProxyForURL(url, host) {\n";
  text += "  if (isPlainHostName(host))\n    return \"DIRECT\";\n";
  text += "  if (shExpMatch(host, \"10.*\") || shExpMatch(host, \"172.*\") || shExpMatch(host, \"192.168.*\")) {\n";
  const char* const nets[][2] = {{"10.0.0.0", "255.0.0.0"},       {"172.16.0.0", "255.240.0.0"}, {"192.168.0.0", "255.255.0.0"},
                                 {"10.20.0.0", "255.255.0.0"},     {"172.20.0.0", "255.255.0.0"}, {"192.168.10.0", "255.255.255.0"},
                                 {"10.99.99.0", "255.255.255.0"}};
  for (const auto& net : nets) {
    text += "    if (isInNet(host, \"" + std::string(net[0]) + "\", \"" + net[1] + "\")) return \"DIRECT\";\n";
  }
  text += "  }\n";
  for (int i = 0; i < 20 * scale; ++i) {
    text += "  if (shExpMatch(host, \"*.site" + std::to_string(i) + ".example\")) return \"PROXY p" + std::to_string(i % 7) +
            ".proxy.example:8080\";\n";
  }
  for (int i = 0; i < 20 * scale; ++i) {
    text += "  if (dnsDomainIs(host, \".zone" + std::to_string(i) + ".example\")) return \"DIRECT\";\n";
  }
  text += "  if (url.substring(0, 6) == \"https:\")\n    return \"PROXY secure.proxy.example:8443\";\n";
  text += "  return \"PROXY main.proxy.example:3128; DIRECT\";\n}\n";
  return text;
}

// Plain names, sites and zones (25 of each, 20 of which a scale-1 file names), literal addresses
// inside and outside the private nets, and other hosts; the mix repeats every 250 asks.
std::vector<std::pair<std::string, std::string>> asks(int count) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < count; ++i) {
    const int n = (i / 10) % 25;
    std::string host;
    switch (i % 10) {
      case 0: host = "intranet" + std::to_string(n); break;
      case 1: case 2: host = "www" + std::to_string(i % 7) + ".site" + std::to_string(n) + ".example"; break;
      case 3: case 4: host = "mail.zone" + std::to_string(n) + ".example"; break;
      case 5: host = "10." + std::to_string(n) + ".1." + std::to_string(i % 200); break;
      case 6: host = "192.168." + std::to_string(n % 12) + ".7"; break;
      case 7: host = "172." + std::to_string(14 + n % 8) + ".3.4"; break;
      default: host = "cdn" + std::to_string(n) + ".other.example"; break;
    }
    out.emplace_back(std::string(i % 3 == 0 ? "https://" : "http://") + host + "/page/" + std::to_string(i), host);
  }
  return out;
}

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

struct one_file {
  int scale;
  int count;
  std::string pac_path;
  std::string asks_path;
  std::vector<std::pair<std::string, std::string>> questions;
  std::vector<double> ours;
  std::vector<double> node;
  bool agree = true;
};

// One node run: three untimed passes, one timed; answers its CPU seconds, or a negative value.
double node_pass(const one_file& f, const std::string& dir, bool check) {
  const std::string answers = dir + "/node_answers.txt";
  const std::string times = dir + "/node_times.txt";
  const std::string command = "node " PAC_NODE_JS " " + f.pac_path + " " + dir + "/hosts.txt 1 < " + f.asks_path + " > " + answers +
                              " 2> " + times;
  if (std::system(command.c_str()) != 0) return -1;
  if (check) {
    std::istringstream lines(read_file(answers));
    script_interpreter in;
    script_pac::load_script(in, string(read_file(f.pac_path).c_str()));
    std::string line;
    for (const auto& [url, host] : f.questions) {
      std::getline(lines, line);
      const string ours = in.evaluate(string("FindProxyForURL('") + url.c_str() + "', '" + host.c_str() + "')");
      if (line != ours.c_str()) {
        std::printf("answers differ for %s: node '%s', ours '%s'\n", url.c_str(), line.c_str(), ours.c_str());
        return -1;
      }
    }
  }
  std::istringstream in(read_file(times));
  std::string word;
  long long cpu_us = -1, wall_us = 0;
  in >> word >> cpu_us >> wall_us;
  return word == "pass" && cpu_us >= 0 ? static_cast<double>(cpu_us) * 1e-6 : -1;
}

// Our side as the HTTP client asks: the script loaded once, every ask through find_proxy.
double ours_pass(script_interpreter& in, const one_file& f) {
  std::size_t proxied = 0;
  const double start = cpu_seconds();
  for (const auto& [url, host] : f.questions) {
    const auto answer = script_pac::find_proxy(in, url.c_str(), host.c_str());
    proxied += answer && !answer->direct;
  }
  const double used = cpu_seconds() - start;
  if (proxied == 0) return -1;
  return used;
}

}  // namespace

void pac_beside_node(int rounds) {
  if (rounds <= 0) return;
  if (std::system("node --version > /dev/null 2>&1") != 0) {
    std::printf("node not found: the PAC rows beside node are left out\n");
    return;
  }
  const std::string dir = (std::filesystem::temp_directory_path() / ("bench_script_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/hosts.txt") << "myip 10.20.30.40\nlocalhost 127.0.0.1\n";
  std::vector<one_file> files = {{1, 20000, "", "", {}, {}, {}}, {16, 2000, "", "", {}, {}, {}}};
  for (one_file& f : files) {
    f.pac_path = dir + "/rules" + std::to_string(f.scale) + ".pac";
    f.asks_path = dir + "/asks" + std::to_string(f.scale) + ".txt";
    std::ofstream(f.pac_path) << pac_text(f.scale);
    f.questions = asks(f.count);
    std::ofstream out(f.asks_path);
    for (const auto& [url, host] : f.questions) out << url << ' ' << host << '\n';
  }
  std::vector<std::unique_ptr<script_interpreter>> interpreters;
  for (one_file& f : files) {
    interpreters.push_back(std::make_unique<script_interpreter>());
    script_pac::load_script(*interpreters.back(), string(read_file(f.pac_path).c_str()));
    ours_pass(*interpreters.back(), f);  // warm
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      one_file& f = files[i];
      const double node = node_pass(f, dir, round == 0);
      if (node < 0) f.agree = false;
      f.node.push_back(node);
      f.ours.push_back(ours_pass(*interpreters[i], f));
    }
  }
  std::filesystem::remove_all(dir);
  std::printf("\nPAC beside node %s: processor time of the asks, median of %d rounds\n", PAC_NODE_JS, rounds);
  std::printf("%-34s %8s %12s %12s %10s\n", "file", "asks", "ours ms", "node ms", "ours/node");
  for (const one_file& f : files) {
    const std::string text = pac_text(f.scale);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    const std::string name = std::to_string(lines) + " lines (" + std::to_string(f.scale) + "x rules)";
    if (!f.agree) {
      std::printf("%-34s %8d   node failed or answered differently\n", name.c_str(), f.count);
      continue;
    }
    const double ours = median(f.ours), node = median(f.node);
    std::printf("%-34s %8d %12.1f %12.1f %10.2f\n", name.c_str(), f.count, ours * 1e3, node * 1e3, node > 0 ? ours / node : 0.0);
  }
  if (files[0].agree && files[1].agree) {
    // Per ask: the two files are asked the same mix of hosts.
    const auto per_ask = [](const std::vector<double>& times, int count) { return median(times) / count; };
    const double ours_growth = per_ask(files[1].ours, files[1].count) / per_ask(files[0].ours, files[0].count);
    const double node_growth = per_ask(files[1].node, files[1].count) / per_ask(files[0].node, files[0].count);
    std::printf("time per ask for 16x rules: ours x%.1f, node x%.1f\n", ours_growth, node_growth);
  }
  std::fflush(stdout);
}
