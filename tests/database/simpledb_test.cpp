// The simple database over small fixture trees: the connection's two data folders, table
// descriptions and data files, the stored row layout, and the select and insert forms.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "database/simpledb/base.h"
#include "database/simpledb/set.h"
#include "database/simpledb/table.h"
#include "db_test_support.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class simple_database : public ::testing::Test {
protected:
  void SetUp() override {
    put(first / "database" / "shop" / "meta.xml", "<database/>");
    put(first / "database" / "shop" / "Items" / "meta.xml",
        "<table><fields><field name='code' size='10' type='TEXT'/><comment/><field name='label' size='20' type='text'/>"
        "<field name='note' size='5' type='text'/></fields></table>");
    put(second / "database" / "spare" / "meta.xml", "<database/>");
    db.set_data_folders(first.string(), second.string());
    db.m_database_name = "shop";
    ASSERT_EQ(db.connect(), 0);
  }
  test_support::scratch_home home{"simpledb"};
  fs::path first = home.root() / "one";
  fs::path second = home.root() / "two";
  simpledb::base db;
  fs::path items = first / "database" / "shop" / "Items" / "fixed.txt";
};

TEST_F(simple_database, ConnectsThroughEitherDataFolderAndRefusesOtherNames) {
  const std::pair<const char*, int> cases[] = {{"spare", 0}, {"shop", 0}, {"missing", 5}, {"../shop", 5}, {"a/b", 5}, {"", 5}};
  for (const auto& [name, expected] : cases) {
    simpledb::base other;
    other.set_data_folders(first.string(), second.string());
    other.m_database_name = name;
    EXPECT_EQ(other.connect(), expected) << name;
  }
  put(first / "database" / "broken" / "meta.xml", "no markup at all");
  simpledb::base broken;
  broken.set_data_folders(first.string(), second.string());
  broken.m_database_name = "broken";
  EXPECT_EQ(broken.connect(), 5);
  // A declaration the XML reader cannot take fails the same way, without an exception.
  put(first / "database" / "broken" / "meta.xml", std::string("<!DOCTYPE><database/>"));
  EXPECT_EQ(broken.connect(), 5);
  EXPECT_EQ(db.next_id("x"), -1);
  EXPECT_EQ(db.get_table("items"), db.get_table("ITEMS"));
  EXPECT_EQ(db.get_table("absent"), nullptr);
}

TEST_F(simple_database, TableDescriptionAndDataFile) {
  simpledb::table t(&db, "Items");
  ASSERT_EQ(t.get_fields().size(), 3u);
  EXPECT_STREQ(t.get_fields()[1].name.c_str(), "label");
  EXPECT_EQ(t.get_data_path(), items.string());
  put(first / "database" / "shop" / "Other" / "meta.xml",
      "<table fixed_path='" + (home.root() / "elsewhere.dat").string() + "'><fields><field name='a' size='3' type='text'/></fields></table>");
  simpledb::table other(&db, "Other");
  EXPECT_EQ(other.get_data_path(), (home.root() / "elsewhere.dat").string());
  EXPECT_FALSE(fs::exists(first / "database" / "shop" / "Other" / "fixed.txt"));
  put(first / "database" / "shop" / "Bad" / "meta.xml", "no markup at all");
  EXPECT_THROW(simpledb::table(&db, "Bad"), simpledb::table_error);
  put(first / "database" / "shop" / "Bad" / "meta.xml", std::string("<!DOCTYPE><fields><field name='a' size='3'/></fields>"));
  EXPECT_THROW(simpledb::table(&db, "Bad"), simpledb::table_error);
  EXPECT_EQ(db.get_table("Bad"), nullptr);
  EXPECT_THROW(simpledb::table(&db, "Nothing"), simpledb::table_error);
}

// abc in a column of size 10 is the byte 3, the letters and seven spaces; over 255 bytes, a
// value for a column that stores nothing, or a wrong count are refused with nothing written.
TEST_F(simple_database, RowLayout) {
  simpledb::table t(&db, "Items");
  simpledb::record_row row;
  row.m_table = &t;
  row.m_values = {var("abc"), var(""), var("12345")};
  std::ostringstream out;
  row.write(out);
  EXPECT_EQ(out.str(), std::string("\x03" "abc       " "\x00" "                    " "\x05" "12345", 11 + 21 + 6));
  std::istringstream in(out.str());
  simpledb::record_row back;
  back.m_table = &t;
  ASSERT_TRUE(back.read(in));
  EXPECT_STREQ(back.m_values[0].get_string().c_str(), "abc");
  EXPECT_STREQ(back.m_values[2].get_string().c_str(), "12345");
  row.m_values = {var(std::string(256, 'x').c_str()), var(""), var("")};
  std::ostringstream refused;
  EXPECT_THROW(row.write(refused), simpledb::table_error);
  row.m_values = {var("a")};
  EXPECT_THROW(row.write(refused), simpledb::table_error);
  EXPECT_TRUE(refused.str().empty());
}

