// The fake account service of the settings tests: the Python server above, started on a port
// the system hands out and stopped with the test, and an account link that talks to it with a
// plain loopback HTTP GET.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "database/account_link.h"

namespace db_test {

// GET http://127.0.0.1:port/path; the status code (0 when no answer) and the body.
inline int http_get(int port, const std::string& path, std::string& body) {
  body.clear();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return 0;
  }
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a peer that has already closed into a failed send; without it SIGPIPE would
  // end the whole test program.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return 0;
  }
  std::string answer;
  char buffer[4096];
  // HTTP/1.0 without keep-alive lets the server mark the end of the body by closing, so reading
  // goes on until recv returns 0.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  const auto blank = answer.find("\r\n\r\n");
  if (answer.compare(0, 5, "HTTP/") != 0 || blank == std::string::npos) return 0;
  body = answer.substr(blank + 4);
  // In "HTTP/1.0 200 OK" the first space is at 8, so atoi starts at 9 and stops after 200.
  return std::atoi(answer.c_str() + answer.find(' ') + 1);
}

class fake_account_server {
public:
  fake_account_server() {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    m_pid = ::fork();
    // The child closes its copy of the write end of its own input; while that stayed open, the
    // parent's close could never reach it as end of input.
    if (m_pid == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      const char* script = TEST_DATA_DIR "/fake_account_server.py";
      ::execlp("python3", "python3", script, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    m_input = to_child[1];
    char line[32] = {};
    // Reads byte by byte up to the newline and leaves the last byte zero for atoi. If python3
    // cannot be run, the pipe ends at once, the line stays empty and the port is 0.
    for (std::size_t i = 0; i + 1 < sizeof line && ::read(from_child[0], line + i, 1) == 1 && line[i] != '\n'; ++i) {
    }
    ::close(from_child[0]);
    m_port = std::atoi(line);
  }
  ~fake_account_server() {
    if (m_input >= 0) ::close(m_input);
    if (m_pid > 0) {
      int status = 0;
      // Closing the input is the signal to end; then up to 50 polls of 20 ms give the child about
      // a second. Once the loop has reaped it, the next waitpid returns -1, not 0, so no kill
      // follows.
      for (int i = 0; i < 50 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) ::usleep(20000);
      if (::waitpid(m_pid, &status, WNOHANG) == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
      }
    }
  }
  int port() const { return m_port; }
  std::string stats() {
    std::string body;
    http_get(m_port, "/control/stats", body);
    return body;
  }
  // The number of requests whose path and query contain the text.
  int count(const std::string& text) {
    const std::string s = stats();
    // Cuts the answer before the stored values, so a text found only there is not counted as a
    // request.
    const std::string log = s.substr(0, s.find("\"store\""));
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  void set(const std::string& query) {
    std::string body;
    http_get(m_port, "/control/set?" + query, body);
  }

private:
  pid_t m_pid = -1;
  int m_input = -1;
  int m_port = 0;
};

class fake_account_link : public ::database::account_link {
public:
  explicit fake_account_link(int port) : m_port(port) {}
  bool signed_in_user(string& user, bool interactive) override {
    // Counted before the signed_in check, so a refused prompt shows up too.
    if (interactive) ++interactive_asks;
    if (!signed_in) return false;
    user = "tester";
    return true;
  }
  string api_base() override { return string(("http://127.0.0.1:" + std::to_string(m_port)).c_str()); }
  void forget_api_host() override { ++host_forgotten; }
  bool get(const string& url, const string&, string& answer, int& status) override {
    const std::string text(url.c_str());
    const std::string path = text.substr(text.find('/', std::string("http://").size()));
    std::string body;
    const int code = http_get(m_port, path, body);
    answer = string(body.data(), static_cast<strsize>(body.size()));
    // An error page and no answer both give status 4; the return value tells them apart, true for
    // the page and false for silence.
    status = code == 200 ? 1 : 4;
    return code != 0;
  }
  // Atomic because tests change and read these while the sync worker may be calling the link.
  std::atomic<bool> signed_in{true};
  std::atomic<int> interactive_asks{0};
  std::atomic<int> host_forgotten{0};

private:
  int m_port;
};

}  // namespace db_test
