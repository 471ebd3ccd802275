// The test set-up leaves the servers it installs (nginx, apache2, squid, ...) off: none starts at
// boot and none runs on its own; the tests start their own instances on loopback ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

std::vector<std::string> test_servers() {
  std::vector<std::string> units;
  std::istringstream lines(run("bash " SETUP_SCRIPT " --servers"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) units.push_back(line);
  }
  return units;
}

bool have(const char* command) { return run(std::string("command -v ") + command).size() > 0; }

// The ports of sockets in LISTEN state on this machine, IPv4 and IPv6.
std::set<int> listening_ports() {
  std::set<int> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A") ports.insert(std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16));
    }
  }
  return ports;
}

}  // namespace

TEST(TestSetUp, NamesTheServersItInstalls) {
  const std::vector<std::string> units = test_servers();
  EXPECT_GE(units.size(), 8u);
  for (const char* unit : {"nginx", "apache2", "squid", "tinyproxy", "vsftpd", "dovecot", "miniupnpd", "danted"}) {
    EXPECT_NE(std::find(units.begin(), units.end(), unit), units.end()) << unit;
  }
}

TEST(TestSetUp, TheSaversSetUpInstallsNoServer) {
  std::istringstream lines(run("bash " SETUP_SCRIPT " --packages saver"));
  std::vector<std::string> packages;
  for (std::string line; std::getline(lines, line);) packages.push_back(line);
  EXPECT_GT(packages.size(), 20u);
  for (const char* server : {"nginx-light", "apache2", "squid", "tinyproxy", "vsftpd", "dovecot-pop3d", "miniupnpd",
                             "dante-server", "stunnel4", "python3-pyftpdlib", "python3-aiosmtpd", "sip-tester"}) {
    EXPECT_EQ(std::find(packages.begin(), packages.end(), server), packages.end()) << server;
  }
}

TEST(TestSetUp, NoServerOfTheTestSetUpStartsAtBoot) {
  for (const std::string& unit : test_servers()) {
    if (have("systemctl")) {
      const std::string state = run("systemctl is-enabled " + unit + " 2>/dev/null");
      EXPECT_EQ(state.rfind("enabled", 0), std::string::npos) << unit << ": " << state;
    }
    for (const char* level : {"2", "3", "4", "5"}) {
      const std::filesystem::path folder = std::string("/etc/rc") + level + ".d";
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.size() == unit.size() + 3 && name[0] == 'S' && name.substr(3) == unit) << entry.path();
      }
    }
  }
}

TEST(TestSetUp, NoServerOfTheTestSetUpRunsOnItsOwn) {
  if (std::filesystem::exists("/run/systemd/system")) {
    for (const std::string& unit : test_servers()) {
      const std::string state = run("systemctl is-active " + unit + " 2>/dev/null");
      EXPECT_NE(state, "active\n") << unit;
    }
  }
  // Without systemd nothing starts a service but a maintainer script, which the set-up refuses
  // during its install: none of the servers listens where it would by default (FTP, HTTP, POP3,
  // IMAP, HTTPS, SOCKS, squid, tinyproxy).
  const std::set<int> ports = listening_ports();
  for (int port : {21, 80, 110, 143, 443, 993, 995, 1080, 3128, 8888}) {
    EXPECT_EQ(ports.count(port), 0u) << "something listens on port " << port;
  }
}
