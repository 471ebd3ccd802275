// The database layer beside the raw sqlite3 C API on the same files, in the same run: 100 000
// inserts in one transaction, 100 000 settings saves (new keys, then equal values again),
// 100 000 point reads by key, a 10 000-row query through the record set. The report prints
// ours / raw for each row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/db_server.h"
#include "database/settings_store.h"
#include "database/sqlite/base.h"
#include "database/sqlite/set.h"
#include "paired_report.h"

namespace {

// The benchmark names spell this figure out as text, so changing it means renaming the insert rows
// as well.
constexpr int insert_count = 100000;
// Sets both the number of rows in the shared settings file and the number of keys read per
// iteration, which is what lets every read find its row.
constexpr int read_count = 100000;
constexpr int query_rows = 10000;

// The run's scratch folder, removed when the program ends (each run writes some hundred MB).
struct scratch_folder {
  // The process id keeps two runs at the same time from deleting each other's files.
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("zelq-dbbench-" + std::to_string(::getpid()));
  // The error_code overload reports failure without throwing, so a file that cannot be removed
  // does not end the program from inside a destructor.
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Returns a path in the scratch folder at which no database exists yet. Calling it again with the
// same name deletes the earlier file, so the previous connection to it must be closed first.
std::filesystem::path scratch(const char* name) {
  // Created at the first call and destroyed at normal program exit, which is when the folder is
  // removed.
  static scratch_folder made;
  const std::filesystem::path& folder = made.path;
  std::filesystem::create_directories(folder);
  const auto file = folder / name;
  // The empty suffix stands for the database itself, the others for its write-ahead log and shared
  // memory index. A stale log must not remain beside a new database. Removing a file that does not
  // exist is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  return file;
}

// Opens the file for the raw side; the caller owns the handle and has to close it.
sqlite3* raw_open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // A negative cache_size counts KiB, so -20000 allows about 20 MB of page cache. With a
  // write-ahead log, synchronous=NORMAL leaves out the sync at each commit and syncs at
  // checkpoints.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-20000; PRAGMA temp_store=MEMORY",
               nullptr, nullptr, nullptr);
  return db;
}

void ours_inserts(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh file, the connection and the table are prepared with the clock stopped, so opening
    // costs do not enter the row.
    state.PauseTiming();
    sqlite::base db;
    db.m_database_name = scratch("ours_insert.sqlite").c_str();
    db.connect();
    sqlite::set s(&db);
    s.exec("create table kv (id text primary key, value integer)");
    state.ResumeTiming();
    // Without the surrounding transaction each insert would commit on its own, and commit cost
    // would dominate the result.
    db.begin_transaction();
    // Each row passes the SQL text and its two values through exec, whereas the raw side prepares
    // one statement and rebinds it.
    for (int i = 0; i < insert_count; ++i) s.exec("insert into kv values (?, ?)", {var(std::to_string(i).c_str()), var(i)});
    db.commit_transaction();
  }
}
BENCHMARK(ours_inserts)->Name("ours/insert_100000_in_one_transaction")->Unit(benchmark::kMillisecond);

void raw_inserts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = raw_open(scratch("raw_insert.sqlite"));
    sqlite3_exec(db, "create table kv (id text primary key, value integer)", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    // IMMEDIATE takes the write lock at the start instead of at the first insert.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into kv values (?, ?)", -1, &st, nullptr);
    for (int i = 0; i < insert_count; ++i) {
      const std::string key = std::to_string(i);
      // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes during the
      // call, which lets key go out of scope at the end of each pass.
      sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 2, i);
      sqlite3_step(st);
      // A statement that has been stepped must be reset before it can be bound again; the next
      // pass binds both parameters anew.
      sqlite3_reset(st);
    }
    // Must come before sqlite3_close, which refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Closing the last connection can checkpoint the log, so it is kept out of the raw timing.
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}
BENCHMARK(raw_inserts)->Name("sqlite3_c_api/insert_100000_in_one_transaction")->Unit(benchmark::kMillisecond);

