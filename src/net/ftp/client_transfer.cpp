// Data connections: the representation, PASV and PORT, restarts and aborts, the passive and
// active data connection of one command, the receive and send loops, and the transfer between
// two servers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "net/ftp/client_socket.h"
#include "net/ftp/client_text.h"
#include "net/ftp/data_socket.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/transfer_socket_exception.h"
#include "net/tls/tls_state.h"
#include "values/datetime.h"

namespace ftp {

namespace {

// The four numbers are handed to report_error as the line, together with
// client_socket::source_file, one for each phase: opening an active connection, opening a passive
// one, sending and receiving. They are fixed labels and do not follow edits to this source.
constexpr int32 active_line = 1002;
constexpr int32 passive_line = 1100;
constexpr int32 send_line = 1197;
constexpr int32 receive_line = 1316;
// An upload hands the socket this much at a time and lets at most high_water wait in its queue.
constexpr std::size_t send_batch = 64 * 1024;
// flush waits only until the queue is back down to this, so the queue can exceed it for a moment
// by the batch just written.
constexpr std::size_t high_water = 1024 * 1024;

// Takes the address with its highest byte first: 0xC0A80105 gives 192.168.1.5. The longest result
// is 15 characters, so it fits the array with its terminator.
string dotted(std::uint32_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                address & 255);
  return string(text);
}

::net::address ipv4_address(std::uint32_t address, std::uint16_t port) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
                                  static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
  return ::net::address::ipv4(bytes, port);
}

// A start offset is honoured for these three commands only; restart_rule lets others, such as
// listings, go ahead without REST.
bool restartable(command::e_command command) {
  return command == command::appe || command == command::retr || command == command::stor;
}

}  // namespace

// The data connection of one command.
class data_transfer {
public:
  data_transfer(client_socket& client, bool sending, bool passive)
      : c(client), m_sending(sending), m_passive(passive) {}
  // Covers each path that leaves without an explicit close. After one it does nothing, because
  // close has released both sockets by then.
  ~data_transfer() { close(false); }

  bool open(command::e_command command, const string& path, int64 offset);
  bool receive(itransfer_notification& target);
  bool send(itransfer_notification& target);
  // Marks the data connection (and a listening socket) for closing; a graceful close lets the
  // queued bytes go and waits for the server's end, another drops the connection at once.
  void close(bool graceful);

  // The data command got its preliminary reply: its final one is still to come.
  bool command_accepted = false;
  // Set when abort_requested ended the loop, whether a caller asked for it or the receive limit
  // was passed. It makes execute_data_command send ABOR and resynchronize instead of waiting for
  // the final reply.
  bool aborted = false;

private:
  data_settings settings();
  bool protect();
  bool restart_rule(command::e_command command, int64 offset);
  bool send_data_command(command::e_command command, const string& path);
  bool open_passive(command::e_command command, const string& path, int64 offset);
  bool open_active(command::e_command command, const string& path, int64 offset);
  // A socket already marked for closing counts as closed although its descriptor may still exist,
  // so the loops do not wait for the handler to remove it.
  bool closed() const {
    return m_socket.is_null() || m_socket->CloseAndDelete() || m_socket->GetSocket() == ::winsock::INVALID_SOCKET;
  }
  bool flush(std::string& batch);
  // A TLS upload ends with close_notify and waits for the server to close its side.
  bool finish_tls();
  // Lets the queued output go down to the limit (and, for 0, the connection be up).
  bool wait_output(std::size_t limit);
  // The timeout is widened before it is multiplied, so a large int32 number of seconds cannot
  // overflow. With data_timeout 10, the wait is over once more than 10000 ms have passed.
  bool stalled(uint64 since) const {
    return static_cast<int64>(get_millis() - since) > static_cast<int64>(c.data_timeout) * 1000;
  }

