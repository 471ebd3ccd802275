// The SMTP client dialogue.
#include "net/mail/smtp_socket.h"

#include <string>
#include <string_view>

#include "net/mail/email_department.h"
#include "net/mail/mail_wire.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"
#include "platform/winsock/winsock.h"
#include "quelm/credentials.h"
#include "text/str.h"
#include "text/unicode/base64.h"

namespace sockets {

namespace {

// Large enough for any mail's piece, small enough that nothing waits on one huge buffer.
constexpr std::size_t smtp_write_block = 64 * 1024;

std::string_view smtp_first_word(std::string_view text, std::string_view& rest) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  std::size_t end = start;
  while (end < text.size() && text[end] != ' ') ++end;
  rest = text.substr(end);
  return text.substr(start, end - start);
}

bool smtp_lists_login(std::string_view mechanisms) {
  while (!mechanisms.empty()) {
    std::string_view rest;
    const std::string_view word = smtp_first_word(mechanisms, rest);
    if (word.empty()) break;
    if (str::iequals(word, "login")) return true;
    mechanisms = rest;
  }
  return false;
}

}  // namespace

smtp_socket::smtp_socket(base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler), tcp_socket(handler) {
  SetLineProtocol(true);
  // A reply may switch the connection to TLS: its CR LF is read whole before the handshake
  // takes the socket, so no LF of it reaches the TLS records.
  SetExactLineEnds(true);
}

string smtp_socket::get_hello_name() {
  if (m_pdepartment != nullptr) {
    const string configured = m_pdepartment->get_hello_name();
    // One word of printable characters, or it could end the command line early.
    bool one_word = configured.has_char();
    for (const char c : configured.view())
      one_word = one_word && static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    if (one_word) return configured;
  }
  char name[256] = {};
  if (winsock::gethostname(name, static_cast<int>(sizeof name - 1)) != 0 || name[0] == 0) return string("localhost");
  return string(name);
}

string smtp_socket::get_user() {
  if (m_pdepartment == nullptr) return string();
  string user;
  string password;
  m_pdepartment->get_credentials(m_host, user, password);
  quelm::wipe_text(password);
  return user;
}

string smtp_socket::get_password() {
  if (m_pdepartment == nullptr) return string();
  string user;
  string password;
  m_pdepartment->get_credentials(m_host, user, password);
  return password;
}

void smtp_socket::send_command(const std::string& command) { write(command.data(), command.size()); }

void smtp_socket::fail(std::string_view why) {
  m_failure = string(mail::bounded(why));
  send_command("QUIT\r\n");
  m_state = state_refused;
  SetCloseAndDelete(true);
}

void smtp_socket::send_mail_from() {
  string why;
  if (!::net::email_department::check_mail(m_email, why)) {
    fail(why.view());
    return;
  }
  send_command("MAIL FROM:<" + std::string(m_email.sender.to_string().c_str()) + ">\r\n");
  m_state = state_mail_from;
}

void smtp_socket::send_message() {
  std::string data;
  const std::string subject = mail::encoded_words(m_email.subject.view());
  data += subject.empty() ? "Subject: \r\n" : "Subject:  " + subject + "\r\n";
  m_email.prepare_headers();
  if (!mail::append_header_block(data, m_email.header_text.view())) {
    // Checked before MAIL FROM; a mail changed since then ends the connection unsent.
    m_failure = "the mail's header text is not a block of header lines";
    m_state = state_refused;
    SetCloseAndDelete(true);
    return;
  }
  data += "Content-Type: text/plain; charset=\"utf-8\"\r\n";
  data += "\r\n";
  mail::append_dot_stuffed(data, m_email.body.view());
  data += ".\r\n";
  for (std::size_t at = 0; at < data.size(); at += smtp_write_block)
    write(data.data() + at, std::min(smtp_write_block, data.size() - at));
}

void smtp_socket::on_ehlo_line(std::string_view line) {
  const mail::smtp_reply reply = mail::parse_smtp_reply(line);
  if (reply.code == 250) {
    std::string_view rest;
    const std::string_view keyword = smtp_first_word(reply.text, rest);
    if (str::iequals(keyword, "STARTTLS")) m_offers_starttls = true;
    if (str::iequals(keyword, "AUTH") && smtp_lists_login(rest)) m_offers_auth_login = true;
    if (str::istarts_with(keyword, "AUTH=") && smtp_lists_login(reply.text.substr(5))) m_offers_auth_login = true;
    if (!reply.last) return;
    if (m_offers_starttls && !tls_active()) {
      send_command("STARTTLS\r\n");
      m_state = state_starttls;
      return;
    }
    if (m_offers_auth_login) {
      // Credentials never cross the network in clear.
      if (!tls_active()) {
        Log("smtp_socket", 0, "the server offers AUTH LOGIN without TLS: the mail goes unauthenticated", LOG_LEVEL_INFO);
      } else if (get_user().has_char()) {
        send_command("AUTH LOGIN\r\n");
        m_state = state_auth;
        return;
      }
    }
    send_mail_from();
    return;
  }
  if (!reply.refusal() || !reply.last) return;
  if (reply.code >= 500 && !m_helo_sent) {
    // A server that does not know EHLO.
    m_helo_sent = true;
    send_command("HELO " + std::string(get_hello_name().c_str()) + "\r\n");
    return;
  }
  fail(line);
}

