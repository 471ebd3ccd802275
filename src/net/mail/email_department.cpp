// Sending one mail.
#include "net/mail/email_department.h"

#include <string>

#include "filesystem/dir_locations.h"
#include "filesystem/file_system.h"
#include "multithreading/microsecond_clock.h"
#include "net/mail/email.h"
#include "net/mail/mail_wire.h"
#include "net/mail/smtp_socket.h"
#include "net/sockets/socket_handler.h"
#include "net/tls/tls_state.h"
#include "account/department.h"

namespace net {

namespace {

// Nanoseconds cut down to milliseconds, the unit of m_deadline_ms.
std::int64_t mail_clock_ms() { return static_cast<std::int64_t>(get_nanos() / 1000000); }

// Asks the file system anew at each call and keeps nothing here. The text is trimmed because it
// goes on as one host or EHLO name.
string mail_setting(quelm::application* app, const char* name) {
  ::file::system files(app);
  string text = files.as_string(dir::zelq_roaming_system() / name, app);
  text.trim();
  return text;
}

}  // namespace

email_department::email_department(quelm::application* app) : object(app), quelm::department(app) {}
email_department::~email_department() = default;

string email_department::get_mail_host() { return mail_setting(get_app(), "config/system/mail_host.txt"); }

string email_department::get_hello_name() { return mail_setting(get_app(), "config/system/mail_hello.txt"); }

// Both texts must have come back: a stored user name with an empty password counts as no
// credentials.
bool email_department::get_credentials(const string& host, string& user, string& password) {
  vantorp::get_cred(get_app(), ("smtp:" + host).c_str(), user, password);
  return user.has_char() && password.has_char();
}

// Stops at the first problem, so `why` names one reason even when several parts are unfit. It
// works on the mail alone and needs no connection.
bool email_department::check_mail(const email& mail, string& why) {
  if (!mail.sender.is_sendable()) {
    why = "the sender's address cannot be sent";
    return false;
  }
  if (!mail.recipient.is_sendable()) {
    why = "the recipient's address cannot be sent";
    return false;
  }
  // The block is built for its check and then dropped; the mail itself stays unchanged.
  std::string block;
  if (!mail::append_header_block(block, mail.header_text.view())) {
    why = "the mail's header text is not a block of header lines";
    return false;
  }
  return true;
}

bool email_department::send(const email& mail) {
  string failure;
  return send(mail, failure);
}

// Checks the mail and the host before any connection, then drives the socket's dialogue by select
// rounds on this thread, so the caller is blocked until the outcome is known. Every false return
// leaves a reason in `failure`.
bool email_department::send(const email& mail, string& failure) {
  failure = "";
  if (!check_mail(mail, failure)) return false;
  string host;
  // split_host_port writes the port when the text names one, so 25 stands for a bare host.
  std::uint16_t port = 25;
  if (!mail::split_host_port(get_mail_host().view(), host, port)) {
    failure = "no mail host is configured";
    return false;
  }
  // Declared before the socket pointer and so destroyed after it: the socket is built on a
  // reference to this handler.
  sockets::socket_handler handler(get_app());
  // This pointer keeps the socket readable after the handler has dropped it; its state and failure
  // text are read after the loop.
  smart_pointer<sockets::smtp_socket> socket(adopt_new(new sockets::smtp_socket(handler)));
  socket->m_pdepartment = this;
  socket->m_host = host;
  sockets::name_client_context(socket->tls(), "smtp", port);
  socket->m_check_certificate = m_check_certificate;
  // A port after a single colon has been cut off by now, so a colon still in the host marks an
  // IPv6 literal: "[::1]:2525" leaves "::1".
  if (host.find(':') >= 0) socket->SetIpv6();
  if (!socket->open(host, port)) {
    failure = "the connection to the mail host could not be opened";
    return false;
  }
  socket->m_state = sockets::smtp_socket::state_greeting;
  socket->m_email = mail;
  // Counted from after the open. The clock is read between rounds, so with the defaults the wait
  // can pass 120 seconds by about one round of 8.
  const std::int64_t deadline = mail_clock_ms() + m_deadline_ms;
  handler.add(socket.get());
  handler.select(m_select_seconds, 0);
  // A connection that ended (refused, closed, or a failed TLS check) ends the wait as well.
  while (mail_clock_ms() <= deadline && socket->m_state != sockets::smtp_socket::state_done &&
         handler.valid(socket.get()))
    handler.select(m_select_seconds, 0);
  const int32 state = socket->m_state;
  // state_quit counts as sent too, so a time limit or a lost connection during the goodbye does
  // not turn an accepted mail into a failure.
  const bool sent = state == sockets::smtp_socket::state_quit || state == sockets::smtp_socket::state_done;
  if (!sent) {
    // The socket's own reason comes first. Without one, a connection that is still valid means
    // that time ran out, and a dead one is told apart by the state it ended in.
    if (socket->m_failure.has_char()) failure = socket->m_failure;
    else if (handler.valid(socket.get())) failure = "the mail host did not accept the mail in time";
    else if (state == sockets::smtp_socket::state_starttls)
      failure = "the connection to the mail host ended before its TLS session began";
    else failure = "the connection to the mail host ended before the mail was accepted";
  }
  return sent;
}

}  // namespace net
