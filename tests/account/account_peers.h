// Peers and fixtures of the account tests: a framework system and session in a scratch home with
// the account department configured for the service's test hosts; a department whose requests a
// test answers (for the rules that need no network); the fake account service (python3 over
// HTTPS with the test CA) that account_service.sh runs inside a private network namespace; a
// terminal at which the credential prompt is answered; and a clock that moves when told to.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/presence.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "net/http/http_system.h"
#include "net/sockets/engine_clock.h"
#include "os/windows/dir.h"
#include "account/department.h"
#include "tests/net/tls_peers.h"
#include "tests/support/scratch_home.h"
#include "tests/support/terminal_user.h"
#include "zorth/dorv.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"

namespace account_fixture {

namespace stdfs = std::filesystem;

inline std::string text(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

inline std::string read_all(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_all(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The service's test hosts; account_service.sh points them at 127.0.0.1 in its namespace.
inline constexpr const char* account_host = "account.vantorp.test";
inline constexpr const char* api_host = "api.vantorp.test";
inline constexpr const char* signin_host = "signin.vantorp.test";
inline constexpr const char* suffix = ".vantorp.test";

// Inside account_service.sh's namespace, where the service's hosts are this machine's.
inline bool in_service_namespace() {
  const char* flag = std::getenv("ZELQ_ACCOUNT_SERVICE");
  return flag != nullptr && std::string(flag) == "1";
}

inline bool keyring_session() {
  const char* flag = std::getenv("ZELQ_KEYRING_TEST");
  return flag != nullptr && std::string(flag) == "1";
}

// A department whose requests the test answers: the function gets the URL and the options and
// gives the answer's text (and may set "get_status").
class scripted_account : public vantorp::vantorp {
public:
  using answer_function = std::function<std::string(const std::string& url, property_set& options)>;
  explicit scripted_account(quelm::application* app) : object(app), quelm::department(app), vantorp::vantorp(app) {}
  string http_get(const string& url, property_set& options) override {
    {
      const std::lock_guard<std::mutex> hold(lock);
      asked.push_back(text(url));
    }
    const std::string answer = answer_with ? answer_with(text(url), options) : std::string();
    if (options.find("get_status") == nullptr) options["get_status"] = static_cast<::int64>(answer.empty() ? 5 : 1);
    return string(answer.c_str());
  }
  std::vector<std::string> asked_urls() {
    const std::lock_guard<std::mutex> hold(lock);
    return asked;
  }
  answer_function answer_with;
  std::mutex lock;
  std::vector<std::string> asked;
};

class test_app : virtual public zorth::simple_app {};

// A system with file and folder services in a scratch home, its HTTP client set to the service's
// hosts, a second-layer session and the account department (scripted or real) on it.
class account_world {
public:
  explicit account_world(bool scripted, const char* tag = "account") : home(tag, {"ZELQ_DISPLAY"}) {
    ::setenv("ZELQ_DISPLAY", "headless", 1);
    initialized = dorv::init_dorv();
    system = smart_pointer<test_app>(adopt_new(new test_app()));
    system->m_pfile_system = smart_pointer<::file::system>(adopt_new(new ::file::system(system.get())));
    system->m_pdir_system = smart_pointer<::file::dir::system>(adopt_new(new windows::dir(system.get())));
    system->m_pdir_system->initialize();
    http = system->http();
    http->m_account_host = account_host;
    http->m_api_host = api_host;
    session = smart_pointer<zorth::session>(adopt_new(new zorth::session(system.get())));
    system->m_psession = session.get();
    if (scripted) {
      script = smart_pointer<scripted_account>(adopt_new(new scripted_account(session.get())));
      account = smart_pointer<vantorp::vantorp>(script.get());
    } else {
      account = smart_pointer<vantorp::vantorp>(adopt_new(new vantorp::vantorp(session.get())));
    }
    account->m_account_server_host = account_host;
    account->m_service_domain_suffix = suffix;
    session->m_paccount = account;
  }
  ~account_world() {
    session->m_paccount.release();
    account.release();
    script.release();
    system->m_psession = nullptr;
    session.release();
    system->m_pdir_system.release();
    system->m_pfile_system.release();
    system.release();
    if (initialized) dorv::term_dorv();
  }
  stdfs::path last_good_file() { return stdfs::path(http->last_good_server_path().c_str()); }
  stdfs::path ignition_file() { return home.root() / "config" / "zelq" / "system" / "config" / "system" / "ignition_server.txt"; }

  test_support::scratch_home home;
  bool initialized = false;
  smart_pointer<test_app> system;
  ::http::system* http = nullptr;
  smart_pointer<zorth::session> session;
  smart_pointer<vantorp::vantorp> account;
  smart_pointer<scripted_account> script;
};

// A login page answer.
inline std::string login_page(const std::string& attributes, const std::string& inside = "") {
  return "<login " + attributes + ">" + inside + "</login>";
}
inline const std::string modulus32 = "0123456789ABCDEF0123456789ABCDEF";

// A clock that moves only when told to; pauses move it.
class test_clock : public sockets::engine_clock {
public:
  std::int64_t seconds() const override { return 1700000000 + m_ms.load() / 1000; }
  std::uint32_t milliseconds() const override { return static_cast<std::uint32_t>(m_ms.load()); }
  std::int64_t microseconds() const override { return m_ms.load() * 1000; }
  void pause(std::uint32_t ms) const override { m_ms += ms; }
  void advance(std::int64_t ms) { m_ms += ms; }

private:
  mutable std::atomic<std::int64_t> m_ms{5000000};
};

using net_test::clock_scope;

using test_support::terminal_user;

// The fake account service: HTTPS on 443 and HTTP on 80 of the namespace's loopback.
class fake_service {
public:
  fake_service() {
    tls_fixture::keys().make_leaf("vantorp", "/CN=account.vantorp.test",
                                  "subjectAltName=DNS:*.vantorp.test,DNS:*.example.test");
    state = tls_fixture::keys().dir + "/service";
    stdfs::create_directories(state);
    const std::string script = std::string(TEST_DATA_DIR) + "/fake_account_server.py";
    process = std::make_unique<tls_fixture::child>(
        std::vector<std::string>{"/usr/bin/python3", "-u", script, state, tls_fixture::keys().path("vantorp.pem"),
                                 tls_fixture::keys().path("vantorp.key"), "443", "80"},
        state + "/server.out");
    up = tls_fixture::wait_for_port(443) && tls_fixture::wait_for_port(80);
  }
  ~fake_service() { process.reset(); }
  // What the service answers from now on (a JSON object: "pages", "accounts", "fail", "handed").
  void control(const std::string& json) {
    write_all(state + "/control.json.new", json);
    stdfs::rename(state + "/control.json.new", state + "/control.json");
  }
  void forget_requests() { stdfs::remove(state + "/requests.jsonl"); }
  // The requests received, one JSON line each.
  std::vector<std::string> requests() {
    std::vector<std::string> lines;
    std::ifstream in(state + "/requests.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The requests whose line holds every one of the texts.
  std::vector<std::string> requests_with(std::initializer_list<std::string> texts) {
    std::vector<std::string> found;
    for (const std::string& line : requests()) {
      bool all = true;
      for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
      if (all) found.push_back(line);
    }
    return found;
  }

  std::string state;
  bool up = false;
  std::unique_ptr<tls_fixture::child> process;
};

// Runs the function on a framework thread of the application and waits for it (bounded).
inline bool on_framework_thread(quelm::application* app, const std::function<void()>& work) {
  struct call {
    const std::function<void()>* work;
    std::atomic<bool> done{false};
  } record{&work};
  smart_pointer<::thread> runner = ::begin_thread(
      app,
      [](void* parameter) -> uint32 {
        auto* c = static_cast<call*>(parameter);
        (*c->work)();
        c->done = true;
        return 0;
      },
      &record);
  if (runner.is_null()) return false;
  for (int i = 0; i < 6000 && !record.done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < 500 && !runner->has_ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return record.done;
}

}  // namespace account_fixture