  client_socket& c;
  bool m_sending;
  bool m_passive;
  smart_pointer<::sockets::transfer_socket> m_socket;
  // In passive mode this is the object m_socket holds, seen through its other base; in active mode
  // the listener supplies both. It owns nothing, so use it only while m_socket is set.
  data_socket_state* m_state = nullptr;
  smart_pointer<::sockets::listen_socket_base> m_listen;
  data_listener* m_listener = nullptr;
};

// Gathered before the first command of the data connection. expected_peer is the far end of the
// control connection, against which open_passive checks the address the server names. A session is
// asked for only with TLS, since session_to_offer may replace the control session held by the
// client.
data_settings data_transfer::settings() {
  data_settings s;
  s.tls = c.tls_mode != client_socket::tls_none;
  s.certificate_host = string(c.tls().certificate_host.c_str());
  s.accept_self_signed = c.accept_self_signed;
  s.control = &c;
  if (s.tls) s.session = c.session_to_offer();
  c.GetRemoteAddress(s.expected_peer);
  return s;
}

// Called for each TLS data connection before PASV or PORT. PROT P must be answered with a 2xx
// reply; otherwise opening fails and no data command goes out, so data is not moved in clear.
bool data_transfer::protect() {
  reply received;
  if (!c.m_protection_set) {
    string_array<> size;
    size.add("0");
    // RFC 4217 asks for PBSZ before PROT; a server that does not know PBSZ may still take PROT.
    if (!c.execute(command::pbsz, size, received)) return false;
    // Set as soon as a valid answer is in, whatever its class, so later transfers go straight to
    // PROT.
    c.m_protection_set = true;
  }
  string_array<> level;
  level.add("P");
  return c.execute(command::prot, level, received) && received.reply_class() == '2';
}

// True means that the data command may follow, not that REST was sent. With resume off the offset
// is ignored and the transfer starts at the beginning.
bool data_transfer::restart_rule(command::e_command command, int64 offset) {
  if (!c.resume || !restartable(command) || offset == 0) return true;
  return c.restart(offset) == result::ok;
}

// Only a 1xx reply such as 150 counts as acceptance. From then on the server owes a second reply,
// which command_accepted records for execute_data_command in case opening still fails.
bool data_transfer::send_data_command(command::e_command command, const string& path) {
  string_array<> arguments;
  arguments.add(path);
  reply received;
  if (!c.execute(command, arguments, received) || received.reply_class() != '1') return false;
  command_accepted = true;
  return true;
}

// The barrier for socket exceptions while opening: they are reported, the half-made connection is
// dropped and the caller sees a plain false.
bool data_transfer::open(command::e_command command, const string& path, int64 offset) {
  try {
    return m_passive ? open_passive(command, path, offset) : open_active(command, path, offset);
  } catch (const ::sockets::transfer_socket_exception& e) {
    c.report_error(text::of(e), client_socket::source_file, m_passive ? passive_line : active_line);
    close(false);
    return false;
  }
}

// The order is fixed: protection, PASV, connecting to the named port, REST, the data command, and
// TLS last, once the preliminary reply is in.
bool data_transfer::open_passive(command::e_command command, const string& path, int64 offset) {
  const data_settings s = settings();
  if (s.tls && !protect()) return false;
  ::sockets::base_socket_handler& handler = c.GetHandler();
  if (m_sending) {
    smart_pointer<data_write_socket> made(adopt_new(new data_write_socket(handler)));
    made->settings = s;
    m_state = made.get();
    m_socket = made.get();
  } else {
    smart_pointer<data_read_socket> made(adopt_new(new data_read_socket(handler)));
    made->settings = s;
    m_state = made.get();
    m_socket = made.get();
  }
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  if (c.passive(address, port) != result::ok) return false;
  const ::net::address target = ipv4_address(address, port);
  if (!target.same_host(s.expected_peer)) {
    // A server must not send the client's connection to a third host (the FTP bounce).
    c.report_error("The server named " + target.get_string() + " for the data connection, not " +
                       s.expected_peer.get_string() + " that it answers on: refused.",
                   client_socket::source_file, passive_line);
    return false;
  }
  if (!m_socket->open(target)) return false;
  handler.add(m_socket.get());
  // REST applies to the command that follows it, so nothing may be sent between this and the data
  // command; PROT and PASV are already done.
  if (!restart_rule(command, offset)) return false;
  if (!send_data_command(command, path)) return false;
  m_state->start_tls();
  return true;
}

