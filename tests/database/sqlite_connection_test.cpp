// The SQLite connection and record set against real files, checked from outside with the
// sqlite3 command line: pragmas, result texts, sequences under contention, key-value tables,
// transactions, and the record set's cursor, buffers and statement lists.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "database/db_errors.h"
#include "database/sqlite/base.h"
#include "database/sqlite/set.h"
#include "db_test_support.h"

namespace {

// Each fixture test gets its own scratch folder and a connection already open on a database file
// inside it. Record sets are built on that connection and carry the statements, while the sqlite3
// command line reads the same file from another process and so sees committed work, not what the
// connection merely holds in memory. The derived fixture further down adds a small table of three
// rows for the record set tests. Tests about opening, refusing and naming errors stand outside the
// fixture and make their own connections, because there the connect itself is under test.
class sqlite_connection : public ::testing::Test {
protected:
  void SetUp() override { open(db); }
  // The file name must be set before connect. The assertion returns from this helper alone, but a
  // fatal failure recorded during SetUp makes gtest skip the test body.
  void open(sqlite::base& connection) {
    connection.m_database_name = file.c_str();
    ASSERT_EQ(connection.connect(), 1);
  }
  // The order of these three members matters: the path is built from home, and since members are
  // destroyed in reverse, the connection goes before the scratch folder does.
  test_support::scratch_home home{"sqlite"};
  std::filesystem::path file = home.root() / "test.sqlite";
  sqlite::base db;
};

TEST_F(sqlite_connection, OpensInWalModeWithNormalSync) {
  EXPECT_TRUE(db.is_active());
  EXPECT_EQ(db.status(), 1);
  EXPECT_EQ(db_test::sqlite3_cli(file, "PRAGMA journal_mode;"), "wal\n");
  sqlite::set s(&db);
  ASSERT_TRUE(s.query("select * from pragma_synchronous"));
  EXPECT_EQ(s.field_value(0).get_string(), "1");  // NORMAL
}

TEST(sqlite_connection_open, UnopenablePathAnswersZero) {
  sqlite::base db;
  // Nothing can be created under /proc, not even by the superuser, so the connect fails whoever
  // runs the test. The calls after it show that an unopened connection answers with failure values
  // and does not throw.
  db.m_database_name = "/proc/no/such/folder/x.sqlite";
  EXPECT_EQ(db.connect(), 0);
  EXPECT_FALSE(db.is_active());
  EXPECT_EQ(db.next_id("s"), -1);
  EXPECT_FALSE(db.begin_transaction());
}

// Binary mode and a string of explicit length keep NULs and line ends, so two files compare byte
// for byte. A file that cannot be opened reads as an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A damaged file is refused, wherever the damage lies (a page deep inside included), and left
// byte for byte as it was; an empty file is a new database.
TEST(sqlite_connection_open, DamagedFilesAreRefusedAndLeftAsTheyAre) {
  test_support::scratch_home home("damaged");
  const auto good = home.root() / "good.sqlite";
  {
    // The inner block closes this connection before the journal mode is changed below; SQLite
    // cannot leave WAL mode while another connection has the file open.
    sqlite::base db;
    db.m_database_name = good.c_str();
    ASSERT_EQ(db.connect(), 1);
    ASSERT_TRUE(db.ensure_string_table("stringtable"));
    sqlite::set s(&db);
    // 400 rows of 600 hex digits each give about 240,000 bytes of text, which spreads the table
    // over many pages and leaves room for the cuts below.
    ASSERT_TRUE(s.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 400) "
                       "insert into stringtable select 'key' || i, hex(randomblob(300)) from n"));
  }
  // In rollback-journal mode the whole database is in the one file, and switching a copy to WAL
  // would write its header.
  ASSERT_EQ(db_test::sqlite3_cli(good, "PRAGMA journal_mode=delete;"), "delete\n");
  const std::string original = file_bytes(good);
  // The offsets used below reach up to 12288, so a smaller file would make substr throw or leave
  // nothing behind the damaged part.
  ASSERT_GT(original.size(), 16384u);
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // The first case overwrites bytes 8192 to 12287 and keeps the length. The second starts at byte
  // 100, just behind SQLite's file header, so the file still announces itself as a database and
  // the damage hits the first page's own header. The third ends at 10000, in the middle of a
  // 4096-byte block.
  const std::pair<const char*, std::string> damaged[] = {
      {"a page deep inside", original.substr(0, 8192) + noise + original.substr(8192 + 4096)},
      {"the header", original.substr(0, 100) + std::string(40, 'X') + original.substr(140)},
      {"cut short", original.substr(0, 10000)},
      {"random bytes", noise + noise + noise + noise},
      {"a text file", "these are not the settings you are looking for\n"},
  };
  for (const auto& [what, content] : damaged) {
    const auto path = home.root() / "damaged.sqlite";
    std::filesystem::remove(path);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before connect reads it.
    std::ofstream(path, std::ios::binary) << content;
    sqlite::base db;
    db.m_database_name = path.c_str();
    // A refusal may come as a return value or as an exception; both end as 0. Starting from -1
    // keeps an untouched value from passing for a refusal.
    int opened = -1;
    try {
      opened = db.connect();
    } catch (const database::DbErrors&) {
      opened = 0;
    }
    EXPECT_EQ(opened, 0) << what;
    EXPECT_FALSE(db.is_active()) << what;
    // Disconnecting first means that anything written on closing would also show in the byte
    // comparison.
    db.disconnect();
    EXPECT_EQ(file_bytes(path), content) << what << ": the file was changed";
  }
  const auto empty = home.root() / "empty.sqlite";
  std::ofstream(empty).close();
  sqlite::base db;
  db.m_database_name = empty.c_str();
  EXPECT_EQ(db.connect(), 1);
  EXPECT_TRUE(db.ensure_string_table("stringtable"));
}

