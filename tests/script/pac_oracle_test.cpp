// Real-style PAC files asked through our interpreter and through node, which runs the same files
// with the standard PAC functions (data/pac_node.js), and through pacparser where it reads them:
// every answer must be the same. Both sides answer name lookups and myIpAddress from one fixed
// table (data/pac/hosts.txt), so no answer depends on the machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "long_pac_files.h"
#include "platform/debug/debug.h"
#include "script/pac_network.h"
#include "script/pac_proxy.h"
#include "script/script_interpreter.h"

namespace {

const std::string pac_dir = std::string(TEST_DATA_DIR) + "/pac";
const std::string hosts_file = pac_dir + "/hosts.txt";
const std::string asks_file = pac_dir + "/asks.txt";

std::map<std::string, std::string>& name_table() {
  static std::map<std::string, std::string> table;
  return table;
}
std::string& table_my_ip() {
  static std::string ip = "127.0.0.1";
  return ip;
}

void load_table() {
  std::ifstream in(hosts_file);
  std::string name, address;
  while (in >> name) {
    if (name[0] == '#') {
      std::getline(in, name);
      continue;
    }
    in >> address;
    if (name == "myip") {
      table_my_ip() = address;
    } else {
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      name_table()[name] = address;
    }
  }
}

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

string table_local_address() { return string(table_my_ip().c_str()); }

struct table_lookups {
  table_lookups() {
    load_table();
    script_pac::set_resolver(table_resolve);
    script_pac::set_local_address(table_local_address);
  }
  ~table_lookups() {
    script_pac::set_resolver(nullptr);
    script_pac::set_local_address(nullptr);
  }
};

std::vector<std::pair<std::string, std::string>> asks(const std::string& path = asks_file) {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(path);
  std::string url, host;
  while (in >> url >> host) out.emplace_back(url, host);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> run_lines(const std::string& command) {
  std::vector<std::string> lines;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string answer(line);
      while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
      lines.push_back(answer);
    }
    ::pclose(pipe);
  }
  return lines;
}

std::vector<std::string> our_answers(const std::string& pac, const std::string& questions) {
  table_lookups lookups;
  script_interpreter in;
  // The sanitizer build is slow; what counts here is the answer (bench_script times it).
  in.cpu_limit_ms = 60000;
  std::vector<std::string> out;
  try {
    script_pac::load_script(in, string(read_file(pac).c_str()));
  } catch (const script_exception& e) {
    return {std::string("load failed: ") + e.text.c_str()};
  }
  for (const auto& [url, host] : asks(questions)) {
    try {
      out.emplace_back(in.evaluate(string("FindProxyForURL('") + url.c_str() + "', '" + host.c_str() + "')").c_str());
    } catch (const script_exception& e) {
      out.emplace_back(std::string("error: ") + e.text.c_str());
    }
  }
  return out;
}

void compare(const std::string& file, const std::vector<std::string>& expected, const char* oracle, const std::string& dir = pac_dir,
             const std::string& questions_file = asks_file) {
  const std::vector<std::string> ours = our_answers(dir + "/" + file, questions_file);
  const auto questions = asks(questions_file);
  ASSERT_EQ(expected.size(), questions.size()) << oracle << " gave no answer for " << file;
  ASSERT_EQ(ours.size(), questions.size()) << file << ": " << (ours.empty() ? "" : ours[0]);
  for (std::size_t i = 0; i < questions.size(); ++i) {
    EXPECT_EQ(ours[i], expected[i]) << file << " (" << oracle << "): " << questions[i].first;
  }
}

std::vector<std::string> node_answers(const std::string& pac, const std::string& questions = asks_file) {
  return run_lines("node " + std::string(TEST_DATA_DIR) + "/pac_node.js " + pac + " " + hosts_file + " < " + questions);
}

const char* const files[] = {"classic.pac", "guards.pac", "helpers.pac", "balance.pac", "modern.pac"};

