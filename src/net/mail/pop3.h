// A POP3 mailbox session: one connection at a time to the mail server over TLS (port 995), on a
// thread of its own or on the caller's. The log-in is followed by one transaction command
// (STAT, LIST n, TOP, RETR, UIDL fetching every listed message, or another command), then QUIT
// or a wait for the next one. Results come through the hooks and the members below;
// `simple_pop3` keeps its settings as texts and its numbers as members.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "multithreading/critical_section.h"
#include "multithreading/event.h"
#include "net/sockets/socket_handler.h"
#include "object_model/object.h"
#include "text/string.h"
#include "values/property_set.h"

namespace mail {

class pop3_socket;

class pop3 : virtual public ::object {
public:
  explicit pop3(quelm::application* app = nullptr);
  ~pop3() override;

  virtual string get_user() { return string(); }
  virtual string get_pass() { return string(); }
  // The server's name or address, optionally with ":port" ("[v6]:port" for an IPv6 address).
  virtual string get_host() { return string(); }
  // The command run after the log-in.
  virtual string get_transaction() { return string("STAT"); }
  virtual void set_stat_count(int32 count) { (void)count; }
  virtual void set_stat_size(int32 size) { (void)size; }
  virtual void set_list_size(int32 size) { (void)size; }
  // Not called by the session; for applications that extend it.
  virtual void extension_hook() {}
  // Starts a run unless one is running: on the calling thread when synchronous, else on a
  // thread of its own.
  virtual void start();
  // One message has been fetched completely (current id, texts and headers hold it).
  virtual void on_message() {}
  // The UIDL listing has been read.
  virtual void on_uidl_list() {}
  // One connection, to its end: 0, or -1 when it failed (`m_error` says why).
  virtual int32 run();
  // A transaction ended and the connection stays open.
  virtual void on_idle() {}

  // Ends a run at its next round (an idle session's too).
  void stop();
  // True once a run ended with a failure: no connection, a refused log-in or command, a
  // failed TLS check, the connection lost, no answer in time or a message past the limit.
  bool failed() const { return m_failed; }

  sockets::socket_handler m_handler;
  smart_pointer<pop3_socket> m_psocket;
  ::event m_done;
  string_array<> m_message_numbers;
  string_array<> m_unique_ids;
  string m_id;
  string m_header_text;
  string m_body_text;
  property_set m_headers;
  int32 m_header_lines = 0;
  critical_section m_lock;
  bool m_running = false;
  bool m_synch = false;

  // The port when get_host names none.
  std::uint16_t m_port = 995;
  // false: connect in clear to the port and upgrade with STLS before the log-in (no password
  // ever goes out in clear: a server that refuses STLS ends the run).
  bool m_implicit_tls = true;
  // Off only when a caller says so: the server's certificate and host name are checked
  // before the user name and password are sent.
  bool m_check_certificate = true;
  // A run ends as failed when the server leaves a command unanswered this long,
  int32 m_answer_seconds = 240;
  // and when one command's whole answer takes longer than this (milliseconds, as the HTTP
  // client's "max_time"): a server that trickles a line now and then is never silent that long.
  std::int64_t m_max_time_ms = 60 * 60 * 1000;
  // What one message (header and body text) or one UIDL listing may hold.
  std::size_t m_max_message_bytes = 64 * 1024 * 1024;
  bool m_failed = false;
  string m_error;

private:
  static uint32 thread_procedure(void* session);
};

class simple_pop3 : virtual public pop3 {
public:
  explicit simple_pop3(quelm::application* app = nullptr);

  string get_user() override { return m_user; }
  string get_pass() override { return m_pass; }
  string get_host() override { return m_host; }
  string get_transaction() override { return m_command; }
  void set_stat_count(int32 count) override { m_stat_count = count; }
  void set_stat_size(int32 size) override { m_stat_size = size; }
  void set_list_size(int32 size) override { m_list_size = size; }
  void on_message() override {}

  string m_user;
  string m_pass;
  string m_host;
  string m_command;
  int32 m_stat_count = 0;
  int32 m_stat_size = 0;
  int32 m_list_size = 0;
};

}  // namespace mail
