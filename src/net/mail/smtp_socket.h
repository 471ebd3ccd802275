// The client side of SMTP: one mail sent over one connection, line by line. Greeting, EHLO
// (HELO when EHLO is refused), STARTTLS when the server offers it, AUTH LOGIN only over TLS,
// MAIL FROM, RCPT TO, DATA with the header block and the dot-stuffed text, and QUIT. A
// refusal ends the dialogue at once.
#pragma once

#include <cstdint>

#include "net/mail/email.h"
#include "net/mail/mail_wire.h"
#include "net/sockets/tcp_socket.h"

namespace net {
class email_department;
}

namespace sockets {

class smtp_socket : virtual public tcp_socket {
public:
  // Dialogue states; the sender tests them by number.
  enum : int32 {
    state_greeting = 0,
    state_ehlo = 1,
    state_starttls = 2,
    state_auth = 3,
    state_mail_from = 6,
    state_rcpt_to = 7,
    state_data = 8,
    state_sent = 9,
    state_refused = 10,
    state_quit = 11,
    state_done = 12,
  };

  explicit smtp_socket(base_socket_handler& handler);

  // One step of the dialogue.
  void OnLine(const string& line) override;
  // A finished STARTTLS handshake: the greeting is renewed with EHLO.
  void OnConnect() override;

  // The name sent with EHLO and HELO: the department's setting, else this machine's name.
  virtual string get_hello_name();
  // The AUTH LOGIN credentials, asked for when the server asks; empty without a department.
  virtual string get_user();
  virtual string get_password();

  int32 m_state = state_greeting;
  ::net::email m_email;
  // Where the settings and credentials come from (may be null).
  ::net::email_department* m_pdepartment = nullptr;
  // The mail host as configured: the name the server's certificate must hold.
  string m_host;
  // Off only when a caller says so: the server's certificate and name are checked.
  bool m_check_certificate = true;
  // The reply that ended the dialogue (at most 512 bytes), or why it stopped.
  string m_failure;

private:
  void send_command(const std::string& command);
  void fail(std::string_view why);
  void send_mail_from();
  void send_message();
  void on_ehlo_line(std::string_view line);
  // One whole reply (its last line; line is the text a refusal is told by).
  void on_reply(const ::mail::smtp_reply& reply, std::string_view line);

  bool m_helo_sent = false;
  bool m_offers_starttls = false;
  bool m_offers_auth_login = false;
  bool m_upgrading = false;
  bool m_user_sent = false;
  bool m_tls = false;
  // The first line of a reply whose last line has not come yet.
  std::string m_reply_first;
};

}  // namespace sockets
