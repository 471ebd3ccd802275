// Whole-file writers pressed from outside: writers killed (SIGKILL) while they write, and two
// writers of one file at once, each in a child process of its own.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// The entries beside path whose names begin with the file's name and ".tmp": whatever writers of
// it leave there.
inline std::set<std::string> temporaries_beside(const std::string& path) {
  std::set<std::string> found;
  const std::filesystem::path target(path);
  const std::string head = target.filename().string() + ".tmp";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
    if (entry.path().filename().string().rfind(head, 0) == 0) found.insert(entry.path().string());
  }
  return found;
}

// A child running write_forever (which never returns); answers its pid, or -1.
inline pid_t start_writer(const std::function<void()>& write_forever) {
  const pid_t child = fork();
  if (child == 0) {
    write_forever();
    _exit(0);
  }
  return child;
}

inline void kill_and_reap(pid_t child) {
  if (child <= 0) return;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// Starts `times` writers of path one after the other and kills each once a temporary it made
// stands beside the file (or after a bounded wait); answers how many were killed with a new
// temporary on the disk.
inline int kill_writers_mid_write(const std::string& path, int times, const std::function<void()>& write_forever) {
  int caught = 0;
  for (int round = 0; round < times; ++round) {
    const std::set<std::string> before = temporaries_beside(path);
    const pid_t child = start_writer(write_forever);
    if (child < 0) break;
    bool seen = false;
    for (int wait = 0; wait < 4000 && !seen; ++wait) {
      for (const std::string& name : temporaries_beside(path)) seen = seen || before.count(name) == 0;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill_and_reap(child);
    caught += seen ? 1 : 0;
  }
  return caught;
}

struct race_outcome {
  int torn_reads = 0;      // reads that were neither of the two contents
  int failed_writes = 0;   // writes that answered false (or writers that never ended)
  int reads = 0;
};

// Two writers of one file at once, each in a child of its own writing its contents `rounds`
// times, one `first` and the other `second`, while this process reads the file with read_back
// (nullopt: it could not be read whole) until both have ended.
inline race_outcome race_two_writers(const std::function<bool(const std::string&)>& write,
                                     const std::function<std::optional<std::string>()>& read_back,
                                     const std::string& first, const std::string& second, int rounds) {
  const auto writer = [&](const std::string& bytes) {
    return [&write, &bytes, rounds] {
      int failed = 0;
      for (int i = 0; i < rounds; ++i) failed += write(bytes) ? 0 : 1;
      _exit(std::min(failed, 100));
    };
  };
  pid_t children[2] = {start_writer(writer(first)), start_writer(writer(second))};
  race_outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while ((children[0] > 0 || children[1] > 0) && std::chrono::steady_clock::now() < deadline) {
    for (pid_t& child : children) {
      int status = 0;
      if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
        outcome.failed_writes += WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        child = 0;
      }
    }
    const std::optional<std::string> seen = read_back();
    ++outcome.reads;
    if (!seen || (*seen != first && *seen != second)) ++outcome.torn_reads;
  }
  for (pid_t child : children) {
    if (child > 0) {
      kill_and_reap(child);
      ++outcome.failed_writes;
    }
  }
  return outcome;
}

}  // namespace test_support
