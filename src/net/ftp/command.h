// The FTP command catalogue: for each command its word, its syntax, how many arguments it takes
// (and may leave out), its kind and whether it moves data. One table serves the whole process;
// it is made on first use, and the session's finalisation drops it so that the next use makes
// it again. The FTP client (client_socket.h) sends only these commands.
#pragma once

#include <map>

#include "containers/smart_pointer.h"
#include "text/string.h"

namespace ftp {

// The root of the FTP layer's interfaces: an object with no operations of its own.
class iinterface : virtual public ::object {};

namespace command {

enum e_command : int32 {
  abor, acct, allo, appe, cdup, cwd, dele, help, list, mdtm, mkd, mode, nlst, noop, open, pass, pasv, port,
  pwd, quit, rein, rest, retr, rmd, rnfr, rnto, site, size, smnt, stat, stor, stou, stru, syst, type, user,
  prot,
  // FTP over TLS on the control connection's own port (RFC 4217).
  auth, pbsz,
  command_count
};

// Where a command's data goes.
enum e_data : int32 { data_read = 0, data_write = 1, data_none = 2 };

class iextended_info : public iinterface {
public:
  virtual string get_name() const = 0;
  virtual string get_syntax() const = 0;
  virtual int32 get_argument_count() const = 0;
  virtual int32 get_optional_argument_count() const = 0;
  virtual int32 get_kind() const = 0;
  virtual int32 get_data_channel() const = 0;
};

class extended_info : public iextended_info {
public:
  extended_info(const char* name, const char* syntax, int32 arguments, int32 optional, int32 kind, int32 data)
      : m_name(name), m_syntax(syntax), m_arguments(arguments), m_optional(optional), m_kind(kind), m_data(data) {}
  string get_name() const override { return m_name; }
  string get_syntax() const override { return m_syntax; }
  int32 get_argument_count() const override { return m_arguments; }
  int32 get_optional_argument_count() const override { return m_optional; }
  int32 get_kind() const override { return m_kind; }
  int32 get_data_channel() const override { return m_data; }

private:
  string m_name;
  string m_syntax;
  int32 m_arguments;
  int32 m_optional;
  int32 m_kind;
  int32 m_data;
};

using info_table = std::map<e_command, smart_pointer<extended_info>>;

// The process's table, made on first use (thread-safe); every command has its entry.
const info_table& info2();
// The entry of a command; null for a value outside the table.
const extended_info* info(e_command command);
// Drops the table (the next use makes it again). Entries handed out stay valid while held.
void destroy_info2();
// Whether the table exists now.
bool info2_exists();

bool is_data_command(e_command command);
bool is_data_read(e_command command);
bool is_data_write(e_command command);

}  // namespace command
}  // namespace ftp