// Settings saves: ours through the text settings set, raw through one prepared upsert, the
// same keys and values in one transaction. First new keys, then the same values saved again
// (the file filled beforehand by plain inserts). The timed work of each side is a function of
// its own, so that callgrind can count it alone:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*save_all*'
//     build/release/bench/bench_database --benchmark_filter=settings_save --benchmark_min_time=0.01
constexpr int save_count = 100000;

// Gives "setting0" to "setting99999", all distinct. Both sides build the list before their loops,
// so key formatting is not timed.
std::vector<std::string> save_keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < save_count; ++i) keys.push_back("setting" + std::to_string(i));
  return keys;
}

const std::string save_value("a value of some length");

// Prepares the "again" rows for both sides, which gives them the same starting content. It needs
// an existing stringtable without these ids, since a plain INSERT fails on a duplicate key.
void fill(sqlite3* db, const std::vector<std::string>& keys) {
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO stringtable (id, value) VALUES (?, ?)", -1, &st, nullptr);
  for (const std::string& key : keys) {
    sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, save_value.c_str(), static_cast<int>(save_value.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Inlining would remove the symbol that the callgrind pattern matches, so noinline has to stay,
// and the name must keep containing save_all.
[[gnu::noinline]] void ours_save_all(db_server& server, const std::vector<std::string>& keys) {
  // Converted once for the whole batch, so the value's conversion is not repeated for each key.
  const string value(save_value.c_str());
  sqlite::base* db = server.get_database();
  db->begin_transaction();
  for (const std::string& key : keys) server.get_str_set()->save(key.c_str(), value);
  db->commit_transaction();
}

[[gnu::noinline]] void raw_save_all(sqlite3* db, const std::vector<std::string>& keys) {
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  // The conflict clause needs a unique id, here the primary key. A new id is inserted; an existing
  // one is updated from excluded.value, the value just offered. There is no WHERE on the update,
  // so an equal value is written again too.
  sqlite3_prepare_v2(db, "INSERT INTO stringtable (id, value) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET value = excluded.value",
                     -1, &st, nullptr);
  for (const std::string& key : keys) {
    sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, save_value.c_str(), static_cast<int>(save_value.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The flag picks the case: false saves into a table without these keys, true fills them in first
// so that each save meets an equal stored value. Every iteration starts from a new file, otherwise
// the second one would no longer see new keys.
void ours_saves(benchmark::State& state, bool again) {
  const std::vector<std::string> keys = save_keys();
  for (auto _ : state) {
    state.PauseTiming();
    db_server server;
    server.set_database_path(scratch("ours_saves.sqlite").c_str());
    server.initialize();
    server.m_remote = false;
    // Uses the server's own connection, so no second handle to the file is open during the timed
    // saves.
    if (again) fill(server.get_database()->get_handle(), keys);
    state.ResumeTiming();
    ours_save_all(server, keys);
    state.PauseTiming();
    // Shuts the server down while the clock is stopped, before the next iteration deletes and
    // recreates the file.
    server.finalize();
    state.ResumeTiming();
  }
}
// BENCHMARK_CAPTURE passes the last argument on as the again flag; the raw rows below are
// registered with the same pair of cases.
BENCHMARK_CAPTURE(ours_saves, new_keys, false)->Name("ours/settings_save_100000_new_keys_in_one_transaction")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_saves, again, true)->Name("ours/settings_save_100000_equal_values_again")->Unit(benchmark::kMillisecond);

void raw_saves(benchmark::State& state, bool again) {
  const std::vector<std::string> keys = save_keys();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = raw_open(scratch("raw_saves.sqlite"));
    // The raw side creates the table itself; the text primary key gives it the unique index that
    // the upsert depends on.
    sqlite3_exec(db, "create table stringtable (id text primary key, value text)", nullptr, nullptr, nullptr);
    if (again) fill(db, keys);
    state.ResumeTiming();
    raw_save_all(db, keys);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(raw_saves, new_keys, false)->Name("sqlite3_c_api/settings_save_100000_new_keys_in_one_transaction")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(raw_saves, again, true)->Name("sqlite3_c_api/settings_save_100000_equal_values_again")->Unit(benchmark::kMillisecond);

// A settings file of read_count text settings, made once for both readers.
const std::filesystem::path& settings_file() {
  // The lambda runs once, at the first call, and later calls return the same path. The readers
  // call this before their timed loops, so the fill is never measured. Nothing else may pass
  // "settings.sqlite" to scratch, since that would delete the shared file.
  static const std::filesystem::path file = [] {
    const auto path = scratch("settings.sqlite");
    db_server server;
    server.set_database_path(path.c_str());
    server.initialize();
    server.m_remote = false;
    sqlite::base* db = server.get_database();
    sqlite::set s(db);
    db->begin_transaction();
    for (int i = 0; i < read_count; ++i) {
      s.exec("insert into stringtable values (?, ?)", {var(("key" + std::to_string(i)).c_str()), var("a value of some length")});
    }
    db->commit_transaction();
    return path;
  }();
  return file;
}

void ours_point_reads(benchmark::State& state) {
  db_server server;
  server.set_database_path(settings_file().c_str());
  server.initialize();
  server.m_remote = false;
  std::vector<std::string> keys;
  // 7919 shares no factor with 100000, so the keys are a permutation: each is read once, in
  // scattered order. For example i = 13 gives 102947 % 100000 = 2947. The largest product,
  // 791892081, still fits an int.
  for (int i = 0; i < read_count; ++i) keys.push_back("key" + std::to_string((i * 7919) % read_count));
  for (auto _ : state) {
    string value;
    for (const std::string& key : keys) benchmark::DoNotOptimize(server.get_str_set()->load(key.c_str(), value));
  }
}
BENCHMARK(ours_point_reads)->Name("ours/point_read_100000_by_key")->Unit(benchmark::kMillisecond);

void raw_point_reads(benchmark::State& state) {
  sqlite3* db = raw_open(settings_file());
  std::vector<std::string> keys;
  // Same formula as in ours_point_reads, so both sides read the same keys in the same order.
  for (int i = 0; i < read_count; ++i) keys.push_back("key" + std::to_string((i * 7919) % read_count));
  sqlite3_stmt* st = nullptr;
  // Prepared once before the loop, so the raw row measures bind, step, copy and reset without any
  // SQL parsing.
  sqlite3_prepare_v2(db, "SELECT value FROM stringtable WHERE id = ?", -1, &st, nullptr);
  for (auto _ : state) {
    for (const std::string& key : keys) {
      sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) {
        // The column pointer is valid until the statement is stepped or reset, so the text is
        // copied out first. The copy also gives this side a value of its own to deliver, as load
        // does.
        std::string value(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
        benchmark::DoNotOptimize(value);
      }
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(raw_point_reads)->Name("sqlite3_c_api/point_read_100000_by_key")->Unit(benchmark::kMillisecond);

void ours_query(benchmark::State& state) {
  sqlite::base db;
  db.m_database_name = settings_file().c_str();
  db.connect();
  sqlite::set s(&db);
  for (auto _ : state) {
    s.query("select id, value from stringtable limit 10000");
    int64 bytes = 0;
    // The walk over the rows belongs to the timed work, so the row covers running the query as
    // well as reading each record through the set.
    for (s.first(); !s.eof(); s.next()) bytes += s.value_at(1).get_string_length();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(ours_query)->Name("ours/query_10000_rows_through_record_set")->Unit(benchmark::kMillisecond);

void raw_query(benchmark::State& state) {
  sqlite3* db = raw_open(settings_file());
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // Prepared in every iteration, because the other side also starts from the SQL text each time.
    sqlite3_prepare_v2(db, "select id, value from stringtable limit 10000", -1, &st, nullptr);
    // Both columns of all rows are copied before anything is summed, so the raw side pays for
    // holding a full result and not just for stepping through it.
    std::vector<std::pair<std::string, std::string>> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    sqlite3_finalize(st);
    int64 bytes = 0;
    // Each value has 22 characters, so a complete result of 10000 rows adds up to 220000 bytes.
    for (const auto& row : rows) bytes += static_cast<int64>(row.second.size());
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_close(db);
}
BENCHMARK(raw_query)->Name("sqlite3_c_api/query_10000_rows_through_record_set")->Unit(benchmark::kMillisecond);

}  // namespace
