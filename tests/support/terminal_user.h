// The user at a terminal: a pseudo-terminal whose far end a prompt is shown on, which the test
// reads and types at, or answers every prompt at from a thread of its own.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {

class terminal_user {
public:
  // A wait_for gives up after the rounds of 10 ms given.
  explicit terminal_user(int wait_rounds = 1000) : m_wait_rounds(wait_rounds) {
    char name[256] = {};
    ok = openpty(&master, &slave, name, nullptr, nullptr) == 0;
    path = name;
  }
  ~terminal_user() {
    if (ok) {
      ::close(master);
      ::close(slave);
    }
  }
  // Reads until the text shows (at most the rounds given, fewer once told to stop answering);
  // false when it did not.
  bool wait_for(const std::string& wanted) {
    for (int round = 0; round < m_wait_rounds && (round < 10 || !stopping); ++round) {
      const std::lock_guard<std::mutex> hold(lock);
      if (const std::size_t at = seen.find(wanted, from); at != std::string::npos) {
        from = at + wanted.size();
        return true;
      }
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return false;
  }
  void type(const std::string& typed) { (void)!::write(master, typed.data(), typed.size()); }
  // Answers every prompt that shows with the login and password, on a thread of its own, until
  // stopped.
  void answer_prompts(const std::string& login, const std::string& password) {
    stop_answering();
    answering = true;
    answerer = std::thread([this, login, password] {
      while (answering) {
        if (!wait_for("User name")) continue;
        if (!wait_for(": ")) continue;
        type(login + "\n");
        if (wait_for("Password: ")) {
          type(password + "\n");
          ++prompts;
        }
      }
    });
  }
  void stop_answering() {
    answering = false;
    stopping = true;
    if (answerer.joinable()) answerer.join();
    stopping = false;
  }
  std::string transcript() {
    const std::lock_guard<std::mutex> hold(lock);
    return seen;
  }

  bool ok = false;
  int master = -1;
  int slave = -1;
  std::string path;
  std::atomic<int> prompts{0};

private:
  const int m_wait_rounds;
  std::mutex lock;
  std::string seen;
  std::size_t from = 0;
  std::atomic<bool> answering{false};
  std::atomic<bool> stopping{false};
  std::thread answerer;
};

}  // namespace test_support