TEST_F(simple_database, InsertKeepsValuesAsWritten) {
  simpledb::set s(&db);
  EXPECT_TRUE(s.exec("INSERT INTO Items VALUES ( 'AbC' ,'it''s' , 'x' )"));
  EXPECT_STREQ(s.get_result().rows[0][0].get_string().c_str(), "one row inserted");
  EXPECT_TRUE(s.exec("insert into Items values ('select', 'DROP TABLE', '')"));
  // Refused with nothing stored: an unterminated literal, an empty list, a wrong count.
  const std::string before = bytes_of(items);
  EXPECT_FALSE(s.exec("insert into Items values ('a', 'b', 'unterminated)"));
  EXPECT_FALSE(s.exec("insert into Items values ()"));
  EXPECT_TRUE(s.get_result().rows.empty());
  EXPECT_FALSE(s.exec("insert into Items values ('a', 'b')"));
  ASSERT_EQ(s.get_result().rows.size(), 1u);
  EXPECT_STREQ(s.get_result().rows[0][0].get_string().c_str(), "could not add row");
  EXPECT_EQ(bytes_of(items), before);
  // Longer than the column but within 255 bytes: stored whole, read back by its length byte.
  EXPECT_TRUE(s.exec("insert into Items values ('a', 'b', 'much too long')"));
  ASSERT_TRUE(s.exec("select * from Items"));
  ASSERT_EQ(s.num_rows(), 3);
  EXPECT_STREQ(s.get_result().rows[2][2].get_string().c_str(), "much too long");
  EXPECT_STREQ(s.get_result().rows[0][0].get_string().c_str(), "AbC");
  EXPECT_STREQ(s.get_result().rows[0][1].get_string().c_str(), "it's");
  EXPECT_STREQ(s.get_result().rows[1][1].get_string().c_str(), "DROP TABLE");
}

TEST_F(simple_database, SelectForms) {
  simpledb::set s(&db);
  ASSERT_TRUE(s.exec("insert into Items values ('1', 'one', '')"));
  const std::pair<const char*, bool> accepted[] = {
      {"SELECT * FROM Items", true},           {"select code,label from Items", true},
      {"select * from Items, Other", true},    {"select * from Items inner join Other", true},
      {"select * from Items left join Other", false}, {"select * from Items right outer join Other", false},
      {"select * from Items on", false},      {"update Items", false},
  };
  for (const auto& [sql, expected] : accepted) EXPECT_EQ(s.exec(sql), expected) << sql;
  EXPECT_TRUE(s.exec("select code,label from Items"));
  EXPECT_EQ(s.num_rows(), 1);
  ASSERT_EQ(s.get_result().rows[0].size(), 3u);
  EXPECT_TRUE(s.exec("select * from Items, Other"));
  EXPECT_EQ(s.num_rows(), 0);
  for (const char* sql : {"select * from Items where", "select code , label from Items", "select * from Items,", "select * from"}) {
    EXPECT_ANY_THROW(s.exec(sql)) << sql;
  }
  EXPECT_FALSE(s.query("select * from Items"));
  // exec leaves the set outside the select state: the cursor does not move.
  ASSERT_TRUE(s.exec("insert into Items values ('2', 'two', '')"));
  ASSERT_TRUE(s.exec("select * from Items"));
  ASSERT_EQ(s.num_rows(), 2);
  EXPECT_FALSE(s.seek(1));
  EXPECT_EQ(s.get_cursor(), 0);
}

// Inserts from several threads append whole rows, never interleaved bytes.
TEST_F(simple_database, ConcurrentInsertsKeepRowsWhole) {
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      simpledb::set s(&db);
      for (int i = 0; i < 50; ++i) s.exec(("insert into Items values ('w" + std::to_string(w) + "', 'row " + std::to_string(i) + "', '')").c_str());
    });
  }
  for (auto& t : writers) t.join();
  simpledb::set s(&db);
  ASSERT_TRUE(s.exec("select * from Items"));
  ASSERT_EQ(s.num_rows(), 200);
  for (const auto& row : s.get_result().rows) EXPECT_EQ(std::string(row[1].get_string().c_str()).rfind("row ", 0), 0u);
}

}  // namespace

