// The simple database's statement parser (select and insert) on any text, against a small
// database of one table made on first use, so accepted inserts really append rows.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/simpledb/base.h"
#include "database/simpledb/set.h"

namespace {

simpledb::base& connection() {
  static simpledb::base* db = [] {
    const auto root = std::filesystem::temp_directory_path() / ("zelq-fuzz-simpledb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "database" / "d" / "T");
    std::ofstream(root / "database" / "d" / "meta.xml") << "<database/>";
    std::ofstream(root / "database" / "d" / "T" / "meta.xml")
        << "<table><fields><field name='a' size='8' type='text'/><field name='b' size='4' type='text'/></fields></table>";
    auto* made = new simpledb::base();
    made->set_data_folders(root.string(), root.string());
    made->m_database_name = "d";
    made->connect();
    return made;
  }();
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  simpledb::set s(&connection());
  try {
    s.exec(text.c_str());
  } catch (...) {
    // Parse errors of the select form leave exec by design.
  }
  // Keep the table small so every run reads it quickly.
  std::error_code ignored;
  const std::string data_file = connection().get_folder() + "/T/fixed.txt";
  if (std::filesystem::exists(data_file, ignored) && std::filesystem::file_size(data_file, ignored) > 65536) {
    std::ofstream(data_file, std::ios::trunc);
  }
  return 0;
}
