// Peers for the mail tests, each started by the test and stopped when its object goes: the
// aiosmtpd server of data/smtp_peer.py, dovecot's POP3 server with a private configuration, a
// passwd-file user and a Maildir the test fills, all in a scratch folder, and client programs
// (python's smtplib, swaks) run while the test's handler serves.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../net/peer.h"
#include "../net/tls_peers.h"

namespace mail_test {

inline std::string data_path(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder under /tmp, removed with everything in it when the object goes.
class scratch_folder {
public:
  explicit scratch_folder(const std::string& tag) {
    std::string pattern = "/tmp/mail_" + tag + "_XXXXXX";
    m_path = mkdtemp(pattern.data());
  }
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

inline std::string python_literal(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// A python file run as a peer with arguments: it prints its port first and serves until killed.
inline std::unique_ptr<net_test::python_peer> python_file_peer(const std::string& file,
                                                               const std::vector<std::string>& args) {
  std::string script = "import sys\nsys.argv=[" + python_literal(file);
  for (const auto& a : args) script += "," + python_literal(a);
  script += "]\nexec(compile(open(sys.argv[0]).read(),sys.argv[0],'exec'))\n";
  return std::make_unique<net_test::python_peer>(script);
}

// aiosmtpd on 127.0.0.1 writing what it receives into a scratch folder.
class smtp_peer {
public:
  explicit smtp_peer(const std::vector<std::string>& options = {}) : m_folder("smtp") {
    std::vector<std::string> args{m_folder.path()};
    args.insert(args.end(), options.begin(), options.end());
    m_process = python_file_peer(data_path("smtp_peer.py"), args);
  }
  int port() const { return m_process->port(); }
  std::string message(int n = 1) const { return read_all(m_folder.file(std::to_string(n) + ".eml")); }
  std::string envelope(int n = 1) const { return read_all(m_folder.file(std::to_string(n) + ".env")); }
  std::string commands() const { return read_all(m_folder.file("commands")); }
  bool has_message(int n = 1) const { return std::filesystem::exists(m_folder.file(std::to_string(n) + ".eml")); }

private:
  scratch_folder m_folder;
  std::unique_ptr<net_test::python_peer> m_process;
};

// dovecot serving POP3 for the user "mailbox" (password "pop secret") from a Maildir the test
// fills, over TLS on one port and in clear (STLS, no log-in before TLS) on another. It runs as
// the current user; a root test runs it as nobody, as dovecot refuses root for its log-ins.
class dovecot_peer {
public:
  static constexpr const char* user = "mailbox";
  static constexpr const char* password = "pop secret";

  // Each message is written whole (CR LF line ends) in the order given, so it gets that number.
  explicit dovecot_peer(const std::vector<std::string>& messages, const std::string& certificate = "server")
      : m_folder("dovecot") {
    namespace fs = std::filesystem;
    const std::string d = m_folder.path();
    const std::string maildir = d + "/mail/" + user + "/Maildir";
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir + "/" + sub);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::string name = std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.test:2,S";
      std::ofstream(maildir + "/cur/" + name, std::ios::binary) << messages[i];
    }
    std::ofstream(d + "/passwd") << user << ":{PLAIN}" << password << "::::::\n";
    const bool root = geteuid() == 0;
    const passwd* account = getpwuid(root ? 65534 : geteuid());
    const std::string name = account != nullptr ? account->pw_name : "nobody";
    const group* own_group = getgrgid(root ? 65534 : getegid());
    const std::string group_name = own_group != nullptr ? own_group->gr_name : "nogroup";
    // The certificate and key beside the configuration: dovecot reads them as the user it runs as.
    fs::copy_file(tls_fixture::keys().path(certificate + ".pem"), d + "/server.pem");
    fs::copy_file(tls_fixture::keys().path(certificate + ".key"), d + "/server.key");
    tls_port = tls_fixture::free_port();
    plain_port = tls_fixture::free_port();
    while (plain_port == tls_port) plain_port = tls_fixture::free_port();
    std::ofstream conf(d + "/dovecot.conf");
    conf << "base_dir = " << d << "/run\nstate_dir = " << d << "/state\nlog_path = " << d
         << "/log\ninstance_name = mail_test_" << getpid() << "\nprotocols = pop3\nlisten = 127.0.0.1\n"
         << "default_internal_user = " << name << "\ndefault_login_user = " << name << "\n"
         << "default_internal_group = " << group_name << "\n"
         << "ssl = yes\nssl_cert = <" << d << "/server.pem\nssl_key = <" << d << "/server.key\n"
         << "disable_plaintext_auth = yes\nauth_mechanisms = plain\nauth_failure_delay = 0\n"
         << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << d << "/passwd\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << (root ? "65534" : std::to_string(geteuid()))
         << " gid=" << (root ? "65534" : std::to_string(getegid())) << " home=" << d
         << "/mail/%u mail=maildir:" << d << "/mail/%u/Maildir\n}\n"
         << "first_valid_uid = 0\n"
         << "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    port = " << plain_port
         << "\n  }\n  inet_listener pop3s {\n    port = " << tls_port << "\n    ssl = yes\n  }\n}\n"
         << "service anvil {\n  chroot =\n}\n";
    conf.close();
    std::vector<std::string> argv;
    if (root) {
      // The folder becomes nobody's: dovecot reads it after it dropped root.
      for (const auto& entry : fs::recursive_directory_iterator(d)) (void)!chown(entry.path().c_str(), 65534, 65534);
      (void)!chown(d.c_str(), 65534, 65534);
      argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    argv.insert(argv.end(), {"dovecot", "-F", "-c", d + "/dovecot.conf"});
    m_process = std::make_unique<tls_fixture::child>(argv, d + "/stdout");
    started = tls_fixture::wait_for_port(tls_port) && tls_fixture::wait_for_port(plain_port);
  }

  std::string log() const { return read_all(m_folder.file("log")) + read_all(m_folder.file("stdout")); }

  int tls_port = 0;
  int plain_port = 0;
  bool started = false;

private:
  scratch_folder m_folder;
  std::unique_ptr<tls_fixture::child> m_process;
};

// A client program run while the test's handler serves: the handler turns until it ends.
template <class Handler>
bool run_client_while_serving(Handler& handler, const std::vector<std::string>& argv, const std::string& output,
                              int* code = nullptr, int max_rounds = 1500) {
  tls_fixture::child client(argv, output);
  for (int i = 0; i < max_rounds; ++i) {
    if (client.exited(code)) return true;
    handler.select(0, 20000);
  }
  return false;
}

}  // namespace mail_test
