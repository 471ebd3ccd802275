// Nothing lost to a crash: a child writing settings in a loop is killed with SIGKILL at random
// moments; after each kill the file passes the integrity check and holds every value whose
// save had returned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "database/db_server.h"
#include "database/settings_store.h"
#include "db_test_support.h"

namespace {

[[noreturn]] void write_forever(const std::filesystem::path& file, int writer_pipe, int round) {
  db_server server;
  server.set_database_path(file.c_str());
  if (!server.initialize()) ::_exit(2);
  server.m_remote = false;
  for (int i = 0;; ++i) {
    const std::string key = "r" + std::to_string(round) + "." + std::to_string(i);
    const bool text = i % 2 == 0;
    const bool saved = text ? server.get_str_set()->save(key.c_str(), string(("it's " + key).c_str()))
                            : server.get_long_set()->save(key.c_str(), static_cast<int64>(i));
    if (!saved) ::_exit(3);
    // Reported only once the save has returned.
    if (::write(writer_pipe, &i, sizeof i) != sizeof i) ::_exit(4);
  }
}

TEST(crash, KilledWriterLosesNoReturnedSave) {
  test_support::scratch_home home("crash");
  const auto file = home.root() / "app.sqlite";
  std::mt19937 random(20261217);
  for (int round = 0; round < 50; ++round) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(p[0]);
      write_forever(file, p[1], round);
    }
    ::close(p[1]);
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(20000, 150000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " exit " << WEXITSTATUS(status);
    int last = -1;
    for (int i; ::read(p[0], &i, sizeof i) == sizeof i;) last = i;
    ::close(p[0]);
    ASSERT_EQ(db_test::integrity(file), "ok\n") << "round " << round;
    const std::string prefix = "r" + std::to_string(round) + ".";
    const std::string counted = db_test::sqlite3_cli(
        file, "select (select count(*) from stringtable where id like '" + prefix + "%') + (select count(*) from integertable where id like '" +
                  prefix + "%');");
    // Every save that returned is there; at most the one under way when the kill came is extra.
    const int stored = std::atoi(counted.c_str());
    EXPECT_GE(stored, last + 1) << "round " << round;
    EXPECT_LE(stored, last + 2) << "round " << round;
    if (last >= 0) {
      const std::string key = prefix + std::to_string(last);
      const std::string where = last % 2 == 0 ? "stringtable" : "integertable";
      EXPECT_NE(db_test::sqlite3_cli(file, "select count(*) from " + where + " where id='" + key + "';"), "0\n") << key;
    }
  }
}

}  // namespace
