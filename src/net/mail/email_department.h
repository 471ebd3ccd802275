// The e-mail department: sends one plain-text mail through its own SMTP dialogue, on the
// calling thread, with a socket handler of its own for the call. The mail host, the name sent
// with EHLO and the AUTH LOGIN credentials are the application's settings: the host in
// "config/system/mail_host.txt" and the name in "config/system/mail_hello.txt" of the per-user
// system folder, the credentials in the protected credential store under "smtp:<host>".
#pragma once

#include <cstdint>

#include "quelm/application.h"
#include "text/string.h"

namespace net {

class email;

class email_department : virtual public quelm::department {
public:
  explicit email_department(quelm::application* app = nullptr);
  ~email_department() override;

  // True once the server accepted the mail; false when no connection opened, the server
  // refused a step (at once, with its reply in `failure`), or the time limit passed.
  virtual bool send(const email& mail);
  bool send(const email& mail, string& failure);

  // "host", "host:port" or "[address]:port"; port 25 unless named. Empty when not configured.
  virtual string get_mail_host();
  // The client's name for EHLO; empty: this machine's name.
  virtual string get_hello_name();
  // The stored AUTH LOGIN credentials for the host; false (both empty) when none are stored.
  virtual bool get_credentials(const string& host, string& user, string& password);

  // Addresses that fit a command and a header line, and caller's header lines that are header
  // lines; false with the reason otherwise.
  static bool check_mail(const email& mail, string& why);

  // The whole dialogue's time limit and the wait of each select round.
  std::int64_t m_deadline_ms = 120000;
  long m_select_seconds = 8;
  // Off only when a caller says so: STARTTLS peers are checked (certificate and host name).
  bool m_check_certificate = true;
};

}  // namespace net