// The listener is bound first because PORT has to name its port, and PORT has to precede the data
// command because the server connects only after accepting that.
bool data_transfer::open_active(command::e_command command, const string& path, int64 offset) {
  const data_settings s = settings();
  ::sockets::base_socket_handler& handler = c.GetHandler();
  if (m_sending) {
    smart_pointer<data_listen_socket<data_write_socket>> made(adopt_new(new data_listen_socket<data_write_socket>(handler)));
    made->settings = s;
    m_listener = made.get();
    m_listen = made.get();
  } else {
    smart_pointer<data_listen_socket<data_read_socket>> made(adopt_new(new data_listen_socket<data_read_socket>(handler)));
    made->settings = s;
    m_listener = made.get();
    m_listen = made.get();
  }
  // Port 0 lets the system choose a free port; GetBoundPort tells which one when PORT is sent.
  if (m_listen->Bind(static_cast<std::uint16_t>(0), "tcp", 1) != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "could not bind to address %s %d", "127.0.0.1", 0);
    c.report_error(text, client_socket::source_file, active_line);
    return false;
  }
  handler.add(m_listen.get());
  // The control connection's own local address is the one named to the server, as the listener
  // itself is not bound to a particular address here.
  const ::net::address local = c.GetSockName();
  if (local.family() != 2) {
    c.report_error("PORT names IPv4 addresses only: no active data connection over IPv6.", client_socket::source_file,
                   active_line);
    return false;
  }
  if (s.tls && !protect()) return false;
  if (c.port(local.get_string(), m_listen->GetBoundPort()) != result::ok) return false;
  if (!restart_rule(command, offset)) return false;
  if (!send_data_command(command, path)) return false;
  const uint64 start = get_millis();
  while (m_listener->accepted_socket() == nullptr) {
    {
      // The server gave up on the connection: its reply is in.
      single_lock lock(c.get_mutex());
      // The line stays queued. Since the command was accepted, execute_data_command closes the
      // control connection after this failure, so the reply cannot be mistaken for the answer to a
      // later command.
      if (!c.received_lines.empty()) return false;
    }
    if (!c.is_connected() || m_listen->CloseAndDelete()) return false;
    if (stalled(start)) {
      c.report_error("The server did not open the data connection within " + text::decimal(c.data_timeout) + " seconds.",
                     client_socket::source_file, active_line);
      return false;
    }
    // A round may wait up to a second, so the timeout above can be noticed about that much late.
    c.pump(1, 0);
  }
  m_socket = m_listener->accepted_socket();
  m_state = m_listener->accepted_state();
  // One command uses one data connection, so the listener is marked for closing once the server
  // has connected; close releases the pointer later.
  m_listen->SetCloseAndDelete(true);
  m_state->start_tls();
  return true;
}

void data_transfer::close(bool graceful) {
  const bool closing = m_socket.is_set() || m_listen.is_set();
  // The session has to be taken while the socket is still held. The offered session goes along so
  // that keep_data_session can tell a new ticket from the one it supplied. Connections whose
  // handshake did not finish bring nothing to keep.
  if (m_socket.is_set() && m_state != nullptr && m_state->settings.tls && m_state->ready)
    c.keep_data_session(*m_socket, m_state->settings.session);
  if (m_socket.is_set()) {
    if (!graceful) m_socket->SetFlushBeforeClose(false);
    if (m_socket->GetSocket() != ::winsock::INVALID_SOCKET) m_socket->SetCloseAndDelete(true);
    m_socket.release();
  }
  if (m_listen.is_set()) {
    if (m_listen->GetSocket() != ::winsock::INVALID_SOCKET) m_listen->SetCloseAndDelete(true);
    m_listen.release();
  }
  // The handler shuts the connection in its next round: now, not after a wait for other events
  // (the server answers an upload only once it has seen its end).
  if (closing) c.GetHandler().select(0, 0);
}

