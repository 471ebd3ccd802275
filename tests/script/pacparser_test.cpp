// Our PAC files asked through the interpreter and through pacparser, a PAC evaluator of its own:
// for every address both give the same answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loopback_resolver.h"
#include "script/pac_proxy.h"
#include "script/script_interpreter.h"

namespace {

const char* const python = "/usr/bin/python3";

// Asks all addresses in one run of the Python script and returns its output lines in order, so
// answer i belongs to asks[i]. If the command cannot be started or fails early, the list is short
// or empty, and the caller has to compare sizes before using it.
std::vector<std::string> pacparser_answers(const std::string& pac, const std::vector<std::pair<std::string, std::string>>& asks) {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's queries.
  const auto queries = std::filesystem::temp_directory_path() / ("pacparser-queries-" + std::to_string(::getpid()));
  {
    // The inner block closes the stream, which writes out its buffer before the command reads the
    // file.
    std::ofstream out(queries);
    for (const auto& [url, host] : asks) out << url << ' ' << host << '\n';
  }
  // pacparser runs in a network namespace of its own without interfaces: it sees only literals and
  // the names of /etc/hosts, as our side does through the loopback-only lookup.
  const std::string command = "unshare -rn " + std::string(python) + " " + TEST_DATA_DIR + "/pacparser_answers.py " + pac + " < " +
                              queries.string() + " 2>/dev/null";
  std::vector<std::string> answers;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[1024];
    // fgets returns at most 1023 characters at a time, so a longer line would arrive as two
    // entries and show up in the caller's size check.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string answer(line);
      while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
      answers.push_back(answer);
    }
    ::pclose(pipe);
  }
  // Removed only after pclose has waited for the command, which takes the file as its input.
  std::filesystem::remove(queries);
  return answers;
}

bool pacparser_present() {
  // The probe uses the same unshare call as the real run, so it also fails where namespaces are
  // not permitted, and the test is then skipped.
  const std::string command = "unshare -rn " + std::string(python) + " -c 'import pacparser' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

TEST(ScriptPacparser, BothEvaluatorsGiveTheSameAnswers) {
  if (!pacparser_present()) GTEST_SKIP() << "python3-pacparser (scripts/setup installs it) or user namespaces are missing";
  const std::vector<std::pair<std::string, std::string>> asks = {
      {"http://intranet/", "intranet"},
      {"http://hr.intranet.example/x", "hr.intranet.example"},
      {"http://wiki/", "wiki"},
      {"ftp://files.example.com/a", "files.example.com"},
      {"http://10.2.3.4/", "10.2.3.4"},
      {"http://192.168.7.1:8080/", "192.168.7.1"},
      {"http://172.16.0.1/", "172.16.0.1"},
      {"http://a.video.example.net/v", "a.video.example.net"},
      {"http://cdn3.example.org/", "cdn3.example.org"},
      {"http://a.b.c.d.e.example/", "a.b.c.d.e.example"},
      {"https://bank.example/", "bank.example"},
      {"http://www.example.com/", "www.example.com"},
      {"http://localhost/", "localhost"},
      {"http://127.0.0.1/", "127.0.0.1"},
      {"http://nosuchname/", "nosuchname"},
      {"http://print/", "print"},
      {"http://print.example.com/", "print.example.com"},
      {"http://x.b1.example/", "x.b1.example"},
      {"http://x.b12.example/", "x.b12.example"},
      {"http://one.test/", "one.test"},
  };
  for (const char* file : {"corporate.pac", "lookups.pac"}) {
    const std::string path = std::string(TEST_DATA_DIR) + "/" + file;
    const std::vector<std::string> expected = pacparser_answers(path, asks);
    // Error output of the command is discarded, so a Python failure is visible only as a wrong
    // number of answers. Checking this first also keeps expected[i] in range.
    ASSERT_EQ(expected.size(), asks.size()) << file;
    std::ifstream in_file(path);
    std::stringstream text;
    text << in_file.rdbuf();
    loopback_resolver lookups;
    // A new interpreter for each file, so a function defined by the first cannot answer for the
    // second.
    script_interpreter in;
    script_pac::load_script(in, text.str().c_str());
    for (std::size_t i = 0; i < asks.size(); ++i) {
      const auto ours = script_pac::find_proxy(in, asks[i].first.c_str(), asks[i].second.c_str());
      ASSERT_TRUE(ours.has_value()) << file << ": " << asks[i].first;
      // Both answers pass through parse_answer, so the comparison is of the proxy chosen and not
      // of spacing or later entries in the list.
      const script_pac::proxy_answer theirs = script_pac::parse_answer(expected[i].c_str());
      EXPECT_EQ(ours->direct, theirs.direct) << file << ": " << asks[i].first << " " << expected[i];
      EXPECT_STREQ(ours->host.c_str(), theirs.host.c_str()) << file << ": " << asks[i].first << " " << expected[i];
      EXPECT_EQ(ours->port, theirs.port) << file << ": " << asks[i].first << " " << expected[i];
    }
  }
}

}  // namespace
