// The SMTP server dialogue.
#include "net/mail/smtpd_socket.h"

#include <cstring>

#include "net/sockets/base_socket_handler.h"
#include "platform/winsock/winsock.h"
#include "text/parse/parse.h"

namespace sockets {

smtpd_socket::smtpd_socket(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler), tcp_socket(handler) {
  SetLineProtocol(true);
  // A mail ends only at CR LF "." CR LF, however the reads fall.
  SetExactLineEnds(true);
  // RFC 5321 4.5.3.2: five minutes for a command and between commands, three for each block of
  // a mail's text.
  SetServerTimeouts({300, 180, 300, 300});
}

string smtpd_socket::get_host_name() {
  if (m_host_name.has_char()) return m_host_name;
  char name[256] = {};
  if (winsock::gethostname(name, static_cast<int>(sizeof name - 1)) != 0 || name[0] == 0) return string("localhost");
  return string(name);
}

void smtpd_socket::OnAccept() { reply("220 ESMTP; \r\n"); }

void smtpd_socket::OnLineTooLong() {
  // RFC 5321's reply for a line past the size limits (4.5.3.1); the session is over.
  on_session_end(line_too_long);
  write("500 Line too long\r\n", 19);
  base_socket::OnLineTooLong();
}

void smtpd_socket::reply(const char* text) {
  write(text, static_cast<memsize>(std::strlen(text)));
  // A reply ends a command; after "354" the mail's text streams in.
  if (m_data) RequestHeadReceived();
  else AwaitNextRequest();
}

void smtpd_socket::end_transaction() {
  m_sender = false;
  m_recipients = 0;
  m_mail_bytes = 0;
  m_too_large = false;
}

bool smtpd_socket::count_bytes(std::size_t bytes) {
  if (m_too_large) return false;
  m_mail_bytes += bytes;
  if (m_mail_bytes <= m_max_mail_bytes && static_cast<std::size_t>(m_pending_header.get_length()) <= m_max_header_bytes)
    return true;
  // The rest of the mail is read and dropped; its end is answered with a refusal.
  m_too_large = true;
  m_pending_header = "";
  on_session_end(mail_too_large);
  return false;
}

void smtpd_socket::report_pending_header() {
  if (m_pending_header.is_empty()) return;
  str::parse parser(m_pending_header.c_str(), m_pending_header.get_length(), ":");
  string key = parser.next_token();
  key.make_lower();
  const string value = parser.get_rest();
  m_pending_header = "";
  on_header(id(key), value);
}

void smtpd_socket::end_mail() {
  m_data = false;
  m_header = false;
  m_pending_header = "";
  if (m_too_large) {
    on_reset();
    reply("552 Mail too large\r\n");
  } else {
    reply(on_mail_complete() ? "250 OK\r\n" : "550 Failed\r\n");
  }
  end_transaction();
}

void smtpd_socket::on_data_line(const string& line) {
  // The mail ends only at CR LF "." CR LF (RFC 5321 4.1.1.4): a dot between bare LFs or CRs is
  // text, or a client's relay could end one mail there and have the rest read as another.
  const bool after_crlf = m_after_crlf;
  m_after_crlf = line_ending() == line_end_kind::crlf;
  if (line == "." && after_crlf && m_after_crlf) {
    // Also a mail without a blank line after its header block ends here.
    if (m_header && !m_too_large) {
      report_pending_header();
      m_header = false;
      on_header_complete();
    }
    end_mail();
    return;
  }
  // Every line of the mail is dot-stuffed by the client, header lines too; a lone dot that ends
  // nothing is kept as it came.
  const string text = line.get_length() > 1 && line[0] == '.' ? line.mid(1) : line;
  if (!count_bytes(static_cast<std::size_t>(text.get_length()) + 2)) return;
  if (!m_header) {
    on_body_line(text);
    return;
  }
  if (text.has_char() && (text[0] == ' ' || text[0] == '\t')) {
    m_pending_header += text;
    count_bytes(0);
    return;
  }
  report_pending_header();
  if (text.has_char()) {
    m_pending_header = text;
    count_bytes(0);
    return;
  }
  m_header = false;
  on_header_complete();
}

bool smtpd_socket::take_address(const string& line, ::net::email_address& address) {
  str::parse parser(line.c_str(), line.get_length(), ":");
  parser.next_token();
  parser.next_token();
  address = ::net::email_address(parser.get_rest().c_str());
  // Domains compare without case; the local part is the receiving system's and keeps its case.
  address.domain.make_lower();
  address.top.make_lower();
  address.sub.make_lower();
  if (static_cast<std::size_t>(address.name.get_length()) > max_name_length) {
    on_session_end(name_too_long);
    reply("500 Name too long.\r\n");
    return false;
  }
  if (static_cast<std::size_t>(address.domain.get_length()) > max_domain_length) {
    on_session_end(domain_too_long);
    reply("500 Domain too long.\r\n");
    return false;
  }
  return true;
}

void smtpd_socket::OnLine(const string& line) {
  if (m_data) {
    on_data_line(line);
    return;
  }
  str::parse parser(line.c_str(), line.get_length());
  string command = parser.next_token();
  command.make_upper();
  if (command == "EHLO" || command == "HELO") {
    if (on_hello(parser.get_rest())) {
      m_hello = true;
      end_transaction();
      reply(("250 " + get_host_name() + "\r\n").c_str());
    } else {
      reply("550 Failed\r\n");
    }
    return;
  }
  if (!m_hello) {
    on_session_end(missing_hello);
    SetCloseAndDelete(true);
    return;
  }
  if (command == "MAIL") {
    if (m_sender) {
      reply("503 Bad sequence of commands\r\n");
      return;
    }
    ::net::email_address address;
    if (!take_address(line, address)) return;
    m_sender = on_mail_from(address);
    reply(m_sender ? "250 OK\r\n" : "550 Failed\r\n");
  } else if (command == "RCPT") {
    if (!m_sender) {
      reply("503 Bad sequence of commands\r\n");
      return;
    }
    ::net::email_address address;
    if (!take_address(line, address)) return;
    const bool accepted = on_rcpt_to(address);
    if (accepted) ++m_recipients;
    reply(accepted ? "250 OK\r\n" : "553 Failed\r\n");
  } else if (command == "DATA") {
    if (m_recipients == 0) {
      reply("503 Bad sequence of commands\r\n");
      return;
    }
    m_after_crlf = line_ending() == line_end_kind::crlf;
    m_data = true;
    m_header = true;
    m_pending_header = "";
    reply("354 Enter mail, end with \".\" on a line by itself\r\n");
  } else if (command == "RSET") {
    m_data = false;
    m_header = false;
    end_transaction();
    on_reset();
    reply("250 OK\r\n");
  } else if (command == "QUIT") {
    on_session_end(quit);
    reply("221 Bye Bye\r\n");
    SetCloseAndDelete(true);
  } else if (command == "NOOP") {
    reply("250 OK\r\n");
  } else if (!on_other_command(command, parser.get_rest())) {
    reply("502 Command not implemented\r\n");
  }
}

}  // namespace sockets