// Moves bytes from the socket's buffer through staging into the client's transfer_buffer, and from
// there to the observers and the target. True means only that the data connection ended in order;
// the server's verdict is read later by execute_data_command.
bool data_transfer::receive(itransfer_notification& target) {
  // While this is set, abort_transfer called from a notification only records the request, and
  // execute_data_command refuses to start a second transfer on the shared buffer.
  c.transfer_in_progress = true;
  c.notify([](notification& n) { n.receive_started(); });
  int64 total = 0;
  bool failed = false;
  std::vector<char> staging;
  ::memory& buffer = c.transfer_buffer;
  // Must be above zero, because the copying loop steps by it.
  const std::size_t chunk_size = buffer.get_size();
  try {
    uint64 progress = get_millis();
    while (!c.abort_requested) {
      std::size_t n = 0;
      {
        // Taken whole: nothing behind it is moved down chunk by chunk.
        single_lock lock(m_socket->get_mutex());
        n = m_socket->transfer_buffer.get_size();
        if (n > 0) {
          staging.resize(n);
          m_socket->transfer_buffer.consume_front(staging.data(), n);
        }
      }
      // Failure, closing and stalling are examined only when no bytes are waiting, so whatever
      // arrived before the server closed is still delivered.
      if (n == 0) {
        if (m_state->failed) {
          c.report_error(m_state->clear_text ? "The data connection brought bytes in clear before its TLS handshake: "
                                               "they are not taken, and the transfer is stopped."
                                             : "The TLS handshake of the data connection failed.",
                         client_socket::source_file, receive_line);
          failed = true;
          break;
        }
        if (closed()) {
          if (m_state->broken) {
            // What the server says next does not make the data whole.
            c.report_error("The data connection was reset: the transfer is not complete.", client_socket::source_file,
                           receive_line);
            failed = true;
          }
          break;
        }
        if (stalled(progress)) {
          c.report_error("The data connection brought nothing for " + text::decimal(c.data_timeout) + " seconds.",
                         client_socket::source_file, receive_line);
          failed = true;
          break;
        }
        c.pump(1, 0);
        continue;
      }
      progress = get_millis();
      // With a buffer of 4096 bytes and 10000 waiting, the chunks are 4096, 4096 and 1808. An
      // abort takes effect between chunks, and the rest of staging is dropped.
      for (std::size_t at = 0; at < n && !c.abort_requested; at += chunk_size) {
        const int32 count = static_cast<int32>(std::min(chunk_size, n - at));
        std::memcpy(buffer.get_data(), staging.data() + at, static_cast<std::size_t>(count));
        total += count;
        // Observers see the chunk before the target does. If one of them asks for an abort here,
        // this chunk still reaches the target.
        c.notify([&](notification& note) { note.bytes_received(buffer, count); });
        target.write_received(buffer, count);
      }
      // Checked after the whole block has been handed on, so the target may hold more than the
      // limit. Setting abort_requested sends this case down the same path as a caller's abort,
      // ABOR included.
      if (c.m_receive_limit > 0 && total > c.m_receive_limit) {
        c.report_error("The answer runs over " + text::decimal(c.m_receive_limit) + " bytes: the transfer is stopped.",
                       client_socket::source_file, receive_line);
        c.abort_requested = true;
      }
    }
  } catch (const ::sockets::transfer_socket_exception& e) {
    c.transfer_in_progress = false;
    c.report_error(text::of(e), client_socket::source_file, receive_line);
    failed = true;
  }
  // Also sent after a failure or an abort, with the bytes delivered so far. Unless a socket
  // exception ended the loop, transfer_in_progress is still set, so an abort requested from this
  // call is honoured just below.
  c.notify([&](notification& n) { n.receive_finished(total); });
  c.transfer_in_progress = false;
  if (c.abort_requested) {
    aborted = true;
    return false;
  }
  return !failed;
}

