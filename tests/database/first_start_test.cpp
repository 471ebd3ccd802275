// Several programs starting on a profile that has no settings file yet (the saver and its
// dialog opened together on a new account): every one of them starts, and the file they made
// together is whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "database/db_server.h"
#include "database/settings_store.h"
#include "db_test_support.h"

namespace first_start_test {

// Children wait on the gate until the parent closes its end, so their starts overlap.
[[noreturn]] void start_at_the_gate(const std::filesystem::path& file, int gate) {
  char c;
  (void)::read(gate, &c, 1);
  db_server server;
  server.set_database_path(file.c_str());
  server.m_remote = false;
  if (!server.initialize()) ::_exit(1);
  ::_exit(server.get_str_set()->save("started", string("yes")) ? 0 : 2);
}

TEST(first_start, ProgramsStartingTogetherOnANewProfileAllStart) {
  test_support::scratch_home home("firststart");
  constexpr int rounds = 25;
  constexpr int together = 4;
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto file = home.root() / ("round" + std::to_string(round)) / "app.sqlite";
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < together; ++i) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(gate[1]);
        start_at_the_gate(file, gate[0]);
      }
      children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    EXPECT_EQ(db_test::integrity(file), "ok\n") << "round " << round;
    EXPECT_EQ(db_test::sqlite3_cli(file, "PRAGMA journal_mode;"), "wal\n") << "round " << round;
  }
  EXPECT_EQ(failed, 0) << "of " << rounds * together << " starts";
}

}  // namespace first_start_test