// The refusal of a file that cannot be read names the cause: a file that is not a database,
// and a database in a folder the user may not write (a read-only home), where the engine
// cannot make the shared-memory file it reads through.
TEST(sqlite_connection_open, AFileThatCannotBeReadNamesTheCause) {
  test_support::scratch_home home("unreadable");
  // Turns one connect into a text: "opened", the message of the exception, or a fixed sentence
  // when the refusal came without one. The last matches no expected text, so a silent refusal
  // fails the test.
  const auto refusal = [](const std::filesystem::path& path) {
    sqlite::base db;
    db.m_database_name = path.c_str();
    try {
      if (db.connect() == 1) return std::string("opened");
    } catch (const database::DbErrors& error) {
      return std::string(error.what());
    }
    return std::string("not opened, nothing said");
  };
  const auto text_file = home.root() / "text.sqlite";
  std::ofstream(text_file) << "these are not the settings you are looking for\n";
  EXPECT_EQ(refusal(text_file), "Undefined SQLite error: file is not a database");

  const auto folder = home.root() / "readonly";
  std::filesystem::create_directories(folder);
  {
    // The database has to be made while the folder is still writable, and the block closes it
    // again before the permissions change.
    sqlite::base db;
    db.m_database_name = (folder / "app.sqlite").c_str();
    ASSERT_EQ(db.connect(), 1);
    ASSERT_TRUE(db.ensure_string_table("stringtable"));
  }
  // Read and execute for everyone lets any user enter the folder and open the file, but create
  // nothing beside it.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                           std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  // The attempt runs in a child process because giving up the superuser's identity cannot be
  // undone, and the parent still has to restore the folder. The pipe carries the child's text
  // back.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The group is dropped before the user, since after setuid the process may no longer change its
  // group. Exit code 2 means the identity could not be changed, 3 that the text was not written
  // whole. Leaving through _exit skips destructors, so the child does not tear down the parent's
  // scratch folder.
  if (child == 0) {
    ::close(p[0]);
    // The superuser writes anywhere: the child is nobody.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const std::string said = refusal(folder / "app.sqlite");
    ::_exit(::write(p[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 3);
  }
  ::close(p[1]);
  std::string said;
  char buffer[512];
  // Reads until end of file, which arrives only because the parent has closed its own copy of the
  // write end.
  for (ssize_t n; (n = ::read(p[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Write permission comes back before the assertions, which may return early, so the folder's
  // contents can be removed again.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(said == "Attempt to write a readonly database" || said == "Unable to open the database file") << said;
}

TEST(sqlite_connection_open, ResultTexts) {
  sqlite::base db;
  // set_error hands back the code it was given and selects the text, with no database open. Codes
  // 21 and -1 both end in the general text for codes without one of their own.
  const std::pair<int, const char*> cases[] = {{0, "Successful result"},       {5, "The database file is locked"},
                                               {19, "Abort due to contraint violation"}, {20, "Data type mismatch"},
                                               {21, "Undefined SQLite error"},  {-1, "Undefined SQLite error"}};
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(db.set_error(code), code);
    EXPECT_STREQ(db.get_error_text(), text) << code;
  }
}

TEST_F(sqlite_connection, SequencesCountFromOneAndMissingTableFails) {
  // next_id does not create its table: without db_sequence it answers -1 and leaves SQLite's
  // general error code, 1, as the last result.
  EXPECT_EQ(db.next_id("orders"), -1);
  EXPECT_EQ(db.get_last_result(), 1);
  sqlite::set s(&db);
  ASSERT_TRUE(s.exec("create table db_sequence (seq_name text primary key, nextid integer)"));
  EXPECT_EQ(db.next_id("orders"), 1);
  EXPECT_EQ(db.next_id("orders"), 2);
  // A name with both kinds of quotes gets a counter of its own, starting at 1, and "orders" goes
  // on from 2 to 3 undisturbed.
  EXPECT_EQ(db.next_id("it's \"quoted\""), 1);
  EXPECT_EQ(db.next_id("orders"), 3);
  // Despite its name, the nextid column holds the number handed out last: after three draws it is
  // 3, not 4.
  EXPECT_EQ(db_test::sqlite3_cli(file, "select nextid from db_sequence where seq_name='orders';"), "3\n");
}

// Two threads on one connection and two processes on their own connections draw numbers from
// one sequence at once: every number is handed out exactly once.
TEST_F(sqlite_connection, SequenceNumbersAreDistinctAcrossThreadsAndProcesses) {
  sqlite::set s(&db);
  ASSERT_TRUE(s.exec("create table db_sequence (seq_name text primary key, nextid integer)"));
  constexpr int per_worker = 150;
  int pipes[2][2];
  pid_t children[2];
  // Both children are forked before any thread starts, because fork copies only the calling
  // thread. Closing each write end before the next fork also keeps the second child from holding
  // the first one's pipe open.
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(::pipe(pipes[c]), 0);
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      ::close(pipes[c][0]);
      // The child opens a connection of its own: an SQLite connection must not be carried across a
      // fork. Its _exit also leaves the inherited db undestroyed.
      sqlite::base mine;
      mine.m_database_name = file.c_str();
      if (mine.connect() != 1) ::_exit(2);
      for (int i = 0; i < per_worker; ++i) {
        const int n = mine.next_id("hammer");
        // A write this small to a pipe is not split, so the parent reads whole integers.
        if (::write(pipes[c][1], &n, sizeof n) != sizeof n) ::_exit(3);
      }
      ::_exit(0);
    }
    ::close(pipes[c][1]);
  }
  std::vector<int> numbers[2];
  // The threads share db on purpose but fill separate vectors, so the vectors need no lock; they
  // are read only after both joins.
  auto draw = [&](std::vector<int>& out) {
    for (int i = 0; i < per_worker; ++i) out.push_back(db.next_id("hammer"));
  };
  std::thread a(draw, std::ref(numbers[0]));
  std::thread b(draw, std::ref(numbers[1]));
  std::vector<int> all;
  for (int c = 0; c < 2; ++c) {
    int n;
    while (::read(pipes[c][0], &n, sizeof n) == sizeof n) all.push_back(n);
    ::close(pipes[c][0]);
    int status = 0;
    ::waitpid(children[c], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  a.join();
  b.join();
  for (auto& v : numbers) all.insert(all.end(), v.begin(), v.end());
  ASSERT_EQ(all.size(), 4u * per_worker);
  // A failed draw answers -1, and a single one would slip through the test for distinct numbers.
  EXPECT_EQ(std::count(all.begin(), all.end(), -1), 0);
  EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), all.size());
  // Four workers with 150 draws each make 600 numbers. If they are distinct, start from 1 and
  // reach no higher than 600, none was skipped either.
  EXPECT_EQ(*std::max_element(all.begin(), all.end()), 4 * per_worker);
}

// "a_b" is not found by a wildcard match on "axb"; making a table inside the caller's
// transaction does not commit the caller's work.
TEST_F(sqlite_connection, KeyValueTablesByExactNameAndInsideTransactions) {
  ASSERT_TRUE(db.ensure_string_table("axb"));
  ASSERT_TRUE(db.ensure_integer_table("a_b"));
  ASSERT_TRUE(db.ensure_string_table("AXB"));  // the same table to SQLite: nothing new
  const std::string schema = db_test::sqlite3_cli(file, ".schema");
  EXPECT_NE(schema.find("\"axb\" (id text primary key, value text)"), std::string::npos) << schema;
  EXPECT_NE(schema.find("\"a_b\" (id text primary key, value integer)"), std::string::npos) << schema;
  EXPECT_EQ(schema.find("AXB"), std::string::npos);

  sqlite::set s(&db);
  ASSERT_TRUE(db.begin_transaction());
  EXPECT_FALSE(db.begin_transaction());  // not nested: refused, the first goes on
  ASSERT_TRUE(s.exec("insert into axb values (?, ?)", {var("k"), var("v")}));
  ASSERT_TRUE(db.ensure_string_table("late"));
  EXPECT_TRUE(db.in_transaction());
  ASSERT_TRUE(db.rollback_transaction());
  // Had making "late" committed the open transaction, the inserted row would have survived the
  // rollback and the count would be 1.
  ASSERT_TRUE(s.query("select count(*) from axb"));
  EXPECT_EQ(s.field_value(0).get_string(), "0");
}

TEST_F(sqlite_connection, DropRemovesTheFileOnlyWhenOpen) {
  // The first drop closes the connection and deletes the file; the second finds nothing open and
  // answers 5.
  EXPECT_EQ(db.drop(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(db.drop(), 5);
}

// ---- record set -----------------------------------------------------------------------------

class sqlite_set : public sqlite_connection {
protected:
  // gtest calls only the most derived SetUp, so the base version must be called here to open db
  // before the table is made. Row 1 has a null note, which the cursor test relies on.
  void SetUp() override {
    sqlite_connection::SetUp();
    sqlite::set s(&db);
    ASSERT_TRUE(s.exec("create table t (id integer primary key, name string, score numeric, note text);"
                       "insert into t values (1, 'a', 10, null); insert into t values (2, 'b', 20, 'x');"
                       "insert into t values (3, 'c', 30, 'y')"));
  }
};

TEST_F(sqlite_set, EmptyResultKeepsTheHeaderAndEmptyFields) {
  sqlite::set s(&db);
  ASSERT_TRUE(s.query("select id, name from t where id > 99"));
  EXPECT_EQ(s.num_rows(), 0);
  EXPECT_TRUE(s.eof());
  EXPECT_TRUE(s.bof());
  ASSERT_EQ(s.num_fields(), 2);
  EXPECT_STREQ(s.field_name(1), "name");
  // With no row to look at, the types can come only from the column declarations, here "integer"
  // and "string".
  EXPECT_EQ(s.field_type(0), database::field_type_integer);
  EXPECT_EQ(s.field_type(1), database::field_type_string);
  EXPECT_EQ(s.field_value("name").get_string(), "");
}

TEST_F(sqlite_set, RefusesWhatIsNotALowerCaseSelect) {
  sqlite::set s(&db);
  ASSERT_TRUE(s.query("select id from t"));
  // A text refused for its form leaves the earlier result standing, so three rows remain. A select
  // that is accepted and then fails, as below, makes the set inactive.
  EXPECT_FALSE(s.query("SELECT id FROM t where id = 1"));
  EXPECT_EQ(s.num_rows(), 3);
  EXPECT_FALSE(s.query("select x from nowhere"));
  EXPECT_FALSE(s.get_active());
  // The engine error is SQLite's own message for this statement, the connection error the fixed
  // text for the result code. A find result of -1 means the text is absent.
  EXPECT_NE(s.get_engine_error().find("no such table"), -1) << s.get_engine_error().c_str();
  EXPECT_STREQ(s.get_connection_error().c_str(), "SQL error or missing database");
}

TEST_F(sqlite_set, CursorMovesSeekAndLocate) {
  sqlite::set s(&db);
  ASSERT_TRUE(s.query("select id, name, note from t order by id"));
  EXPECT_EQ(s.field_value("note").get_type(), var::type_null);
  s.next();
  s.next();
  EXPECT_EQ(s.field_value("name").get_string(), "c");
  // The rows are 0 to 2. A step past the last one raises eof but leaves the cursor on 2.
  s.next();
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(s.get_cursor(), 2);
  // seek clamps its target into the result: 100 becomes 2 and -5 becomes 0, and both answer true.
  EXPECT_TRUE(s.seek(100));
  EXPECT_EQ(s.get_cursor(), 2);
  EXPECT_TRUE(s.seek(-5));
  EXPECT_EQ(s.get_cursor(), 0);
  EXPECT_TRUE(s.locate_value("name", var("b")));
  EXPECT_EQ(s.field_value("id").get_string(), "2");
  // A search without a hit puts the cursor back on row 1, where the previous one had left it.
  EXPECT_FALSE(s.locate_value("name", var("zz")));
  EXPECT_EQ(s.get_cursor(), 1);
  EXPECT_THROW(s.locate_value("nope", var("b")), database::DbErrors);
  EXPECT_THROW(s.field_value(-1), database::DbErrors);
  // Field names are matched by exact case. Here an unknown name gives -1, while locate_value
  // throws for one.
  EXPECT_EQ(s.get_field_index("NAME"), -1);
  string_array<> column;
  // Only the first column of each row is collected, so the ids do not appear.
  ASSERT_TRUE(s.query_column(column, "select name, id from t order by id"));
  ASSERT_EQ(column.get_count(), 3);
  EXPECT_STREQ(column[2].c_str(), "c");
  s.close();
  EXPECT_FALSE(s.seek(1));
}

// Search compares the text forms of field and criterion; find_next tests the current row first;
// goto_record counts from 1 and moves only in the select state; query_value gives field 0, or
// the null kind when the query fails.
TEST_F(sqlite_set, SearchGotoRecordAndQueryValue) {
  sqlite::set s(&db);
  // The columns have no declared type, so SQLite converts nothing and the number 10 and the texts
  // '10' and '10.0' stay different values.
  ASSERT_TRUE(s.exec("create table n (v, tag); insert into n values (10, 'int'), ('10.0', 'real text'), "
                     "('10', 'text'), (11, 'other'), (10, 'again')"));
  ASSERT_TRUE(s.query("select v, tag from n order by rowid"));
  s.seek(3);
  EXPECT_FALSE(s.find_first(database::find_criteria{})) << "no criteria";
  EXPECT_EQ(s.get_cursor(), 3) << "and no move";
  const database::find_criteria ten{{string("v")}, {var(int32{10})}};
  ASSERT_TRUE(s.find_first(ten));
  EXPECT_EQ(s.field_value("tag").get_string(), "int");
  EXPECT_TRUE(s.find_next()) << "the current row matches still";
  EXPECT_EQ(s.get_cursor(), 0);
  s.next();
  // The search starts on row 1, passes over '10.0' and stops on row 2.
  ASSERT_TRUE(s.find_next());
  EXPECT_EQ(s.field_value("tag").get_string(), "text") << "the text 10 matches, 10.0 does not";
  s.next();
  ASSERT_TRUE(s.find_next());
  EXPECT_EQ(s.field_value("tag").get_string(), "again");
  s.next();
  EXPECT_FALSE(s.find_next());
  EXPECT_TRUE(s.eof());
  EXPECT_FALSE(s.find_next()) << "at the end already";
  EXPECT_THROW(s.find_first(database::find_criteria{{string("V")}, {var("10")}}), database::DbErrors);

  s.last();
  EXPECT_TRUE(s.goto_record(1)) << "record 1 is row 0 (the SQLite set's seek answers true in the select state)";
  EXPECT_EQ(s.get_cursor(), 0);
  EXPECT_TRUE(s.goto_record(3));
  EXPECT_EQ(s.get_cursor(), 2);
  s.edit();
  // Record 5 exists, as the table has five rows; it is refused only because the set is being
  // edited.
  EXPECT_FALSE(s.goto_record(5));
  EXPECT_EQ(s.get_cursor(), 2) << "no move outside the select state";
  s.cancel();

  EXPECT_EQ(s.query_value("select count(*), 'x' from n").get_string(), "5");
  EXPECT_EQ(s.query_value("select nothing from nowhere").get_type(), var::type_null);
  // The stacked drop makes the whole text fail, and the count taken from outside afterwards is
  // still 5.
  EXPECT_EQ(s.query_value("select 1; drop table n").get_type(), var::type_null);
  EXPECT_EQ(db_test::sqlite3_cli(file, "select count(*) from n;"), "5\n");
}

TEST_F(sqlite_set, FieldValuesInSelectStateChangeTheResultUntilRefresh) {
  sqlite::set s(&db);
  ASSERT_TRUE(s.open("select id, name from t order by id"));
  // In the select state the new value goes only into the result held in memory. refresh runs the
  // query again and brings back the "a" of the table.
  ASSERT_TRUE(s.set_field_value("name", var("changed")));
  EXPECT_EQ(s.value_at(1).get_string(), "changed");
  ASSERT_TRUE(s.refresh());
  EXPECT_EQ(s.value_at(1).get_string(), "a");
  sqlite::set inactive(&db);
  EXPECT_THROW(inactive.set_field_value("name", var("x")), database::DbErrors);
  EXPECT_THROW(inactive.field_value("name"), database::DbErrors);
}

// Every cell comes back as its text (numbers and blobs too, NULs kept) or as the null kind, the
// same read cell by cell as through the whole result, and a result changed in place reads back
// changed until the next query reads anew. The execute result takes the column names of the
// first statement that gives rows and the rows of every statement, each with its own width.
TEST_F(sqlite_set, CellsReadAloneOrThroughTheWholeResultAgree) {
  sqlite::set s(&db);
  // The blob is the four bytes A, NUL, B, NUL. The comparison strings therefore state their length
  // of 4, or they would end at the first NUL.
  ASSERT_TRUE(s.query("select 1, 2.5, null, x'41004200' union all select 'only', 0, 0, ''"));
  ASSERT_EQ(s.num_rows(), 2);
  EXPECT_STREQ(s.value_at(0).get_string().c_str(), "1");
  EXPECT_STREQ(s.value_at(1).get_string().c_str(), "2.5");
  EXPECT_EQ(s.value_at(2).get_type(), var::type_null);
  EXPECT_EQ(s.value_at(3).get_string(), string("A\0B\0", 4));
  s.next();
  EXPECT_STREQ(s.value_at(0).get_string().c_str(), "only");
  // The whole result is asked for only after single cells have been read, so both ways of reading
  // are exercised on one query.
  const database::result_set& whole = s.get_result();
  ASSERT_EQ(whole.rows.size(), 2u);
  ASSERT_EQ(whole.rows[0].size(), 4u);
  EXPECT_EQ(whole.rows[0][2].get_type(), var::type_null);
  EXPECT_EQ(whole.rows[0][3].get_string(), string("A\0B\0", 4));
  // The cursor stands on row 1, so the change must appear in rows[1][0] of the whole result too.
  s.set_value_at(0, var("changed"));
  EXPECT_STREQ(s.get_result().rows[1][0].get_string().c_str(), "changed");
  EXPECT_STREQ(s.value_at(0).get_string().c_str(), "changed");
  ASSERT_TRUE(s.query("select name from t order by id"));
  EXPECT_STREQ(s.value_at(0).get_string().c_str(), "a");
  EXPECT_EQ(s.get_result().rows.size(), 3u);
  ASSERT_TRUE(s.exec("select 1 as a; create table u (x); select 2 as b, 3 as c"));
  const database::result_set* executed = s.get_exec_result();
  ASSERT_EQ(executed->header.size(), 1u);
  EXPECT_STREQ(executed->header[0].name.c_str(), "a");
  // Three statements give two rows, since the create table in the middle adds none.
  ASSERT_EQ(executed->rows.size(), 2u);
  EXPECT_EQ(executed->rows[0].size(), 1u);
  EXPECT_EQ(executed->rows[1].size(), 2u);
}

// A query runs one statement that only reads: a text with statements stacked behind the select
// is refused before anything runs; what may follow is blanks, semicolons and comments.
TEST_F(sqlite_set, QueryRunsOneReadOnlyStatement) {
  const std::string attached = (home.root() / "other.sqlite").string();
  const std::string refused[] = {
      "select 1; create table pwned (x)",
      "select id from t; insert into t (id, name) values (7, 'in')",
      "select 1;delete from t",
      "select 1; -- a comment\n drop table t",
      "select 1; attach database '" + attached + "' as o",
      "select 1; pragma journal_mode=delete",
      "select 1; garbage",
      "select 1; select 2",
  };
  for (const std::string& sql : refused) {
    sqlite::set s(&db);
    EXPECT_FALSE(s.query(sql.c_str())) << sql;
    EXPECT_FALSE(s.get_active()) << sql;
    EXPECT_NE(s.get_engine_error().find("one statement"), -1) << sql << ": " << s.get_engine_error().c_str();
    // Asked twice: a statement kept from the first run is checked again.
    EXPECT_FALSE(s.query(sql.c_str())) << sql;
  }
  // These tails hold nothing to run, so the select before them is accepted and counts the three
  // rows.
  for (const char* sql : {"select count(*) from t", "select count(*) from t;", "select count(*) from t ; ;",
                          "select count(*) from t; -- why\n", "select count(*) from t /* why */"}) {
    sqlite::set s(&db);
    ASSERT_TRUE(s.query(sql)) << sql << ": " << s.get_engine_error().c_str();
    EXPECT_EQ(s.field_value(0).get_string(), "3") << sql;
  }
  const std::string tables = db_test::sqlite3_cli(file, ".tables");
  EXPECT_EQ(tables.find("pwned"), std::string::npos) << tables;
  EXPECT_EQ(db_test::sqlite3_cli(file, "select count(*) from t; pragma journal_mode;"), "3\nwal\n");
  EXPECT_FALSE(std::filesystem::exists(attached));
}

// Texts with quotes, NULs and SQL keywords go in through placeholders and come back unchanged.
TEST_F(sqlite_set, EditCycleBindsOldAndNewValues) {
  sqlite::set s(&db);
  ASSERT_TRUE(s.open("select id, name, note from t order by id"));
  // The :OLD_ placeholders take the row's values from before the edit, the :NEW_ ones those set
  // during it, so the where clause still finds the row if its key is changed.
  s.add_update_sql("update t set name = :NEW_name, note = :NEW_note where id = :OLD_id");
  // The length of 31 is 26 characters, the NUL and the 4 of "tail"; without it the text would stop
  // at the NUL.
  const std::string nasty("it's \"x\"; DROP TABLE t; --\0tail", 31);
  s.edit();
  s.set_field_value("name", var(string(nasty.data(), static_cast<strsize>(nasty.size()))));
  s.set_field_value("note", var("select * from t where 'a'='a'"));
  ASSERT_TRUE(s.post());
  EXPECT_EQ(s.get_state(), database::state_select);
  // A second set reads the table afresh and not the buffers in which the values were edited.
  sqlite::set check(&db);
  ASSERT_TRUE(check.query("select name, note, length(name) from t where id = ?", {var(1)}));
  const string name = check.field_value(0).get_string();
  EXPECT_EQ(std::string(name.c_str(), static_cast<std::size_t>(name.get_length())), nasty);
  EXPECT_EQ(check.field_value(1).get_string(), "select * from t where 'a'='a'");
  ASSERT_TRUE(check.query("select count(*) from t"));
  EXPECT_EQ(check.field_value(0).get_string(), "3");
}

// A failing statement of a list rolls back the earlier ones and the caller is told.
TEST_F(sqlite_set, FailingStatementListRollsBackAndAnswersFalse) {
  sqlite::set s(&db);
  ASSERT_TRUE(s.open("select id, name from t order by id"));
  // The statements run in the order they were added. The first would succeed and rename row 1, so
  // the "a" found at the end proves that it was undone.
  s.add_update_sql("update t set name = 'first' where id = :OLD_id");
  s.add_update_sql("update nowhere set x = 1");
  s.edit();
  EXPECT_FALSE(s.post());
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(db_test::sqlite3_cli(file, "select name from t where id=1;"), "a\n");
}

TEST_F(sqlite_set, InsertAndDeleteRows) {
  sqlite::set s(&db);
  ASSERT_TRUE(s.open("select id, name from t order by id"));
  s.add_insert_sql("insert into t (id, name) values (:NEW_id, :NEW_name)");
  s.insert();
  EXPECT_EQ(s.get_state(), database::state_insert);
  s.set_field_value("id", var(9));
  s.set_field_value("name", var("nine"));
  ASSERT_TRUE(s.post());
  EXPECT_EQ(s.num_rows(), 4);
  // After post the cursor stands on the new row, which is why the delete below binds 9 to :OLD_id
  // and brings the count from 4 back to 3.
  EXPECT_EQ(s.field_value("name").get_string(), "nine");
  s.add_delete_sql("delete from t where id = :OLD_id");
  ASSERT_TRUE(s.delete_row());
  EXPECT_EQ(s.num_rows(), 3);
  EXPECT_EQ(db_test::integrity(file), "ok\n");
}

}  // namespace
