// Logon: the connection (plain, TLS from the start, or TLS after AUTH TLS), the greeting and the
// firewall types' command sequences.
#include <cstdio>

#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "net/ftp/client_socket.h"
#include "net/sockets/base_socket_handler.h"
#include "net/tls/client_start.h"
#include "net/tls/tls_state.h"
#include "platform/kernel/kernel.h"
#include "quelm/credentials.h"
#include "values/datetime.h"

namespace ftp {

namespace {

// Per firewall type, up to six triples: the step, where to go on a 2xx reply and where on a
// 3xx reply (positions 0, 3, ... 15; -2 logged on, -1 failed).
constexpr int logon_sequences[9][18] = {
    {0, -2, 3, 1, -2, 6, 2, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 6, 3, 4, 6, -1, 5, -1, 9, 0, -2, 12, 1, -2, 15, 2, -2, -1},
    {3, 6, 3, 4, 6, -1, 6, -2, 9, 1, -2, 12, 2, -2, -1, 0, 0, 0},
    {7, 3, 3, 0, -2, 6, 1, -2, 9, 2, -2, -1, 0, 0, 0, 0, 0, 0},
    {3, 6, 3, 4, 6, -1, 0, -2, 9, 1, -2, 12, 2, -2, -1, 0, 0, 0},
    {6, -2, 3, 1, -2, 6, 2, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {8, 6, 3, 4, 6, -1, 0, -2, 9, 1, -2, 12, 2, -2, -1, 0, 0, 0},
    {9, -1, 3, 1, -2, 6, 2, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {10, -2, 3, 11, -2, 6, 2, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

constexpr int32 logon_line = 403;

// A refusal of a clear logon that asks for TLS, as servers word it: vsftpd "530 Anonymous
// sessions must use encryption.", proftpd and pyftpdlib "550 SSL/TLS required on the control
// channel", others "530 This server requires ftp over TLS"; 534 is the refusal for policy reasons
// of the security extensions (RFC 2228), whatever its text.
bool asks_for_tls(const reply& received) {
  const int32 code = received.number();
  if (code == 534) return true;
  if (code != 530 && code != 550) return false;
  return received.text.find_ci("tls") >= 0 || received.text.find_ci("ssl") >= 0 ||
         received.text.find_ci("encrypt") >= 0;
}

// The command and argument of a step.
void step_command(int step, const logon_info& info, const string& remote, command::e_command& command,
                  string& argument) {
  switch (step) {
    case 0: command = command::user; argument = info.user; break;
    case 1: command = command::pass; argument = info.password; break;
    case 2: command = command::acct; argument = info.account; break;
    case 3: command = command::user; argument = info.firewall_user; break;
    case 4: command = command::pass; argument = info.firewall_password; break;
    case 5: command = command::site; argument = remote; break;
    case 6: command = command::user; argument = info.user + "@" + remote; break;
    case 7: command = command::open; argument = remote; break;
    case 8: command = command::user; argument = info.firewall_user + "@" + remote; break;
    case 9: command = command::user; argument = info.user + "@" + remote + " " + info.firewall_user; break;
    case 10: command = command::user; argument = info.user + "@" + info.firewall_user + "@" + remote; break;
    default: command = command::pass; argument = info.password + "@" + info.firewall_password; break;
  }
}

}  // namespace

void client_socket::set_tls_host(const string& host) { ::sockets::name_tls_peer(*this, host, true); }

bool client_socket::start_tls() {
  {
    single_lock lock(get_mutex());
    if (!received_lines.empty()) {
      // Replies to nothing asked, waiting before AUTH TLS has gone out, would answer it and the
      // commands after it.
      lock.unlock();
      report_error("The server sent replies nobody asked for before AUTH TLS: the connection is closed, not logged on.",
                   source_file, logon_line);
      close_connection();
      return false;
    }
    // The answer's last line starts TLS as it arrives (OnLine).
    m_tls_reply = reply_reader(max_reply_lines, max_reply_size);
    m_tls_at_reply = true;
    m_clear_behind_tls = false;
  }
  reply received;
  string_array<> arguments;
  arguments.add("TLS");
  const bool answered = execute(command::auth, arguments, received);
  {
    single_lock lock(get_mutex());
    m_tls_at_reply = false;
  }
  if (!answered) return false;
  if (received.reply_class() != '2') {
    // Never on in clear once TLS is asked for: the password would go out readable.
    report_error("The server refused AUTH TLS: not logged on.", source_file, logon_line);
    return false;
  }
  if (m_clear_behind_tls) {
    report_error("The server's answer to AUTH TLS came with clear text behind it: the connection is closed, not "
                 "logged on.",
                 source_file, logon_line);
    return false;
  }
  const uint64 start = get_millis();
  while (is_connected() && !CloseAndDelete() && IsSSLNegotiate()) {
    if (static_cast<int64>(get_millis() - start) >= reply_timeout_ms) {
      report_error("The TLS handshake did not finish.", source_file, logon_line);
      close_connection();
      return false;
    }
    pump(1, 0);
  }
  return is_connected() && !CloseAndDelete() && tls_active();
}

bool client_socket::logon(logon_info& info) {
  info.retry_with_tls = false;
  info.refused = false;
  last_logon_info = info;
  if (is_connected()) logout();
  const bool firewall = info.firewall_type != no_firewall;
  if (firewall && tls_mode != tls_none) {
    report_error("TLS is asked for, and a firewall logon would send the passwords in clear: not logged on.",
                 source_file, logon_line);
    return false;
  }
  string host = info.host;
  std::uint16_t port_number = info.port;
  const bool implicit = !firewall && tls_mode == tls_implicit;
  if (firewall) {
    host = info.firewall_host;
    port_number = info.firewall_port;
  } else if (implicit && port_number == 21) {
    port_number = 990;
  }
  EnableSSL(implicit);
  if (tls_mode != tls_none) {
    set_tls_host(info.host);
    // Sessions made with self-signed certificates allowed are never offered to a stricter logon.
    ::sockets::name_client_context(tls(), accept_self_signed ? "ftp-self-signed" : "ftp", port_number);
  }
  string remote = info.host;
  if (info.port != 21) {
    char text[16];
    std::snprintf(text, sizeof text, ":%u", static_cast<unsigned>(info.port));
    remote += text;
  }
  if (!connect(host, port_number)) return false;
  reply received;
  if (!read_reply(received) || received.reply_class() != '2') return false;
  if (!firewall && tls_mode == tls_explicit && !start_tls()) return false;
  const int type = static_cast<int>(info.firewall_type);
  if (type < 0 || type > 8) return false;
  const int* row = logon_sequences[type];
  int position = 0;
  // Every sequence ends within six steps; the bound only guards the table.
  for (int steps = 0; steps < 6; ++steps) {
    command::e_command command = command::user;
    string argument;
    step_command(row[position], info, remote, command, argument);
    string_array<> arguments;
    arguments.add(argument);
    const bool sent = execute(command, arguments, received);
    quelm::wipe_text(argument);
    if (!sent) return false;
    const char reply_class = received.reply_class();
    if (reply_class == '2' || reply_class == '3') {
      // By the class digit: a reply's number may have more than three digits.
      const int next = row[position + (reply_class - '0') - 1];
      if (next == -2) return change_directory(initial_directory) == result::ok;
      if (next == -1) {
        info.refused = true;
        report_error("Logon failed.", source_file, logon_line);
        return false;
      }
      position = next;
      continue;
    }
    if (!firewall && tls_mode == tls_none && asks_for_tls(received)) {
      // The server speaks TLS on this same port: the next logon asks for it with AUTH TLS.
      tls_mode = tls_explicit;
      info.retry_with_tls = true;
      Sleep(1000);
    } else if (reply_class == '5') {
      // A 4xx is the server's passing trouble (421 too many users), not the credentials'.
      info.refused = true;
    }
    return false;
  }
  return false;
}

}  // namespace ftp
