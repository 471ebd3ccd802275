// Nothing lost to a crash: a child writing settings in a loop is killed with SIGKILL at random
// moments; after each kill the file passes the integrity check and holds every value whose
// save had returned. In account mode every returned save reaches the service, byte for byte,
// once the next start has sent what the killed one had not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "database/db_server.h"
#include "database/settings_store.h"
#include "db_test_support.h"
#include "fake_account.h"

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

std::string account_value(int round, int i) {
  return std::string("\0", 1) + "r" + std::to_string(round) + "." + std::to_string(i) + "\xff'\x01";
}

[[noreturn]] void write_to_the_service(const std::filesystem::path& file, int port, int writer_pipe, int round) {
  db_test::fake_account_link link(port);
  db_server server;
  server.set_database_path(file.c_str());
  server.set_account_link(&link);
  if (!server.initialize()) ::_exit(2);
  server.m_remote = true;
  for (int i = 0;; ++i) {
    const std::string value = account_value(round, i);
    if (!server.get_str_set()->save(("round" + std::to_string(round)).c_str(), string(value.data(), static_cast<strsize>(value.size())))) {
      ::_exit(3);
    }
    if (::write(writer_pipe, &i, sizeof i) != sizeof i) ::_exit(4);
  }
}

TEST(crash, KilledAccountModeWriterLosesNoReturnedSave) {
  test_support::scratch_home home("crash_account");
  db_test::fake_account_server service;
  ASSERT_GT(service.port(), 0);
  const auto file = home.root() / "app.sqlite";
  std::mt19937 random(1217);
  std::vector<int> last_of_round;
  for (int round = 0; round < 15; ++round) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(p[0]);
      write_to_the_service(file, service.port(), p[1], round);
    }
    ::close(p[1]);
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(30000, 200000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " exit " << WEXITSTATUS(status);
    int last = -1;
    for (int i; ::read(p[0], &i, sizeof i) == sizeof i;) last = i;
    ::close(p[0]);
    ASSERT_EQ(db_test::integrity(file), "ok\n") << "round " << round;
    last_of_round.push_back(last);
  }
  // The next start sends the journal; the service then holds the last returned value of every
  // round (or the one under way at the kill, which came after it).
  db_test::fake_account_link link(service.port());
  db_server server;
  server.set_database_path(file.c_str());
  server.set_account_link(&link);
  ASSERT_TRUE(server.initialize());
  server.m_remote = true;
  bool drained = false;
  for (int i = 0; i < 1500 && !drained; ++i) {
    drained = db_test::sqlite3_cli(file, "select count(*) from sync_journal;") == "0\n";
    if (!drained) ::usleep(20000);
  }
  ASSERT_TRUE(drained) << db_test::sqlite3_cli(file, "select count(*) from sync_journal;");
  for (int round = 0; round < static_cast<int>(last_of_round.size()); ++round) {
    const int last = last_of_round[static_cast<std::size_t>(round)];
    if (last < 0) continue;
    std::string body;
    ASSERT_EQ(db_test::http_get(service.port(), "/account/str_set_load?key=round" + std::to_string(round), body), 200) << round;
    const bool returned = body == account_value(round, last);
    const bool under_way = body == account_value(round, last + 1);
    EXPECT_TRUE(returned || under_way) << "round " << round << " last " << last << " service holds " << body.size() << " bytes";
  }
}

}  // namespace