TEST(ScriptPacOracle, NodeGivesTheSameAnswers) {
  ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node (Debian's nodejs) is needed for this test";
  for (const char* file : files) {
    compare(file, node_answers(pac_dir + "/" + file), "node");
  }
}

// pacparser's engine is older: it has no let or const, so modern.pac is node's alone.
TEST(ScriptPacOracle, PacparserGivesTheSameAnswers) {
  if (std::system("unshare -rn /usr/bin/python3 -c 'import pacparser' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-pacparser (scripts/setup installs it) or user namespaces are missing";
  }
  for (const char* file : {"classic.pac", "guards.pac", "helpers.pac", "balance.pac"}) {
    const std::vector<std::string> expected =
        run_lines("unshare -rn /usr/bin/python3 " + std::string(TEST_DATA_DIR) + "/pacparser_answers.py " + pac_dir + "/" + file + " " +
                  hosts_file + " < " + asks_file + " 2>/dev/null");
    compare(file, expected, "pacparser");
  }
}

// Matchers made by functions, as generated PAC files write them: closures over lists, tables and
// counters, immediately called functions, helpers after their use; and String and Number.
const char* const closure_files[] = {"closures.pac", "factory.pac"};

TEST(ScriptPacOracle, ClosuresAnswerAsNodeAndPacparserDo) {
  ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node (Debian's nodejs) is needed for this test";
  for (const char* file : closure_files) compare(file, node_answers(pac_dir + "/" + file), "node");
  if (std::system("unshare -rn /usr/bin/python3 -c 'import pacparser' 2>/dev/null") != 0) return;
  for (const char* file : closure_files) {
    compare(file,
            run_lines("unshare -rn /usr/bin/python3 " + std::string(TEST_DATA_DIR) + "/pacparser_answers.py " + pac_dir + "/" + file + " " +
                      hosts_file + " < " + asks_file + " 2>/dev/null"),
            "pacparser");
  }
}

// A temporary directory for generated files, removed with its files.
struct scratch_dir {
  std::string path;
  scratch_dir() {
    char name[] = "/tmp/pac_oracle_XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~scratch_dir() {
    if (!path.empty()) std::system(("rm -rf " + path).c_str());
  }
};

// Long host lists walked by index and length, in a loop and in a closure, a table of 10 000 names,
// and 20 000 var statements: each file answers as node does (where the quadratic walks ran out of
// time, or a loop past 8191 turns stopped the script).
TEST(ScriptPacOracle, LongHostListsAnswerAsNodeDoes) {
  ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node (Debian's nodejs) is needed for this test";
  scratch_dir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const long_pac::file& f : long_pac::files()) {
    const std::string questions = dir.path + "/" + f.name + ".asks";
    std::ofstream(questions) << f.asks;
    std::ofstream(dir.path + "/" + f.name) << f.text;
    compare(f.name, node_answers(dir.path + "/" + f.name, questions), "node", dir.path, questions);
  }
}

// The conversions String and Number as FindProxyForURL uses them, each row asked as its own host:
// type and text as node gives them.
TEST(ScriptPacOracle, ConversionsAnswerAsNodeDoes) {
  ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0) << "node (Debian's nodejs) is needed for this test";
  const char* const rows[] = {
      "String(5)",          "String(1.5)",         "String(true)",      "String(null)",       "String(undefined)",
      "String()",           "String([1, 2])",      "String({})",        "String(0x10)",       "String(1e21)",
      "String(-7) + 1",     "String(host)",        "Number('')",        "Number('0x10')",     "Number(' 12 ')",
      "Number('abc')",      "Number(true)",        "Number(false)",     "Number(null)",       "Number(undefined)",
      "Number()",           "Number('1e3')",       "Number('-5.5')",    "Number('0b101')",    "Number('0o17')",
      "Number([])",         "Number([7])",         "Number({})",        "Number('Infinity')", "Number('12px')",
      "Number('.5') + 1",   "Number('5.')",        "Number('-0x10')",   "Number(' \\t\\n')",  "Number('2') + Number('3')",
      "String(Number('8')) + 1", "typeof String",  "typeof Number",     "String.fromCharCode(65) + String(66)",
  };
  scratch_dir dir;
  ASSERT_FALSE(dir.path.empty());
  std::ofstream pac(dir.path + "/conversions.pac");
  std::ofstream questions(dir.path + "/asks.txt");
  pac << "function FindProxyForURL(url, host) {\n";
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    pac << "  if (host == \"r" << i << "\") { var v = " << rows[i] << "; return typeof v + \":\" + v; }\n";
    questions << "http://r" << i << "/ r" << i << "\n";
  }
  pac << "  return \"none\";\n}\n";
  pac.close();
  questions.close();
  compare("conversions.pac", node_answers(dir.path + "/conversions.pac", dir.path + "/asks.txt"), "node", dir.path, dir.path + "/asks.txt");
}

// A file that uses a construct we do not have fails as it is loaded, wherever the construct stands,
// with one debug line that names the construct and its line; HTTP then falls back.
TEST(ScriptPacOracle, AConstructWeLackFailsTheLoadWithItsLine) {
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"function FindProxyForURL(url, host) {\n  if (isPlainHostName(host)) return 'DIRECT';\n  if (/^a/.test(host)) return 'PROXY a:1';\n  return 'DIRECT';\n}",
       "A regular expression is not supported, at (line: 3, col: 6)"},
      {"function helper() {\n  try { return 1; } catch (e) { return 2; }\n}\nfunction FindProxyForURL(url, host) { return 'DIRECT'; }",
       "The statement 'try' is not supported, at (line: 2, col: 2)"},
      {"function FindProxyForURL(url, host) {\n  return 'DIRECT';\n  do { x++; } while (x < 3);\n}", "The 'do' loop is not supported, at (line: 3, col: 2)"},
      {"function FindProxyForURL(url, host) {\n  for (var k in host) {}\n  return `DIRECT`;\n}", "The loop 'for (... in ...)' is not supported, at (line: 2, col: 13)"},
      {"function FindProxyForURL(url, host) {\n  return 'DIRECT';\n}\nfunction g() { break; }", "'break' outside a loop or switch is not supported"},
  };
  for (const auto& c : cases) {
    platform::debug_recorder debug;
    script_interpreter in;
    std::string message;
    try {
      script_pac::load_script(in, c.script, "http://wpad.example/proxy.pac");
    } catch (const script_exception& e) {
      message = e.text.c_str();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    const std::string line = debug.text();
    EXPECT_EQ(line.rfind("PAC script http://wpad.example/proxy.pac not loaded: Error ", 0), 0u) << line;
    EXPECT_NE(line.find(c.message), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_FALSE(script_pac::find_proxy(in, "http://a/", "a").has_value());
  }
}

}  // namespace
