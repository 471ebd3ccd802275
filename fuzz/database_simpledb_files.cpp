// The files of a simple database from any bytes: a table's meta.xml (first byte even), or the
// rows of a table's data file (first byte odd), and the result set's stream form of the same
// bytes. Readers stop at the end and never read past it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "database/fields.h"
#include "database/simpledb/base.h"
#include "database/simpledb/table.h"
#include "streams/byte_stream.h"

namespace {

simpledb::base& connection() {
  static simpledb::base* db = [] {
    const auto root = std::filesystem::temp_directory_path() / ("zelq-fuzz-simpledb-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "database" / "d" / "T");
    std::filesystem::create_directories(root / "database" / "d" / "M");
    std::ofstream(root / "database" / "d" / "meta.xml") << "<database/>";
    std::ofstream(root / "database" / "d" / "T" / "meta.xml")
        << "<table><fields><field name='a' size='8' type='text'/><field name='n' size='4'/>"
           "<field name='b' size='300' type='TEXT'/></fields></table>";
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
  {
    memory_file f(nullptr, data, size);
    file::byte_istream in(&f);
    database::result_set r;
    r.read(in);
  }
  if (size == 0) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  simpledb::base& db = connection();
  if ((data[0] & 1) == 0) {
    std::ofstream(db.get_folder() + "/M/meta.xml", std::ios::binary | std::ios::trunc) << body;
    std::filesystem::remove(db.get_folder() + "/M/fixed.txt");
    try {
      simpledb::table t(&db, "M");
    } catch (const simpledb::table_error&) {
    }
    return 0;
  }
  simpledb::table t(&db, "T");
  std::istringstream in(body);
  for (int guard = 0; guard < 4096 && in.peek() != std::char_traits<char>::eof(); ++guard) {
    simpledb::record_row row;
    row.m_table = &t;
    if (!row.read(in)) break;
  }
  return 0;
}
