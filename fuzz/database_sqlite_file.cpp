// A settings database file from any bytes: the connection opens it only when the file is sound
// (a damaged one is refused, nothing written to it), and then the settings statements run on it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/db_errors.h"
#include "database/sqlite/base.h"
#include "database/sqlite/set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zelq-fuzz-sqlite-file-" + std::to_string(::getpid()) + ".sqlite");
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(file.string() + suffix);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  sqlite::base db;
  db.m_database_name = file.c_str();
  try {
    if (db.connect() != 1) return 0;
  } catch (const database::DbErrors&) {
    return 0;
  }
  db.ensure_string_table("stringtable");
  sqlite::set s(&db);
  s.query("select value from stringtable where id = ?", {var("key")});
  s.exec("insert into stringtable (id, value) values (?, ?) on conflict(id) do update set value = excluded.value",
         {var("key"), var("value")});
  s.query("select count(*) from stringtable");
  return 0;
}
