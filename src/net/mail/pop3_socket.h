// The POP3 dialogue of one connection, line by line: greeting, STLS when asked for, USER,
// PASS, the session's transaction command, and the end of the transaction (QUIT when the
// session is synchronous, else idle until the next "+OK").
#pragma once

#include <cstdint>
#include <string_view>

#include "net/sockets/tcp_socket.h"

namespace mail {

class pop3;

class pop3_socket : virtual public sockets::tcp_socket {
public:
  // States; the run loop tests state_finished.
  enum : int32 {
    state_greeting = 0,
    state_stls = 1,
    state_user = 2,
    state_pass = 3,  // also idle: the next "+OK" starts the transaction command
    state_uidl = 4,
    state_uidl_list = 5,
    state_fetch = 6,
    state_fetch_header = 7,
    state_fetch_body = 8,
    state_finished = 9,
    state_stat = 10,
    state_top = 11,
    state_top_header = 12,
    state_top_body = 13,
    state_other = 14,  // a command without a state of its own: one reply line
    state_list = 15,
    state_retr = 18,
    state_retr_header = 19,
    state_retr_body = 20,
    state_quit = 21,
  };

  explicit pop3_socket(sockets::base_socket_handler& handler);

  void OnLine(const string& line) override;
  // The end of the STLS handshake: the log-in goes on.
  void OnConnect() override;

  pop3* m_ppop3 = nullptr;
  bool m_tls = false;
  // Set before the greeting arrives: the connection is upgraded with STLS first.
  bool m_stls = false;
  string m_header_name;
  string m_header_value;
  int32 m_state = state_greeting;
  // No answer is owed: a transaction ended and the connection waits.
  bool m_idle = false;
  // The server's certificate must name this host.
  string m_host;
  // Commands sent so far: a new one starts the time its answer may take.
  std::uint64_t m_commands_sent = 0;

private:
  void send_command(std::string_view command);
  void fail(std::string_view why);
  bool fetch_next();
  void end_transaction();
  void start_transaction();
  void reset_headers();
  void store_header();
  void parse_header_line(const string& line);
  void add_header_text(const string& line);
  // False (and the run ends as failed) once the texts outgrow the session's limit.
  bool within_limit(std::size_t more);

  bool m_upgrading = false;
  std::size_t m_received = 0;
};

}  // namespace mail