// Serves two purposes: with high_water it slows the producer down, and with 0 it waits until all
// is written and the connection is ready, which matters for an empty upload with nothing queued.
bool data_transfer::wait_output(std::size_t limit) {
  uint64 progress = get_millis();
  std::size_t queued = m_socket->GetOutputLength();
  while (m_socket->GetOutputLength() > limit || (limit == 0 && !m_state->ready)) {
    if (m_state->failed || closed()) return false;
    const std::size_t now_queued = m_socket->GetOutputLength();
    // Only a shrinking queue restarts the clock, so a slow connection may take as long as it likes
    // while it keeps taking bytes. A drop from 1100000 to 1060000 is progress, though still above
    // the limit of 1048576.
    if (now_queued < queued) progress = get_millis();
    queued = now_queued;
    if (stalled(progress)) {
      c.report_error("The data connection took nothing for " + text::decimal(c.data_timeout) + " seconds.",
                     client_socket::source_file, send_line);
      return false;
    }
    c.pump(1, 0);
  }
  // The connection may have failed in the very round that emptied the queue, so the flag is looked
  // at once more.
  return !m_state->failed;
}

bool data_transfer::flush(std::string& batch) {
  // An empty batch succeeds without looking at the socket; send relies on the following
  // wait_output(0) to find a connection that never came up.
  if (batch.empty()) return true;
  if (m_state->failed || closed()) return false;
  {
    single_lock lock(m_socket->get_mutex());
    m_socket->write(batch.data(), batch.size());
  }
  batch.clear();
  return wait_output(high_water);
}

// A plain connection needs nothing here, as its end is shown by closing it. For TLS the deadline
// runs from the start and is not renewed, and running out of time makes the upload fail.
bool data_transfer::finish_tls() {
  if (!m_state->settings.tls) return true;
  shut_data_tls(*m_socket);
  const uint64 start = get_millis();
  while (!closed()) {
    if (stalled(start)) return false;
    c.pump(1, 0);
  }
  return true;
}

bool data_transfer::send(itransfer_notification& target) {
  c.transfer_in_progress = true;
  bool failed = false;
  std::string batch;
  // A batch is below send_batch before each append and grows by at most one buffer, so this
  // capacity suffices for the whole upload.
  batch.reserve(send_batch + c.transfer_buffer.get_size());
  ::memory& buffer = c.transfer_buffer;
  try {
    while (!c.abort_requested) {
      int32 count = 0;
      target.fill_send_buffer(buffer.get_data(), static_cast<int32>(buffer.get_size()), count);
      // A count of zero or less is the target's end of data, not an error.
      if (count <= 0) break;
      batch.append(reinterpret_cast<const char*>(buffer.get_data()), static_cast<std::size_t>(count));
      // Reported when the bytes join the batch, so observers run ahead of what the socket has
      // written.
      c.notify([&](notification& n) { n.bytes_sent(buffer, count); });
      // With a buffer of 10000 bytes the seventh append brings the batch to 70000, past 65536, and
      // it is flushed.
      if (batch.size() >= send_batch && !flush(batch)) {
        failed = true;
        break;
      }
    }
    // The order matters: finish_tls shuts the sending half of the connection, so the last batch
    // must be queued and the queue drained before it runs.
    if (!failed && !c.abort_requested) failed = !flush(batch) || !wait_output(0) || !finish_tls();
  } catch (const ::sockets::transfer_socket_exception& e) {
    c.report_error(text::of(e), client_socket::source_file, send_line);
    failed = true;
  }
  // Cleared before returning, so that the abort_transfer call in execute_data_command sends ABOR
  // and resets abort_requested instead of recording another request.
  c.transfer_in_progress = false;
  if (c.abort_requested) {
    aborted = true;
    return false;
  }
  return !failed;
}

