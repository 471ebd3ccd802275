// The FTP client: a line-mode TCP socket of the socket engine that carries the control
// connection and runs the whole dialogue on the caller's thread. It writes one command, then runs
// rounds of its handler until the reply has arrived; data connections are made per command on
// the same handler. Nothing here lets a socket exception out: failures are reported to the
// notifications and answered as failure.
#pragma once

#include <cstdint>
#include <deque>

#include "containers/smart_pointer.h"
#include "containers/smart_pointer_array.h"
#include "containers/string_array.h"
#include "net/ftp/command.h"
#include "net/ftp/file_list_parser.h"
#include "net/ftp/logon_info.h"
#include "net/ftp/notification.h"
#include "net/ftp/reply.h"
#include "net/ftp/representation.h"
#include "net/ftp/transfer_target.h"
#include "net/sockets/tcp_socket.h"

namespace sockets {
class transfer_socket;
}

namespace ftp {

// The calendar fields of an MDTM answer in the layout of the C library's tm: the year in full
// (2024, not 124) and the month 1-12 (not 0-11), as the server wrote them.
struct time_record {
  int32 tm_sec = 0;
  int32 tm_min = 0;
  int32 tm_hour = 0;
  int32 tm_mday = 0;
  int32 tm_mon = 0;
  int32 tm_year = 0;
  int32 tm_wday = 0;
  int32 tm_yday = 0;
  int32 tm_isdst = 0;
};

class client_socket : virtual public ::sockets::tcp_socket {
public:
  using notification = ::ftp::notification;
  using observer_array = ::ftp::observer_array;

  enum e_tls_mode : int32 {
    tls_none = 0,
    // TLS from the first byte (port 990 unless the logon names another port).
    tls_implicit = 1,
    // AUTH TLS on the plain connection's own port.
    tls_explicit = 2,
  };

  // Bounds on what a server can make the client hold.
  static constexpr std::size_t max_queued_lines = 4096;
  static constexpr int32 max_reply_lines = 1024;
  static constexpr strsize max_reply_size = 256 * 1024;
  // The source file the reports name.
  static constexpr const char* source_file = "quelm\\net\\ftp\\ftp_client_socket";

  client_socket(::sockets::base_socket_handler& handler, const string& initial_directory);
  ~client_socket() override;

  // ---- socket engine -----------------------------------------------------------------------
  // Queues the control line (the engine hands it over without its line end); the last line of
  // the answer to AUTH TLS starts TLS.
  void OnLine(const string& line) override;
  // Notes a read whose line started TLS with clear text behind it.
  void OnReceive(char* bytes, std::size_t count) override;
  // A self-signed certificate passes only with accept_self_signed; the name check always holds.
  bool SSLNegotiate() override;
  void OnSSLConnectFailed() override;

  // ---- connection ----------------------------------------------------------------------------
  // Closes a connection in use first. False when the host cannot be reached.
  bool connect(const string& host, std::uint16_t port);
  // Marks the control connection for closing and forgets the representation.
  void close_connection();
  bool is_connected() const { return m_socket != ::winsock::INVALID_SOCKET; }
  bool is_transferring() const { return transfer_in_progress; }
  void set_resume(bool on) { resume = on; }
  bool get_resume() const { return resume; }
  void set_file_list_parser(ifile_list_parser* parser);
  // A null notification is ignored. attach is false when it was attached already.
  bool attach(notification* n) { return n != nullptr && observers.add(n); }
  bool detach(notification* n) { return n != nullptr && observers.remove(n); }
  observer_array& get_observers() { return observers; }
  void report_error(const string& message, const string& file, int32 line);

  // ---- dialogue ------------------------------------------------------------------------------
  bool send_command(command::e_command command, const string_array<>& arguments);
  // True when a reply was read and it is valid; the observers see it either way.
  bool read_reply(reply& received);
  bool execute(command::e_command command, const string_array<>& arguments, reply& received);
  // The oldest queued control line; false when none comes within reply_timeout_ms.
  bool read_line(string& line) override;

  // ---- one-command operations ------------------------------------------------------------------
  result noop();
  result system();
  result print_directory();
  result change_directory(const string& path);
  result change_to_parent();
  result make_directory(const string& path);
  result remove_directory(const string& path);
  result delete_file(const string& path);
  result help(const string& topic);
  result site(const string& text);
  result status(const string& path);
  result structure_mount(const string& path);
  // ALLO size, with "R" and the record size when one is given (above 0).
  result allocate(int64 size, int64 record_size = 0);
  result set_mode(transfer_mode mode);
  result set_structure(structure value);
  result rename(const string& from, const string& to);
  result reinitialize();
  result logout();
  // size: the number after the reply's first four characters (0 when none).
  result file_size(const string& path, int64& size);
  // text: the 14 characters YYYYMMDDhhmmss of the answer (a fraction cut off).
  result modification_time(const string& path, string& text);
  result file_time(const string& path, time_record& time);