#include "database/db_server.h"
#include "database/simpledb/file_set.h"

namespace {

// The folder list and flags of a stored file set live in the database server's text settings.
TEST(stored_file_set, FoldersAndFlagsPersist) {
  test_support::scratch_home home("fileset");
  const auto root = home.root() / "tree";
  put(root / "a" / "one.txt", "1");
  put(root / "a" / "deep" / "two.txt", "2");
  put(root / "b" / "three.txt", "3");
  db_server server;
  server.set_database_path((home.root() / "app.sqlite").c_str());
  ASSERT_TRUE(server.initialize());
  server.m_remote = false;
  {
    simpledb::file_set set;
    set.initialize_data_client(&server);
    set.add_search(file::path((root / "a").c_str()), true);
    set.add_search(file::path((root / "A").c_str()), false);  // the same folder, another case
    set.add_search(file::path((root / "b").c_str()), true);
    set.refresh();
    EXPECT_EQ(set.get_count(), 2);  // "a" no longer recursive: one.txt and three.txt
  }
  simpledb::file_set again;
  again.initialize_data_client(&server);
  again.refresh();
  EXPECT_EQ(again.get_count(), 2);
  // A second set on the server rebuilds when the first stores its lists; a change of another
  // key does not rebuild it.
  simpledb::file_set watching;
  watching.initialize_data_client(&server);
  watching.refresh();
  ASSERT_EQ(watching.get_count(), 2);
  again.add_search(file::path((root / "a").c_str()), true);
  EXPECT_EQ(watching.get_count(), 3) << "a is recursive again";
  database::client stranger;
  stranger.initialize_data_client(&server);
  put(root / "b" / "late.txt", "4");
  EXPECT_TRUE(stranger.data_pulse_change(database::id("someone else")));
  EXPECT_EQ(watching.get_count(), 3);
  again.clear_search();
  EXPECT_EQ(watching.get_count(), 0) << "the cleared list reached the other set";
  watching.refresh();
  EXPECT_EQ(watching.get_count(), 0);
}

}  // namespace

#include "database/simpledb/session.h"
#include "values/var_array.h"

namespace {

// The text commands open a database by plain name only and run the request's decoded statement.
TEST_F(simple_database, SessionTextCommands) {
  // The session's connection looks in the default data folders: give it ours through XDG.
  put(home.root() / "data" / "zelq" / "database" / "shop" / "meta.xml", "<database/>");
  put(home.root() / "data" / "zelq" / "database" / "shop" / "Items" / "meta.xml",
      "<table><fields><field name='code' size='10' type='text'/></fields></table>");
  simpledb::session session;
  var answer;
  EXPECT_TRUE(session.run_command("command=open&database=..%2Fshop", answer));
  EXPECT_FALSE(answer.get_bool(true));
  EXPECT_TRUE(session.run_command("command=open&database=shop", answer));
  EXPECT_TRUE(answer.get_bool(false));
  EXPECT_TRUE(session.run_command("command=sql&sql=insert+into+Items+values+('a%26b')", answer));
  EXPECT_TRUE(session.run_command("command=sql&sql=select+*+from+Items", answer));
  ASSERT_EQ(answer.vara().get_count(), 1);
  EXPECT_STREQ(answer.vara()[0].vara()[0].get_string().c_str(), "a&b");
  EXPECT_TRUE(session.run_command("command=close", answer));
  EXPECT_TRUE(session.run_command("command=sql&sql=select+*+from+Items", answer));
  EXPECT_FALSE(answer.get_bool(true));
  // An unknown command, or none, leaves the answer as it was.
  for (const char* request : {"command=frobnicate", "database=shop", "/x?command=OPEN&database=shop"}) {
    answer = var("kept");
    EXPECT_TRUE(session.run_command(request, answer)) << request;
    EXPECT_STREQ(answer.get_string().c_str(), "kept") << request;
  }
  // Of a request with a path, the part after the "?" is the form.
  EXPECT_TRUE(session.run_command("/simpledb?command=open&database=shop", answer));
  EXPECT_TRUE(answer.get_bool(false));
}

}  // namespace