// ---- client operations -------------------------------------------------------------------------

result client_socket::set_type(const representation& value) {
  string_array<> arguments;
  arguments.add(representation::type_letter(value.type));
  if (value.type == representation::type_local) {
    arguments.add("0");
  } else if (value.format != representation::format_none) {
    arguments.add(representation::format_letter(value.format));
  }
  return exchange(command::type, arguments);
}

// Saves a TYPE before each transfer by comparing with the representation the server last accepted.
result client_socket::set_representation(const representation& value) {
  if (current_representation.is_set() && *current_representation == value) return result::ok;
  const result outcome = set_type(value);
  if (outcome != result::ok) {
    // After a failed TYPE the server's setting is not certain, so it is forgotten and the next
    // call sends TYPE again, even for the former value.
    current_representation.release();
    return outcome;
  }
  current_representation = adopt_new(new representation(value));
  return result::ok;
}

result client_socket::passive(std::uint32_t& address, std::uint16_t& port_number) {
  reply received;
  if (!execute(command::pasv, string_array<>(), received)) return result::error;
  // A 2xx reply without a readable address is an error, as there would be nowhere to connect.
  // Replies of other classes are not parsed.
  if (received.reply_class() == '2' && !parse_passive_reply(received.text, address, port_number)) return result::error;
  return received.class_rule();
}

result client_socket::port(const string& host, std::uint16_t port_number) {
  string text = host + "," + text::decimal(port_number >> 8) + "," + text::decimal(port_number & 255);
  text.replace(".", ",");
  return exchange(command::port, text);
}

result client_socket::restart(int64 offset) {
  reply received;
  string_array<> arguments;
  arguments.add(text::decimal(offset));
  if (!execute(command::rest, arguments, received)) return result::error;
  // REST is complete only with the command after it, so success is a 3xx reply such as 350; a 2xx
  // reply ends as an error below.
  if (received.reply_class() == '3') return result::ok;
  return received.reply_class() == '4' || received.reply_class() == '5' ? result::not_ok : result::error;
}

result client_socket::abort_transfer() {
  if (transfer_in_progress) {
    abort_requested = true;
    return result::ok;
  }
  // Reset before ABOR goes out, or the next transfer would stop before its first chunk. exchange
  // takes a single reply; any others are left to resynchronize.
  abort_requested = false;
  return exchange(command::abor);
}

// If the server answers an abort with 426 and 226, abort_transfer reads the 426, and the loop here
// skips the 226 and stops at the 200 of the NOOP.
bool client_socket::resynchronize() {
  if (!send_command(command::noop, string_array<>())) return false;
  // Whatever the aborted command and ABOR still had to say comes before the NOOP's answer.
  for (int i = 0; i < 8; ++i) {
    reply received;
    // read_reply is also false for a reply that came but is not valid. Such a reply is skipped
    // like the others; only when nothing came at all does the loop stop.
    if (!read_reply(received) && !received.is_valid() && received.text.is_empty()) break;
    if (received.number() == 200) return true;
  }
  // Neither silence nor eight replies without a 200 tell where the dialogue stands, so the
  // connection is given up rather than pairing later commands with old replies.
  close_connection();
  return false;
}

