// The client object, its connection and the command dialogue with the one-command operations.
#include "net/ftp/client_socket.h"
#include "net/ftp/client_text.h"

#include <algorithm>
#include <cstdio>

#include "multithreading/mutex.h"
#include "multithreading/single_lock.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/transfer_socket_exception.h"
#include "net/tls/client_start.h"
#include "net/tls/tls_state.h"
#include "platform/kernel/kernel.h"
#include "quelm/credentials.h"
#include "text/str.h"
#include "values/datetime.h"

namespace ftp {

// The directory is only kept here. logon sends it with CWD as its last step, and a logon whose CWD
// is refused counts as failed.
client_socket::client_socket(::sockets::base_socket_handler& handler, const string& directory)
    : ::object(handler.get_app()),
      ::sockets::base_socket(handler),
      ::sockets::socket(handler),
      ::sockets::stream_socket(handler),
      ::sockets::tcp_socket(handler),
      initial_directory(directory),
      transfer_buffer(handler.get_app()),
      file_list_parser(adopt_new(new ::ftp::file_list_parser())) {
  // This is the lock that get_mutex() hands to OnLine, read_line, connect and start_tls; it guards
  // the queue of received lines.
  defer_create_mutex();
  transfer_buffer.allocate(2048);
  // A reply may switch the connection to TLS (AUTH TLS): its CR LF is read whole before the
  // handshake takes the socket, so no LF of it reaches the TLS records.
  SetExactLineEnds(true);
}

client_socket::~client_socket() {
  if (transfer_in_progress) abort_requested = true;
  // The handler holds a connected client, so a client ends connected only when nothing drives
  // it any more: QUIT goes out as it is, without waiting for the answer.
  if (is_connected() && !tls_active()) {
    // The array holds 7 bytes with its terminating NUL, so sizeof quit - 1 sends the 6 bytes of
    // the command. It goes straight to the socket, which is why a TLS connection is left out:
    // clear bytes would land among its records.
    static constexpr char quit[] = "QUIT\r\n";
    // An exception that left a destructor would end the program, so a failed send is swallowed.
    try {
      ::winsock::send(m_socket, quit, sizeof quit - 1, 0);
    } catch (...) {
    }
  }
  quelm::wipe_text(last_logon_info.password);
  forget_sessions();
}

// ---- socket engine -------------------------------------------------------------------------

void client_socket::OnLine(const string& line) {
  single_lock lock(get_mutex());
  // Tested before the push, so the queue never grows past max_queued_lines. The line in hand is
  // dropped, while those already queued can still be read after the close is requested.
  if (received_lines.size() >= max_queued_lines) {
    // A server that floods the control connection is out of step for good.
    lock.unlock();
    SetCloseAndDelete(true);
    return;
  }
  // The line is queued even while m_tls_reply follows it: start_tls reads the same answer again
  // through execute, and would wait in vain if it were kept back here.
  received_lines.push_back(line);
  if (!m_tls_at_reply) return;
  const reply_reader::e_state state = m_tls_reply.add(line, line_end);
  // A reply of several lines decides nothing before its last line, so the flag stays set until
  // then.
  if (state == reply_reader::more) return;
  // Cleared at the first reply that ends or grows too long, so no later line can start a
  // handshake.
  m_tls_at_reply = false;
  lock.unlock();
  // TLS starts at the line that ends the server's yes, within the read that brought it: the
  // engine then hands on nothing that came behind it in clear and ends the connection, so no
  // reply put in by someone between us can pass for the server's (RFC 4217 4).
  if (state == reply_reader::complete && reply(m_tls_reply.text()).reply_class() == '2')
    ::sockets::start_client_tls(*this, string(tls().certificate_host.c_str()), true);
}

void client_socket::OnReceive(char* bytes, std::size_t count) {
  // Sampled before the base class handles the bytes, because a line among them can switch TLS on
  // through OnLine. Afterwards the two states could no longer be told apart.
  const bool in_clear = !tls_active();
  m_tls_failed = false;
  ::sockets::tcp_socket::OnReceive(bytes, count);
  // TLS began at a line of this read (its handshake may even be done) and the connection ends
  // without the handshake having failed: the engine found clear text behind that line.
  if (in_clear && tls_active() && CloseAndDelete() && !m_tls_failed) m_clear_behind_tls = true;
}

void client_socket::OnSSLConnectFailed() {
  // Lets OnReceive tell a failed handshake from clear text behind the answer, since the connection
  // ends in both cases. start_tls would otherwise report the wrong cause.
  m_tls_failed = true;
  report_error("The TLS handshake with " + string(tls().certificate_host.c_str()) +
                   " failed: its certificate is not trusted, does not name it, or it speaks no TLS.",
               source_file, 194);
}

// ---- connection ----------------------------------------------------------------------------

bool client_socket::connect(const string& host, std::uint16_t port_number) {
  try {
    // The handler can still hold this object after the connection itself is gone, so both are
    // tested. Opening again while it is still listed would mix the old socket's end with the new
    // one's start.
    if (is_connected() || GetHandler().valid(this)) {
      close_connection();
      wait_until_closed();
    }
    {
      // What the previous connection left unread belongs to it, not to this one.
      single_lock lock(get_mutex());
      received_lines.clear();
    }
    // The object is reused for one connection after another, so everything that describes the
    // previous one is reset before open. Line protocol has to be on by then, as the greeting
    // already arrives through OnLine.
    m_protection_set = false;
    forget_sessions();
    SetConnected(false);
    SetShutdown(0);
    SetFlushBeforeClose(true);
    SetLineProtocol(true);
    if (!open(host, port_number)) return false;
    // Only an opened socket joins the handler, whose select calls then drive it. True does not
    // mean that the server has greeted: logon reads the greeting next.
    GetHandler().add(this);
    return true;
  } catch (const ::sockets::transfer_socket_exception& e) {
    report_error(text::of(e), source_file, 194);
    SetCloseAndDelete(true);
    return false;
  }
}

// Requests the close and returns at once; the handler carries it out during a later select. A
// caller that needs the socket gone calls wait_until_closed afterwards, as connect does.
void client_socket::close_connection() {
  try {
    SetCloseAndDelete(true);
  } catch (const ::sockets::transfer_socket_exception&) {
    SetCloseAndDelete(true);
  }
  current_representation.release();
  m_protection_set = false;
}

// Runs the handler in slices of 20 ms until it has let go of this client, for 7 seconds at the
// most. Nothing tells the caller which of the two ended the wait.
void client_socket::wait_until_closed() {
  const uint64 start = get_millis();
  while ((is_connected() || GetHandler().valid(this)) && get_millis() - start < 7000) GetHandler().select(0, 20000);
}

// One step of waiting for the loops in read_line and start_tls. A detached socket is not driven
// through this select, so the step is then a fixed sleep of 100 ms, whatever time was asked for.
void client_socket::pump(long seconds, long microseconds) {
  if (IsDetached()) {
    Sleep(100);
  } else {
    GetHandler().select(seconds, microseconds);
  }
}

// With a null parser list still succeeds but adds no entries, because it tests the pointer before
// each line.
void client_socket::set_file_list_parser(ifile_list_parser* parser) {
  file_list_parser = smart_pointer<ifile_list_parser>(parser);
}

// Only tells the observers. The connection and the result stay the caller's business, so each
// caller closes or returns false itself.
void client_socket::report_error(const string& message, const string& file, int32 line) {
  notify([&](notification& n) { n.error_reported(message, file, line); });
}

// ---- dialogue --------------------------------------------------------------------------------

bool client_socket::send_command(command::e_command command, const string_array<>& arguments) {
  if (!is_connected() || CloseAndDelete()) return false;
  const command::extended_info* entry = command::info(command);
  if (entry == nullptr) return false;
  // All arguments are checked before the observers are told or a byte is written, so a refused
  // command leaves the dialogue in step and the connection usable.
  for (int i = 0; i < arguments.get_count(); ++i) {
    if (str::has_line_break(arguments[i])) {
      // A line break would end the command early and start another one of the argument's making.
      report_error("A " + entry->get_name() + " argument holds a line break or a NUL byte: the command is not sent.",
                   source_file, 1351);
      return false;
    }
  }
  try {
    notify([&](notification& n) { n.command_sent(command, arguments); });
    string line = entry->get_name();
    // Arguments are joined by single spaces: ALLO with "1000", "R" and "80" goes out as "ALLO 1000
    // R 80" and the line end. A command without arguments gets no trailing space.
    if (arguments.get_count() > 0) {
      line += " ";
      for (int i = 0; i < arguments.get_count(); ++i) {
        if (i > 0) line += " ";
        line += arguments[i];
      }
    }
    line += line_end;
    write(line.c_str(), static_cast<memsize>(line.get_length()));
    return true;
  } catch (const ::sockets::transfer_socket_exception& e) {
    // How much of the command went out is unknown after a failed write, so the connection is given
    // up rather than used for another command.
    report_error(text::of(e), source_file, 1351);
    SetCloseAndDelete(true);
    return false;
  }
}

// Takes the oldest queued line, or drives the socket until one comes. The limit reply_timeout_ms
// counts for each line, so a reply of several lines may take longer in all.
bool client_socket::read_line(string& line) {
  try {
    const uint64 start = get_millis();
    for (;;) {
      {
        // The lock ends with this block, before pump: OnLine needs it to queue the line being
        // waited for. The queue is looked at before the connection, so lines that came ahead of a
        // close are still delivered.
        single_lock lock(get_mutex());
        if (!received_lines.empty()) {
          line = received_lines.front();
          received_lines.pop_front();
          return true;
        }
      }
      // A closed connection brings nothing more.
      if (!is_connected() || CloseAndDelete()) return false;
      const uint64 waited = get_millis() - start;
      if (static_cast<int64>(waited) >= reply_timeout_ms) return false;
      const int64 left = reply_timeout_ms - static_cast<int64>(waited);
      // Waits a second at most, then looks again. The last part is given in microseconds: 250 ms
      // left become pump(0, 250000), which keeps the limit from being overrun by a whole second.
      if (left >= 1000) pump(1, 0);
      else pump(0, static_cast<long>(left * 1000));
    }
  } catch (const ::sockets::transfer_socket_exception& e) {
    report_error(text::of(e), source_file, 1524);
    SetCloseAndDelete(true);
    return false;
  }
}

bool client_socket::read_reply(reply& received) {
  reply_reader reader(max_reply_lines, max_reply_size);
  for (;;) {
    string line;
    if (!read_line(line)) return false;
    const reply_reader::e_state state = reader.add(line, line_end);
    if (state == reply_reader::complete) break;
    if (state == reply_reader::too_long) {
      report_error("The server's reply runs over " + text::decimal(max_reply_lines) + " lines or " +
                       text::decimal(max_reply_size) + " bytes: the connection is closed.",
                   source_file, 1524);
      // The rest of the long reply would otherwise be read as the answers to the commands that
      // follow.
      close_connection();
      return false;
    }
  }
  received.set_text(reader.text());
  // Observers see the reply even when it is not valid and the caller gets false.
  notify([&](notification& n) { n.reply_received(received); });
  return received.is_valid();
}

// Reads exactly one reply. True means that a valid one came, not that the server agreed: callers
// look at its class, and read again where a 1xx announces a second reply.
bool client_socket::execute(command::e_command command, const string_array<>& arguments, reply& received) {
  return send_command(command, arguments) && read_reply(received);
}

// result::error stands here for a command not sent or not answered; a reply that did arrive is
// judged by its class.
result client_socket::exchange(command::e_command command, const string_array<>& arguments) {
  reply received;
  if (!execute(command, arguments, received)) return result::error;
  return received.class_rule();
}

result client_socket::exchange(command::e_command command) { return exchange(command, string_array<>()); }

result client_socket::exchange(command::e_command command, const string& argument) {
  string_array<> arguments;
  arguments.add(argument);
  return exchange(command, arguments);
}

// ---- one-command operations ------------------------------------------------------------------

result client_socket::noop() { return exchange(command::noop); }
result client_socket::system() { return exchange(command::syst); }
result client_socket::print_directory() { return exchange(command::pwd); }
result client_socket::change_directory(const string& path) { return exchange(command::cwd, path); }
result client_socket::change_to_parent() { return exchange(command::cdup); }
result client_socket::make_directory(const string& path) { return exchange(command::mkd, path); }
result client_socket::remove_directory(const string& path) { return exchange(command::rmd, path); }
result client_socket::delete_file(const string& path) { return exchange(command::dele, path); }
result client_socket::help(const string& topic) { return exchange(command::help, topic); }
result client_socket::site(const string& text) { return exchange(command::site, text); }
result client_socket::status(const string& path) { return exchange(command::stat, path); }
result client_socket::structure_mount(const string& path) { return exchange(command::smnt, path); }

result client_socket::allocate(int64 size, int64 record_size) {
  string_array<> arguments;
  arguments.add(text::decimal(size));
  // The record size is optional and follows the letter R; zero or less leaves both out.
  if (record_size > 0) {
    arguments.add("R");
    arguments.add(text::decimal(record_size));
  }
  return exchange(command::allo, arguments);
}

result client_socket::set_mode(transfer_mode mode) { return exchange(command::mode, letter_of(mode)); }
result client_socket::set_structure(structure value) { return exchange(command::stru, letter_of(value)); }

result client_socket::rename(const string& from, const string& to) {
  reply received;
  string_array<> arguments;
  arguments.add(from);
  if (!execute(command::rnfr, arguments, received)) return result::error;
  // RNFR has to be answered with a 3xx, such as 350, before the new name may be sent. A 550 gives
  // not_ok and a 2xx gives error, and RNTO stays unsent in both cases.
  if (received.reply_class() != '3') {
    return received.reply_class() == '4' || received.reply_class() == '5' ? result::not_ok : result::error;
  }
  return exchange(command::rnto, to);
}

result client_socket::reinitialize() {
  reply received;
  if (!execute(command::rein, string_array<>(), received)) return result::error;
  // A 1xx such as 120 only announces a delay and the real answer follows. Left unread, it would be
  // taken for the answer to the next command.
  if (received.reply_class() == '1' && !read_reply(received)) return result::error;
  return received.class_rule();
}

result client_socket::logout() {
  reply received;
  // Without an answer to QUIT the connection is not closed here; when logon goes on to connect,
  // that closes it.
  if (!execute(command::quit, string_array<>(), received)) return result::error;
  close_connection();
  return received.class_rule();
}

result client_socket::file_size(const string& path, int64& size) {
  reply received;
  string_array<> arguments;
  arguments.add(path);
  if (!execute(command::size, arguments, received)) return result::error;
  // Skips the three digits of the code and the character after them: "213 1048576" gives 1048576.
  // A refusal's text is read the same way, so the size counts only with result::ok, and
  // remote_size sets it back to 0 otherwise.
  size = received.text.get_length() > 4 ? leading_number(received.text.c_str() + 4) : 0;
  return received.class_rule();
}

result client_socket::modification_time(const string& path, string& text) {
  text.clear();
  reply received;
  string_array<> arguments;
  arguments.add(path);
  if (execute(command::mdtm, arguments, received)) text = modification_time_of(received.text);
  // An answer without a readable time is an error whatever its class, so a caller that gets ok can
  // rely on a text that is not empty.
  if (text.is_empty()) return result::error;
  return received.class_rule();
}

result client_socket::file_time(const string& path, time_record& time) {
  time = time_record();
  string text;
  const result outcome = modification_time(path, text);
  if (outcome != result::ok) return outcome;
  // Cuts the fields out by position: "20240131235958" gives 2024, 1, 31, 23, 59 and 58. Unlike in
  // the C library's tm, the year is the full one and January is 1.
  const auto field = [&](strsize start, strsize count) {
    return static_cast<int32>(leading_number(text.mid(start, count).c_str()));
  };
  time.tm_year = field(0, 4);
  time.tm_mon = field(4, 2);
  time.tm_mday = field(6, 2);
  time.tm_hour = field(8, 2);
  time.tm_min = field(10, 2);
  time.tm_sec = field(12, 2);
  return outcome;
}

}  // namespace ftp
