// The server side of SMTP: an accepted connection that speaks the command dialogue (HELO/EHLO,
// MAIL, RCPT, DATA, RSET, QUIT, NOOP), checks the length limits of addresses and of the mail,
// splits the mail into header lines and body lines and hands everything to hooks an
// application overrides. It decides the replies from the hooks' answers and keeps no mail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/mail/email_address.h"
#include "net/sockets/tcp_socket.h"
#include "text/id.h"

namespace sockets {

class smtpd_socket : virtual public tcp_socket {
public:
  // Why on_session_end is called.
  enum reason : int32 {
    missing_hello = 0,    // a command other than HELO/EHLO before a greeting was accepted
    name_too_long = 1,    // the local part of a MAIL or RCPT address is longer than 64 bytes
    domain_too_long = 2,  // its domain is longer than 255 bytes
    quit = 3,             // QUIT received
    mail_too_large = 4,   // the mail (or one header) outgrew its limit; the mail is refused
    line_too_long = 5,    // a line past the engine's bound; the connection ends
  };

  static constexpr std::size_t max_name_length = 64;
  static constexpr std::size_t max_domain_length = 255;

  explicit smtpd_socket(base_socket_handler& handler);

  virtual bool on_hello(const string& domain) = 0;
  virtual bool on_mail_from(const ::net::email_address& address) = 0;
  virtual bool on_rcpt_to(const ::net::email_address& address) = 0;
  virtual void on_header(const id& key, const string& value) = 0;
  virtual void on_header_complete() = 0;
  // One body line with its dot-stuffing removed.
  virtual void on_body_line(const string& line) = 0;
  virtual bool on_mail_complete() = 0;
  virtual void on_reset() = 0;
  virtual void on_session_end(reason why) = 0;
  // A command the socket does not know; true when the hook has answered it, else the socket
  // answers "502 Command not implemented".
  virtual bool on_other_command(const string& command, const string& arguments) = 0;

  // The name announced in the reply to HELO/EHLO: m_host_name, else this machine's name.
  virtual string get_host_name();

  // Sends the greeting.
  void OnAccept() override;
  void OnLine(const string& line) override;
  // Answered "500 Line too long" before the connection ends: where that line ends is not known,
  // so nothing after it can be read as a command or as the mail's text.
  void OnLineTooLong() override;

  bool m_hello = false;
  bool m_data = false;
  bool m_header = false;
  string m_pending_header;
  string m_host_name;
  // What one header (with its continuation lines) and one whole mail may hold.
  std::size_t m_max_header_bytes = 64 * 1024;
  std::size_t m_max_mail_bytes = 32 * 1024 * 1024;

private:
  void reply(const char* text);
  void on_data_line(const string& line);
  void report_pending_header();
  void end_mail();
  void end_transaction();
  bool count_bytes(std::size_t bytes);
  // The address of a MAIL or RCPT line, checked against the limits; false after a refusal.
  bool take_address(const string& line, ::net::email_address& address);

  // The transaction: an accepted sender, accepted recipients, the mail's size so far.
  bool m_sender = false;
  int m_recipients = 0;
  std::size_t m_mail_bytes = 0;
  bool m_too_large = false;
  // The last line of the mail (or the DATA command) ended in CR LF.
  bool m_after_crlf = true;
};

}  // namespace sockets