void smtp_socket::OnConnect() {
  if (!m_upgrading) return;
  m_upgrading = false;
  // What the server offered in clear is forgotten (RFC 3207).
  m_offers_starttls = false;
  m_offers_auth_login = false;
  m_helo_sent = false;
  send_command("EHLO " + std::string(get_hello_name().c_str()) + "\r\n");
  m_state = state_ehlo;
}

void smtp_socket::OnLine(const string& text) {
  if (m_upgrading) {
    // Between the server's 220 and the TLS session nothing can come from the server itself: a
    // line here was put in by someone between us (RFC 3207 5), and the dialogue ends unsent.
    m_failure = "the mail host sent clear text after agreeing to STARTTLS";
    m_state = state_refused;
    SetCloseAndDelete(true);
    return;
  }
  const std::string_view line = text.view();
  const mail::smtp_reply reply = mail::parse_smtp_reply(line);
  if (m_state != state_ehlo) {
    // A reply in several lines ("250-" up to "250 ") is one answer: it is acted on at its last
    // line, and a refusal is told by its first.
    if (reply.code >= 0 && !reply.last) {
      if (m_reply_first.empty()) m_reply_first = mail::bounded(line);
      return;
    }
    if (!m_reply_first.empty()) {
      const std::string first = std::move(m_reply_first);
      m_reply_first.clear();
      if (reply.refusal()) {
        on_reply(reply, first);
        return;
      }
    }
  }
  on_reply(reply, line);
}

void smtp_socket::on_reply(const mail::smtp_reply& reply, std::string_view line) {
  const bool refused = reply.refusal();
  switch (m_state) {
    case state_greeting:
      if (reply.code == 220 && reply.last) {
        send_command("EHLO " + std::string(get_hello_name().c_str()) + "\r\n");
        m_state = state_ehlo;
      } else if (refused) {
        fail(line);
      }
      break;
    case state_ehlo:
      on_ehlo_line(line);
      break;
    case state_starttls:
      if (reply.code == 220) {
        m_upgrading = true;
        mail::start_tls(*this, m_host, m_check_certificate);
      } else if (refused && reply.last) {
        send_mail_from();
      }
      break;
    case state_auth:
      if (reply.code == 334) {
        std::string_view rest;
        const std::string challenge(smtp_first_word(reply.text, rest));
        string decoded;
        try {
          decoded = str::base64().decode(challenge.c_str());
        } catch (...) {
        }
        const std::string_view asked = decoded.view();
        // Servers word the prompts differently ("Username:", "User Name"); one that names
        // neither is asked for the user name first, then the password, as LOGIN goes.
        bool user_asked = !m_user_sent;
        if (str::icontains(asked, "password")) user_asked = false;
        else if (str::icontains(asked, "user")) user_asked = true;
        string answer = user_asked ? get_user() : get_password();
        m_user_sent = m_user_sent || user_asked;
        string encoded = str::base64().encode(answer.c_str());
        quelm::wipe_text(answer);
        write(encoded.c_str(), static_cast<memsize>(encoded.get_length()));
        quelm::wipe_text(encoded);
        send_command("\r\n");
      } else if (reply.code == 235) {
        send_mail_from();
      } else if (refused) {
        fail(line);
      }
      break;
    case state_mail_from:
      if (reply.code == 250) {
        send_command("RCPT TO:<" + std::string(m_email.recipient.to_string().c_str()) + ">\r\n");
        m_state = state_rcpt_to;
      } else if (refused) {
        fail(line);
      }
      break;
    case state_rcpt_to:
      if (reply.code == 250 || reply.code == 251) {
        send_command("DATA\r\n");
        m_state = state_data;
      } else if (refused) {
        fail(line);
      }
      break;
    case state_data:
      if (reply.code >= 300 && reply.code < 400) {
        m_state = state_sent;
        send_message();
      } else if (refused) {
        fail(line);
      }
      break;
    case state_sent:
      if (reply.code == 250) {
        send_command("QUIT\r\n");
        m_state = state_quit;
      } else if (refused) {
        fail(line);
      }
      break;
    case state_quit:
      if (reply.code == 221) m_state = state_done;
      break;
    default:
      break;
  }
}

}  // namespace sockets
