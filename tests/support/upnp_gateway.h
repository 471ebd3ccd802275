// miniupnpd as the gateway of a network namespace of the test's own: a veth pair (lan0 on
// 10.<lan>.0.1/24, wan0 on 11.22.<wan>.1/24), the nftables chains the daemon fills, and the daemon
// listening on the LAN side. The test program runs itself again inside the namespace for the
// tests that talk to the gateway; the namespace and its folder go when it is stopped.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

class upnp_gateway {
public:
  struct plan {
    // The namespace's name and folder: the prefix and the test program's pid.
    std::string prefix;
    int lan = 0;
    int wan = 0;
    // The daemon's HTTP port and the last digit of its device id.
    int port = 0;
    int uuid = 0;
  };

  explicit upnp_gateway(const plan& p)
      : m_plan(p),
        m_name(p.prefix + std::to_string(getpid())),
        m_dir(std::filesystem::temp_directory_path() / m_name),
        m_permitted(std::system(("ip netns add " + m_name + " 2>/dev/null").c_str()) == 0) {}
  ~upnp_gateway() { stop(); }
  upnp_gateway(const upnp_gateway&) = delete;
  upnp_gateway& operator=(const upnp_gateway&) = delete;

  // Whether the namespace could be made here (else the test is skipped).
  bool permitted() const { return m_permitted; }

  // Links, addresses and chains, then the daemon: the setup's exit code (0 when it all stands).
  int start() {
    std::filesystem::create_directories(m_dir);
    const std::string lan = std::to_string(m_plan.lan);
    std::ofstream(m_dir / "rules.nft")
        << "table inet filter {\n"
           "  chain forward { type filter hook forward priority 0; policy drop; jump miniupnpd; }\n"
           "  chain miniupnpd { }\n"
           "  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }\n"
           "  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }\n"
           "  chain prerouting_miniupnpd { }\n"
           "  chain postrouting_miniupnpd { }\n"
           "}\n";
    std::ofstream(m_dir / "miniupnpd.conf")
        << "ext_ifname=wan0\nlistening_ip=lan0\nport=" << m_plan.port
        << "\nenable_natpmp=no\nenable_upnp=yes\nsecure_mode=no\nsystem_uptime=yes\n"
           "uuid=3ae0d2f6-0000-4000-8000-00000000000"
        << m_plan.uuid << "\nallow 1024-65535 10." << lan << ".0.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n";
    const std::string ip = "ip -n " + m_name + " ";
    const std::string setup = ip + "link add lan0 type veth peer name wan0 && " + ip + "addr add 10." + lan +
                              ".0.1/24 dev lan0 && " + ip + "addr add 11.22." + std::to_string(m_plan.wan) +
                              ".1/24 dev wan0 && " + ip + "link set lan0 up && " + ip + "link set wan0 up && " + ip +
                              "link set lo up && " + ip + "route add 224.0.0.0/4 dev lan0 && " + inside() + "nft -f " +
                              (m_dir / "rules.nft").string();
    const int made = std::system(setup.c_str());
    if (made == 0)
      std::system((inside() + "miniupnpd -f " + (m_dir / "miniupnpd.conf").string() + " -P " + pid_file() + " >" +
                   (m_dir / "daemon.log").string() + " 2>&1").c_str());
    m_started = true;
    return made;
  }

  // The daemon writes it once it is up.
  std::string pid_file() const { return (m_dir / "miniupnpd.pid").string(); }

  // This program's tests matching the filter, run inside the namespace with the marker variable
  // set; their output is what stop() answers.
  int run_self(const std::string& marker, const std::string& filter) const {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return std::system((marker + "=1 " + inside() + self + " --gtest_filter='" + filter + "' >" +
                        (m_dir / "inner.log").string() + " 2>&1")
                           .c_str());
  }

  // Ends the daemon and the namespace; the inner run's output.
  std::string stop() {
    if (!m_permitted) return m_inner_log;
    m_permitted = false;
    std::system(("kill $(cat " + pid_file() + ") 2>/dev/null; sleep 0.2; ip netns del " + m_name).c_str());
    if (m_started) {
      std::ifstream log(m_dir / "inner.log");
      m_inner_log.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
      std::filesystem::remove_all(m_dir);
    }
    return m_inner_log;
  }

private:
  std::string inside() const { return "ip netns exec " + m_name + " "; }

  plan m_plan;
  std::string m_name;
  std::filesystem::path m_dir;
  bool m_permitted = false;
  bool m_started = false;
  std::string m_inner_log;
};

}  // namespace test_support
