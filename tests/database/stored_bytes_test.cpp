// The settings file read by other programs: every value the store writes comes back byte for
// byte after sqlite3's .dump is read into a new file, and Python's sqlite3 module reads each of
// them; a file written while such values were still stored as text keeps reading back whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "database/account_link.h"
#include "database/db_server.h"
#include "database/settings_store.h"
#include "db_test_support.h"

namespace stored_bytes_test {

// Both c_str() and the length are passed, because a std::string built from the pointer alone would
// end at the first NUL, and several test values contain NULs.
std::string bytes(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }
string text(const std::string& s) { return string(s.data(), static_cast<strsize>(s.size())); }

// The output is the only result: the exit status that pclose returns is dropped. The redirection
// is appended after the command's own, so stderr goes wherever the command has already sent its
// stdout.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    // Each chunk is appended with the count fread gave, so NUL bytes in the output survive. A
    // count of zero, at the end or on a read error, ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

// The file as a backup with the standard tool would bring it back: dumped, read into a new one.
void dump_and_reload(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The dump lands beside the source file, so a second call for the same directory overwrites it.
  const auto dump = from.parent_path() / "dump.sql";
  // ASSERT macros need a function returning void, and a failing one leaves only this helper; the
  // calling test goes on.
  ASSERT_EQ(run("sqlite3 '" + from.string() + "' .dump > '" + dump.string() + "'"), "");
  // The shell strips the double quotes and hands the single quotes on to sqlite3, whose .read
  // command parses them around the path. sqlite3 creates the target file but not its directory, so
  // callers create that first.
  ASSERT_EQ(run("sqlite3 '" + to.string() + "' \".read '" + dump.string() + "'\""), "");
  ASSERT_EQ(db_test::integrity(to), "ok\n");
}

// What Python's sqlite3 module reads from the text settings: each value's bytes in hex.
std::map<std::string, std::string> python_reads(const std::filesystem::path& file) {
  // The script sits inside double quotes on the shell line, so it must not contain a double quote,
  // a dollar sign or a backtick. Values stored as TEXT arrive as str and are encoded back to
  // UTF-8; blobs arrive as bytes already.
  const std::string script =
      "import sqlite3, sys\n"
      "for key, value in sqlite3.connect(sys.argv[1]).execute('select id, value from stringtable'):\n"
      "    print(key, (value if isinstance(value, bytes) else value.encode()).hex())\n";
  const std::string output = run("python3 -c \"" + script + "\" '" + file.string() + "'");
  // The whole output is kept under a key of its own, so a failed lookup can show Python's error
  // message.
  std::map<std::string, std::string> values{{"(python)", output}};
  std::size_t at = 0;
  for (std::size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = output.substr(at, end - at);
    // The last blank is the separator, because hex digits never contain one while a key might. An
    // empty value prints as the key and a trailing blank, which gives an empty string here. A line
    // without a blank is stored under itself.
    const auto blank = line.rfind(' ');
    values[line.substr(0, blank)] = blank == std::string::npos ? line : line.substr(blank + 1);
  }
  return values;
}

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because 0xff as a signed char would shift to a negative index; here it gives 15 and
  // 15, "ff". The digits are lower case to match Python's hex().
  for (const unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::unique_ptr<db_server> open_server(const std::filesystem::path& file) {
  auto server = std::make_unique<db_server>();
  server->set_database_path(file.c_str());
  // EXPECT rather than ASSERT, since this function returns a value.
  EXPECT_TRUE(server->initialize());
  server->m_remote = false;
  return server;
}

TEST(stored_bytes, EveryValueComesBackWholeThroughTheCommandLineDump) {
  test_support::scratch_home home("dumpbytes");
  // The fixed seed gives the same megabyte on every run, so a failure can be repeated.
  std::mt19937 random(17);
  std::string megabyte(1 << 20, '\0');
  for (char& c : megabyte) c = static_cast<char>(random());
  using namespace std::string_literals;
  // Literals with an s suffix keep their NULs; without it "\0lead\0" would become an empty string.
  // The UTF-8 literal is split before the "e" because a hex escape would otherwise swallow that
  // letter. The invalid row holds bytes that never occur in UTF-8, an overlong NUL, a surrogate
  // and a sequence cut short. The number-like texts would show a conversion: "007" must not return
  // as 7.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"plain", "teal"},
      {"empty", ""},
      {"utf-8", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9d\x84\x9e"},
      {"folder-set-flags", "\x01\x02\x00\x01"s},
      {"nul-at-both-ends", "\0lead\0"s},
      {"nul-alone", "\0"s},
      {"invalid-utf-8", "\xff\xfe \xc0\x80 \xed\xa0\x80 cut\xe2\x82"},
      {"quotes-and-line-ends", "it's \"quoted\"\r\n;\n-- X'00'"},
      {"number-as-text", "007"},
      {"float-as-text", "1e3"},
      {"spaced-number", " -42 "},
      {"megabyte-binary", megabyte},
  };
  const auto old_file = home.root() / "old" / "app.sqlite";
  const auto new_file = home.root() / "new" / "app.sqlite";
  {
    // The block destroys the writing server before the command-line tool dumps the file.
    auto server = open_server(old_file);
    for (const auto& [key, value] : values) ASSERT_TRUE(server->get_str_set()->save(key.c_str(), text(value))) << key;
    ASSERT_TRUE(server->get_long_set()->save("lowest", INT64_MIN));
    ASSERT_TRUE(server->get_long_set()->save("minus-one", int64{-1}));
  }
  std::filesystem::create_directories(new_file.parent_path());
  dump_and_reload(old_file, new_file);
  auto server = open_server(new_file);
  for (const auto& [key, value] : values) {
    // Starting from a text no row holds means a load that reports success without writing fails,
    // even for the empty value.
    string back("not read");
    ASSERT_TRUE(server->get_str_set()->load(key.c_str(), back)) << key;
    EXPECT_EQ(bytes(back).size(), value.size()) << key;
    // Compared as a bool so that a mismatch does not print a megabyte of binary; the size check
    // above gives the readable hint.
    EXPECT_TRUE(bytes(back) == value) << key;
  }
  int64 number = 0;
  EXPECT_TRUE(server->get_long_set()->load("lowest", number));
  EXPECT_EQ(number, INT64_MIN);
  EXPECT_TRUE(server->get_long_set()->load("minus-one", number));
  EXPECT_EQ(number, -1);
  // The second reader: every value, as the bytes that were saved.
  const auto read = python_reads(new_file);
  for (const auto& [key, value] : values) {
    const auto found = read.find(key);
    ASSERT_NE(found, read.end()) << key << "; python: " << read.at("(python)");
    EXPECT_TRUE(found->second == hex(value)) << key;
  }
  // Text stays text for the tools: only what is not UTF-8 text is stored as bytes.
  EXPECT_EQ(db_test::sqlite3_cli(new_file, "select typeof(value) from stringtable where id in ('plain', 'utf-8', 'empty', "
                                           "'number-as-text') group by 1;"),
            "text\n");
}

// An account service nobody is signed in to: queued values stay in the journal.
class nobody_signed_in : public database::account_link {
public:
  bool signed_in_user(string&, bool) override { return false; }
  string api_base() override { return "http://127.0.0.1:9"; }
  bool get(const string&, const string&, string&, int&) override { return false; }
};

// A file as the store wrote it while every text value was bound as TEXT: NULs and invalid
// UTF-8 inside TEXT, in the settings and in the journal of values waiting for the service.
TEST(stored_bytes, AFileWrittenWithTextValuesReadsBackWholeAndThenDumpsWhole) {
  test_support::scratch_home home("oldbytes");
  using namespace std::string_literals;
  // In "\0x" the octal escape ends before the x, so this is two bytes, a NUL and a letter.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"folder-set-flags", "\x01\x02\x00\x01"s}, {"invalid-utf-8", "\xff\xfe"}, {"plain", "teal"}, {"nul-first", "\0x"s}};
  const std::string queued("\0queued\0"s);
  const auto old_file = home.root() / "old" / "app.sqlite";
  std::filesystem::create_directories(old_file.parent_path());
  {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(old_file.c_str(), &handle), SQLITE_OK);
    // The value column of stringtable has TEXT affinity, while the one in sync_journal has no
    // declared type and keeps whatever type is bound.
    ASSERT_EQ(sqlite3_exec(handle,
                           "PRAGMA journal_mode=WAL; "
                           "CREATE TABLE \"integertable\" (id text primary key, value integer); "
                           "CREATE TABLE \"stringtable\" (id text primary key, value text); "
                           "CREATE TABLE sync_journal (kind integer, id text, value);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Binding with an explicit length puts bytes after a NUL into the TEXT value too; SQLite does
    // not check that they are valid UTF-8.
    const auto insert = [&](const char* sql, const std::string& key, const std::string& value) {
      sqlite3_stmt* row = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(handle, sql, -1, &row, nullptr), SQLITE_OK);
      sqlite3_bind_text(row, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(row, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(row), SQLITE_DONE);
      sqlite3_finalize(row);
    };
    for (const auto& [key, value] : values) insert("INSERT INTO stringtable (id, value) VALUES (?, ?)", key, value);
    insert("INSERT INTO sync_journal (kind, id, value) VALUES (2, ?, ?)", "waiting", queued);
    // Each statement has been finalized by now; sqlite3_close would otherwise refuse with
    // SQLITE_BUSY and leave the file open.
    sqlite3_close(handle);
  }
  // For TEXT, length() counts characters before the first NUL, so 01 02 00 01 gives 2; a blob
  // would give 4.
  ASSERT_EQ(db_test::sqlite3_cli(old_file, "select length(value) from stringtable where id = 'folder-set-flags';"), "2\n")
      << "the fixture holds TEXT cut by the engine's text functions";
  // Declared outside the server's block, so the link outlives the server that holds a pointer to
  // it.
  nobody_signed_in link;
  {
    db_server server;
    server.set_database_path(old_file.c_str());
    server.set_account_link(&link);
    ASSERT_TRUE(server.initialize());
    server.m_remote = false;
    for (const auto& [key, value] : values) {
      string back;
      ASSERT_TRUE(server.get_str_set()->load(key.c_str(), back)) << key;
      EXPECT_TRUE(bytes(back) == value) << key;
    }
  }
  const auto new_file = home.root() / "new" / "app.sqlite";
  std::filesystem::create_directories(new_file.parent_path());
  dump_and_reload(old_file, new_file);
  auto server = open_server(new_file);
  for (const auto& [key, value] : values) {
    string back;
    ASSERT_TRUE(server->get_str_set()->load(key.c_str(), back)) << key;
    EXPECT_TRUE(bytes(back) == value) << key;
  }
  // The value was inserted as TEXT and must now be a blob, so the store has to convert it while it
  // has the file open. Exactly one row also shows that the queued entry was neither lost nor
  // doubled. SQLite's hex() writes upper case, hence the conversion of the lower-case digits.
  EXPECT_EQ(db_test::sqlite3_cli(new_file, "select typeof(value), hex(value) from sync_journal;"), "blob|" + [&] {
    std::string upper = hex(queued);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }() + "\n");
}

}  // namespace stored_bytes_test