  // ---- logon ---------------------------------------------------------------------------------
  // Connects, reads the greeting and walks the firewall type's sequence; true when logged on in
  // the start folder. Sets info.retry_with_tls when the server asked for TLS.
  bool logon(logon_info& info);

  // ---- data connections ----------------------------------------------------------------------
  result set_type(const representation& value);
  // TYPE only when the representation differs from the one set last.
  result set_representation(const representation& value);
  // PASV: the address (highest byte first in the reply) and port the server listens on.
  result passive(std::uint32_t& address, std::uint16_t& port);
  result port(const string& host, std::uint16_t port);
  result restart(int64 offset);
  // While a transfer runs only records the request (the loop ends at its next chunk);
  // otherwise sends ABOR.
  result abort_transfer();
  bool execute_data_command(command::e_command command, const string& path, const representation& value,
                            bool passive, int64 offset, itransfer_notification& target);
  static bool transfer_between_servers(client_socket& source, const string& source_path, client_socket& target,
                                       const string& target_path, const representation& value, bool source_passive);
  bool transfer_from(client_socket& source, const string& source_path, const string& target_path,
                     const representation& value, bool target_passive);

  // ---- listings and files ----------------------------------------------------------------------
  bool list(const string& path, smart_pointer_array<file_status>& files);
  bool list_names(const string& path, smart_pointer_array<file_status>& files, bool passive);
  bool list_names(const string& path, string_array<>& names, bool passive);
  bool list_lines(const string& path, string_array<>& lines, bool passive);
  bool receive_file(const string& remote_path, itransfer_notification& target, const representation& value);
  bool send_file(itransfer_notification& target, const string& remote_path, const representation& value);
  bool download_file(const string& remote_path, const string& local_path, const representation& value);
  bool upload_file(const string& local_path, const string& remote_path, const representation& value);

  // Members, as the dialogue uses them.
  int32 tls_mode = tls_none;
  // Seconds a data connection may stay without progress.
  int32 data_timeout = 10;
  string line_end = "\r\n";
  string initial_directory;
  ::memory transfer_buffer;
  std::deque<string> received_lines;
  smart_pointer<representation> current_representation;
  smart_pointer<ifile_list_parser> file_list_parser;
  bool transfer_in_progress = false;
  bool abort_requested = false;
  bool resume = true;
  observer_array observers;
  logon_info last_logon_info;
  // Not read by the client: its owner's record of a logon that worked.
  int32 logged_on = 0;
  bool accept_self_signed = false;
  // How long read_line waits for a line.
  int64 reply_timeout_ms = 100000;
  // Downloads and uploads of files over a connection the server listens for (PASV), not one
  // the client listens for (PORT).
  bool passive_transfers = false;
  // A listing longer than this is stopped and refused.
  int64 max_listing_size = 64 * 1024 * 1024;

private:
  friend class data_transfer;

  result exchange(command::e_command command, const string_array<>& arguments);
  result exchange(command::e_command command);
  result exchange(command::e_command command, const string& argument);
  // Notifications in order, the count read again after each call.
  template <class CALL>
  void notify(CALL&& call);
  // Runs handler rounds until the control socket has left the handler (bounded).
  void wait_until_closed();
  // AUTH TLS on the open control connection (the answer's last line starts TLS, OnLine), then
  // waits for the handshake.
  bool start_tls();
  // Reads replies after a NOOP until its own: the dialogue is in step again after an abort.
  bool resynchronize();
  // SIZE after the representation is set; false (size 0) when the server tells no size.
  bool remote_size(const string& remote_path, const representation& value, int64& size);
  bool list_into(command::e_command command, const string& path, bool passive, output_stream& stream);
  // One handler round, or a short sleep when another thread drives the socket.
  void pump(long seconds, long microseconds);
  void set_tls_host(const string& host);
  // TLS sessions for the data connections (SSL_SESSION, held here).
  void* session_to_offer();
  void keep_data_session(::sockets::tcp_socket& data, void* offered);
  void forget_sessions();

  // Bytes above which a transfer that collects text stops (0: none).
  int64 m_receive_limit = 0;
  bool m_protection_set = false;
  // AUTH TLS is out: the reply it gets, put together line by line as it arrives, starts TLS.
  bool m_tls_at_reply = false;
  reply_reader m_tls_reply{max_reply_lines, max_reply_size};
  bool m_clear_behind_tls = false;
  bool m_tls_failed = false;
  void* m_data_session = nullptr;
  void* m_control_session = nullptr;
};

}  // namespace ftp

namespace ftp {

template <class CALL>
void client_socket::notify(CALL&& call) {
  for (int i = 0; i < observers.get_count(); ++i) call(*observers.element_at(i));
}

}  // namespace ftp