// Runs one data command from TYPE to the final reply. The command table decides the direction, and
// commands without a data channel are refused before anything is sent.
bool client_socket::execute_data_command(command::e_command command, const string& path, const representation& value,
                                         bool passive_mode, int64 offset, itransfer_notification& target) {
  const command::extended_info* entry = command::info(command);
  const int32 channel = entry != nullptr ? entry->get_data_channel() : command::data_none;
  if ((channel != command::data_read && channel != command::data_write) || transfer_in_progress || !is_connected())
    return false;
  if (set_representation(value) != result::ok) return false;
  data_transfer transfer(*this, channel == command::data_write, passive_mode);
  if (!transfer.open(command, path, offset)) {
    transfer.close(false);
    // The server answers the accepted command once more, whenever it gives up: out of step.
    if (transfer.command_accepted) close_connection();
    return false;
  }
  const bool moved = channel == command::data_write ? transfer.send(target) : transfer.receive(target);
  // Has to come before the final reply is read: for a plain upload the close is what tells the
  // server that the file is complete. Only a transfer that moved everything closes gracefully.
  transfer.close(moved);
  if (transfer.aborted) {
    // The data connection goes first, so that the server stops sending and reads ABOR.
    GetHandler().select(0, 0);
    abort_transfer();
    resynchronize();
    return false;
  }
  reply final;
  // After a failure the server may have nothing more to say: its reply is not awaited for long.
  const int64 patience = reply_timeout_ms;
  // With the defaults this cuts the wait from 100000 ms to 10000 ms. The old value is put back
  // before any return, so later commands wait as usual.
  if (!moved) reply_timeout_ms = std::min<int64>(reply_timeout_ms, static_cast<int64>(data_timeout) * 1000);
  const bool answered = read_reply(final);
  reply_timeout_ms = patience;
  if (!answered) {
    close_connection();
    return false;
  }
  // Both halves are needed: a 226 does not make up for data lost on this side, and data that
  // arrived in full does not outweigh a refusal by the server.
  return moved && final.reply_class() == '2';
}

// The data flows directly between the servers, and this side only conducts the two control
// connections. One server is told to listen with PASV, and its address is passed to the other with
// PORT.
bool client_socket::transfer_between_servers(client_socket& source, const string& source_path, client_socket& target,
                                             const string& target_path, const representation& value,
                                             bool source_passive) {
  if (source.set_representation(value) != result::ok || target.set_representation(value) != result::ok) return false;
  client_socket& listening = source_passive ? source : target;
  client_socket& connecting = source_passive ? target : source;
  std::uint32_t address = 0;
  std::uint16_t port_number = 0;
  if (listening.passive(address, port_number) != result::ok) return false;
  ::net::address peer;
  listening.GetRemoteAddress(peer);
  // The same rule as in open_passive: the address passed on must belong to the host that answers
  // on the control connection.
  if (!ipv4_address(address, port_number).same_host(peer)) {
    listening.report_error("The server named " + dotted(address) + " for the data connection, not " +
                               peer.get_string() + " that it answers on: refused.",
                           source_file, passive_line);
    return false;
  }
  if (connecting.port(dotted(address), port_number) != result::ok) return false;
  string_array<> from;
  from.add(source_path);
  // Only sent, not awaited: the source may hold back its reply until the data connection exists,
  // and that needs the target to have its STOR. The reply waits in the source's own queue until
  // the target has accepted.
  if (!source.send_command(command::retr, from)) return false;
  string_array<> to;
  to.add(target_path);
  reply received;
  if (!target.execute(command::stor, to, received) || received.reply_class() != '1') return false;
  if (!source.read_reply(received) || received.reply_class() != '1') return false;
  // Each server reports completion on its own control connection, and the copy counts only when
  // both answer 2xx.
  if (!source.read_reply(received) || received.reply_class() != '2') return false;
  return target.read_reply(received) && received.reply_class() == '2';
}

bool client_socket::transfer_from(client_socket& source, const string& source_path, const string& target_path,
                                  const representation& value, bool target_passive) {
  // This client is the target, so the flag is inverted: target_passive true makes source_passive
  // false, and this side's server listens.
  return transfer_between_servers(source, source_path, *this, target_path, value, !target_passive);
}

}  // namespace ftp
