// The FTP command catalogue.
#include "net/ftp/command.h"

#include <memory>
#include <mutex>

namespace ftp::command {

namespace {

// Turns a constant table of FTP commands into a map of entries and answers questions about a
// command from it. info2 builds the map under the lock when there is none, info looks a command up
// in it, and the three data predicates reach info through ftp_data_of. destroy_info2 empties the
// same global pointer, so a reference got earlier from info2 must not be used after it.
struct ftp_command_row {
  const char* name;
  const char* syntax;
  // Counts the optional arguments too: ALLO has 3 with 2 optional, so 1 is required.
  int32 arguments;
  int32 optional;
  int32 kind;
  // Holds an e_data value: LIST has 0 (data_read), STOR 1 (data_write) and ABOR 2 (data_none).
  int32 data;
};

// In the order of e_command.
constexpr ftp_command_row ftp_command_rows[command_count] = {
    {"ABOR", "ABOR <CRLF>", 0, 0, 1, 2},
    {"ACCT", "ACCT <SP> <account-information> <CRLF>", 1, 0, 1, 2},
    {"ALLO", "ALLO <SP> <decimal-integer> [<SP> R <SP> <decimal-integer>] <CRLF>", 3, 2, 1, 2},
    {"APPE", "APPE <SP> <pathname> <CRLF>", 1, 0, 1, 1},
    {"CDUP", "CDUP <CRLF>", 0, 0, 1, 2},
    {"CWD", "CWD <SP> <pathname> <CRLF>", 1, 0, 1, 2},
    {"DELE", "DELE <SP> <pathname> <CRLF>", 1, 0, 1, 2},
    {"HELP", "HELP [<SP> <string>] <CRLF>", 1, 1, 1, 2},
    {"LIST", "LIST [<SP> <pathname>] <CRLF>", 1, 1, 1, 0},
    {"MDTM", "MDTM <SP> <pathname> <CRLF>", 1, 0, 2, 2},
    {"MKD", "MKD <SP> <pathname> <CRLF>", 1, 0, 1, 2},
    {"MODE", "MODE <SP> <mode-code> <CRLF>", 1, 0, 1, 2},
    {"NLST", "NLST [<SP> <pathname>] <CRLF>", 1, 1, 1, 0},
    {"NOOP", "NOOP <CRLF>", 0, 0, 1, 2},
    {"OPEN", "OPEN <SP> <string> <CRLF>", 1, 0, 0, 2},
    {"PASS", "PASS <SP> <password> <CRLF>", 1, 0, 1, 2},
    {"PASV", "PASV <CRLF>", 0, 0, 1, 2},
    {"PORT", "PORT <SP> <host-port> <CRLF>", 1, 0, 1, 2},
    {"PWD", "PWD <CRLF>", 0, 0, 1, 2},
    {"QUIT", "QUIT <CRLF>", 0, 0, 1, 2},
    {"REIN", "REIN <CRLF>", 0, 0, 1, 2},
    {"REST", "REST <SP> <marker> <CRLF>", 1, 0, 1, 2},
    {"RETR", "RETR <SP> <pathname> <CRLF>", 1, 0, 1, 0},
    {"RMD", "RMD <SP> <pathname> <CRLF>", 1, 0, 1, 2},
    {"RNFR", "RNFR <SP> <pathname> <CRLF>", 1, 0, 1, 2},
    {"RNTO", "RNTO <SP> <pathname> <CRLF>", 1, 0, 1, 2},
    {"SITE", "SITE <SP> <string> <CRLF>", 1, 0, 1, 2},
    {"SIZE", "SIZE <SP> <pathname> <CRLF>", 1, 0, 2, 2},
    {"SMNT", "SMNT <SP> <pathname> <CRLF>", 1, 0, 1, 2},
    {"STAT", "STAT [<SP> <pathname>] <CRLF>", 1, 1, 1, 2},
    {"STOR", "STOR <SP> <pathname> <CRLF>", 1, 0, 1, 1},
    {"STOU", "STOU <CRLF>", 0, 0, 1, 1},
    {"STRU", "STRU <SP> <structure-code> <CRLF>", 1, 0, 1, 2},
    {"SYST", "SYST <CRLF>", 0, 0, 1, 2},
    {"TYPE", "TYPE <SP> <type-code> <CRLF>", 1, 0, 1, 2},
    {"USER", "USER <SP> <username> <CRLF>", 1, 0, 1, 2},
    {"PROT", "PROT <SP> <prot level> <CRLF>", 1, 0, 1, 2},
    {"AUTH", "AUTH <SP> <mechanism-name> <CRLF>", 1, 0, 1, 2},
    {"PBSZ", "PBSZ <SP> <decimal-integer> <CRLF>", 1, 0, 1, 2},
};

// Not recursive, so code that holds it must not call info2, info or a data predicate.
std::mutex g_ftp_table_lock;
std::unique_ptr<info_table> g_ftp_table;

}  // namespace

const info_table& info2() {
  std::lock_guard hold(g_ftp_table_lock);
  if (!g_ftp_table) {
    // The map is filled in a local and published only when complete; if an allocation throws, the
    // global stays null and the next call starts again.
    auto made = std::make_unique<info_table>();
    for (int32 i = 0; i < command_count; ++i) {
      // The row index becomes the key, so a row out of step with the enum would describe the wrong
      // command.
      const ftp_command_row& row = ftp_command_rows[i];
      (*made)[static_cast<e_command>(i)] = smart_pointer<extended_info>(adopt_new(
          new extended_info(row.name, row.syntax, row.arguments, row.optional, row.kind, row.data)));
    }
    g_ftp_table = std::move(made);
  }
  return *g_ftp_table;
}

const extended_info* info(e_command command) {
  const info_table& table = info2();
  const auto at = table.find(command);
  return at == table.end() ? nullptr : at->second.get();
}

void destroy_info2() {
  // Declared outside the locked block, so the entries are destroyed after the lock is released.
  std::unique_ptr<info_table> gone;
  {
    std::lock_guard hold(g_ftp_table_lock);
    gone = std::move(g_ftp_table);
  }
}

bool info2_exists() {
  std::lock_guard hold(g_ftp_table_lock);
  return g_ftp_table != nullptr;
}

namespace {
int32 ftp_data_of(e_command command) {
  const extended_info* entry = info(command);
  // A value with no entry counts as data_none, so all three predicates answer false for it.
  return entry != nullptr ? entry->get_data_channel() : data_none;
}
}  // namespace

bool is_data_command(e_command command) { return ftp_data_of(command) != data_none; }
bool is_data_read(e_command command) { return ftp_data_of(command) == data_read; }
bool is_data_write(e_command command) { return ftp_data_of(command) == data_write; }

}  // namespace ftp::command
