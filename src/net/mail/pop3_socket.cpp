// The POP3 dialogue.
#include "net/mail/pop3_socket.h"

#include <string>
#include <vector>

#include "net/http/message_grammar.h"
#include "net/mail/mail_wire.h"
#include "net/mail/pop3.h"
#include "platform/services/secret_store.h"
#include "quelm/credentials.h"
#include "text/parse/msvc_runtime.h"
#include "text/parse/parse.h"
#include "text/str.h"

namespace mail {

namespace {

// The line split at single spaces, empty pieces kept.
std::vector<std::string_view> pop3_pieces(std::string_view line) {
  // "+OK  2" gives "+OK", "" and "2". Even an empty line gives one empty piece, so front() and
  // pieces[0] are valid for any line. The pieces are views into the line and must not outlive it.
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  for (;;) {
    const std::size_t space = line.find(' ', at);
    pieces.push_back(line.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at));
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  return pieces;
}

// Compares the whole first piece with its case, so "+OKAY" is no positive reply.
bool pop3_ok(std::string_view line) { return pop3_pieces(line).front() == "+OK"; }
bool pop3_err(std::string_view line) { return pop3_pieces(line).front() == "-ERR"; }

// A missing field reads as 0. The piece is copied because atol needs a NUL at the end, which a
// view into the line does not have.
int32 pop3_number(const std::vector<std::string_view>& pieces, std::size_t index) {
  if (index >= pieces.size()) return 0;
  return msvc::atol(std::string(pieces[index]).c_str());
}

// A line of a multi-line answer without its dot-stuffing (RFC 1939).
string pop3_unstuffed(const string& line) { return line.has_char() && line[0] == '.' ? line.mid(1) : line; }

}  // namespace

pop3_socket::pop3_socket(sockets::base_socket_handler& handler)
    : object(handler.get_app()), base_socket(handler), socket(handler), stream_socket(handler), tcp_socket(handler) {
  // OnLine relies on getting whole lines without their ends: it compares them with "." and tests
  // for empty ones.
  SetLineProtocol(true);
  // A reply may switch the connection to TLS: its CR LF is read whole before the handshake
  // takes the socket, so no LF of it reaches the TLS records.
  SetExactLineEnds(true);
}

// The counter is what pop3::run watches to restart its limit for one command's answer, so a
// command written past this method does not restart it.
void pop3_socket::send_command(std::string_view command) {
  std::string text(command);
  text += "\r\n";
  ++m_commands_sent;
  write(text.data(), text.size());
}

// Keeps the first recorded reason, cut to 512 bytes, and still takes leave with QUIT; the next
// line from the server then finishes the session. With m_idle false the run's time limits apply to
// that wait.
void pop3_socket::fail(std::string_view why) {
  if (m_ppop3 != nullptr && !m_ppop3->m_failed) {
    m_ppop3->m_failed = true;
    m_ppop3->m_error = string(bounded(why));
  }
  m_idle = false;
  send_command("QUIT");
  m_state = state_quit;
}

// Adds to a running total that fetch_next, start_transaction and reset_headers set back to 0, so
// the limit covers one message or one listing. A total equal to the limit still passes. After a
// false return the session has ended, and callers drop the line.
bool pop3_socket::within_limit(std::size_t more) {
  m_received += more;
  if (m_ppop3 == nullptr || m_received <= m_ppop3->m_max_message_bytes) return true;
  if (!m_ppop3->m_failed) {
    m_ppop3->m_failed = true;
    m_ppop3->m_error = "a message or listing is larger than the session's limit";
  }
  // The answer still under way is not read to its end: the connection ends here.
  m_state = state_finished;
  SetCloseAndDelete(true);
  return false;
}

// Requests the first listed message and takes it off both arrays, which run in parallel. With
// numbers "1", "2" and ids "abc", "def" it sends "RETR 1", sets m_id to "abc" and leaves "2" and
// "def". It does not change the state: on true the caller sets state_fetch, on false nothing is
// left to fetch.
bool pop3_socket::fetch_next() {
  pop3& session = *m_ppop3;
  if (session.m_unique_ids.get_size() == 0 || session.m_message_numbers.get_size() == 0) return false;
  session.m_id = session.m_unique_ids[0];
  send_command("RETR " + std::string(session.m_message_numbers[0].c_str()));
  session.m_header_text = "";
  session.m_body_text = "";
  session.m_unique_ids.remove_at(0);
  session.m_message_numbers.remove_at(0);
  m_received = 0;
  return true;
}

// A synchronous session says QUIT, so that run can return to its caller. Otherwise the connection
// stays open in state_pass, where the next "+OK" line leads to start_transaction and a fresh
// get_transaction. on_idle runs first, so a state it sets is overwritten here.
void pop3_socket::end_transaction() {
  if (m_ppop3->m_synch) {
    send_command("QUIT");
    m_state = state_quit;
    return;
  }
  m_ppop3->on_idle();
  m_state = state_pass;
  m_idle = true;
}

// Picks the state that will read the answer from the command's first word, ignoring case, and sets
// it before the command goes out. The text is sent as the session gave it, trailing spaces
// included.
void pop3_socket::start_transaction() {
  const string command = m_ppop3->get_transaction();
  const std::string_view text = command.view();
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  m_received = 0;
  // Compared whole, so "UIDL " starts the listing and fetching of all messages, while "UIDL 3"
  // falls through to state_other.
  if (str::iequals(trimmed, "UIDL")) {
    // Both lists are emptied together, so what an earlier run left cannot mix with the new listing
    // or shift the pairs.
    m_ppop3->m_message_numbers.remove_all();
    m_ppop3->m_unique_ids.remove_all();
    m_state = state_uidl;
  } else if (str::istarts_with(text, "STAT")) {
    m_state = state_stat;
  } else if (str::istarts_with(text, "TOP")) {
    m_state = state_top;
  } else if (str::istarts_with(text, "RETR")) {
    // The size test asks for something after "LIST ": "LIST 1" has six characters, and its answer
    // is a single line.
    m_state = state_retr;
  } else if (str::istarts_with(text, "LIST") && text.size() >= 6) {
    m_state = state_list;
  } else {
    // DELE, NOOP, "UIDL n" and the like: one reply line ends the transaction.
    m_state = state_other;
  }
  send_command(text);
}

// Also forgets the header still being held; otherwise the first header of the new message would
// file the old one through store_header.
void pop3_socket::reset_headers() {
  m_ppop3->m_header_lines = 0;
  m_header_name = "";
  m_header_value = "";
  m_ppop3->m_headers.remove_all();
  m_received = 0;
}

// A header is filed once the line after it shows that it is complete. The name is empty before the
// first header, and then there is nothing to file.
void pop3_socket::store_header() {
  if (m_header_name.has_char()) m_ppop3->m_headers[id(m_header_name)] = m_header_value;
}

// A line that is no continuation proves the held header complete, so that one is stored before
// this line is split at its first ":" and held in its place.
void pop3_socket::parse_header_line(const string& line) {
  // Any white space begins a continuation here, which is added as it stands.
  const std::string_view text = line.view();
  if (http::grammar::is_folded(text, " \t\r\n\v\f")) {
    http::grammar::append_folded(m_header_value, text, http::grammar::unfolding::as_written);
    return;
  }
  store_header();
  str::parse parser(line.c_str(), line.get_length(), ":");
  m_header_name = parser.next_token();
  m_header_value = parser.get_rest();
}

// Joins a continuation straight to its header, so "Subject: a" and " b" become "Subject: a b". CR
// LF goes in front of each further header, which leaves none after the last, and m_header_lines
// counts headers, not physical lines.
void pop3_socket::add_header_text(const string& line) {
  pop3& session = *m_ppop3;
  if (session.m_header_lines > 0 && http::grammar::is_folded(line.view())) {
    session.m_header_text += line;
    return;
  }
  if (session.m_header_lines > 0) session.m_header_text += "\r\n";
  session.m_header_text += line;
  ++session.m_header_lines;
}

// Does nothing for an ordinary connect, where the server's greeting comes first. After an STLS
// upgrade no new greeting follows, so the client speaks first, and the user name goes out under
// TLS.
void pop3_socket::OnConnect() {
  if (!m_upgrading) return;
  m_upgrading = false;
  m_tls = true;
  send_command("USER " + std::string(m_ppop3->get_user().c_str()));
  m_state = state_user;
}

// One step of the dialogue per line: the state says what the line answers, and the branch sends
// the next command or stores data. Where a reply is due, a line that is neither "+OK" nor "-ERR"
// is mostly passed over with the state unchanged; state_fetch and state_quit take it as an answer.
void pop3_socket::OnLine(const string& text) {
  if (m_ppop3 == nullptr) return;
  pop3& session = *m_ppop3;
  const std::string_view line = text.view();
  const bool ok = pop3_ok(line);
  const bool err = pop3_err(line);
  // Any line ends the idle time, so the run's limits count again from here; end_transaction may
  // set the flag once more.
  m_idle = false;
  switch (m_state) {
    case state_greeting:
      if (ok) {
        // STLS goes ahead of USER, so a server that refuses it gets neither the user name nor the
        // password.
        if (m_stls) {
          send_command("STLS");
          m_state = state_stls;
        } else {
          send_command("USER " + std::string(session.get_user().c_str()));
          m_state = state_user;
        }
      } else if (err) {
        fail(line);
      }
      break;
    case state_stls:
      if (ok) {
        // Set before the handshake starts, because OnConnect acts on this flag alone.
        m_upgrading = true;
        start_tls(*this, m_host, session.m_check_certificate);
      } else if (err) {
        fail(line);
      }
      break;
    case state_user:
      if (ok) {
        string pass = session.get_pass();
        std::string command = "PASS ";
        command.append(pass.view());
        command += "\r\n";
        // Written directly, since send_command would make a further copy of the password that is
        // not wiped. m_commands_sent stays as it is, so the answer limit started by USER runs on
        // through the reply to PASS.
        write(command.data(), command.size());
        platform::secure_wipe(command.data(), command.size());
        quelm::wipe_text(pass);
        m_state = state_pass;
      } else if (err) {
        fail(line);
      }
      break;
    case state_pass:
      // Reached after the log-in and again from an idle session, as end_transaction returns to
      // this state.
      if (ok) start_transaction();
      else if (err) fail(line);
      break;
    case state_uidl:
      if (ok) m_state = state_uidl_list;
      else if (err) fail(line);
      break;
    case state_uidl_list:
      if (line == ".") {
        // Called while both lists are complete. The hook can drop entries it does not want
        // fetched, as long as it removes the same index from both.
        session.on_uidl_list();
        if (fetch_next()) m_state = state_fetch;
        else end_transaction();
      } else if (within_limit(line.size())) {
        const std::vector<std::string_view> pieces = pop3_pieces(line);
        session.m_message_numbers.add(std::string(pieces[0]).c_str());
        // A line without an id adds an empty one, so that the number and the id at one index still
        // belong together.
        session.m_unique_ids.add(pieces.size() > 1 ? std::string(pieces[1]).c_str() : "");
      }
      break;
    case state_fetch:
      if (ok) {
        session.m_header_lines = 0;
        m_state = state_fetch_header;
      } else if (fetch_next()) {
        m_state = state_fetch;
      } else {
        end_transaction();
      }
      break;
    case state_fetch_header:
    case state_fetch_body:
      if (line == ".") {
        // Has to come before fetch_next, which overwrites m_id and clears the texts the hook
        // reads.
        session.on_message();
        if (fetch_next()) m_state = state_fetch;
        else end_transaction();
      } else if (m_state == state_fetch_header && line.empty()) {
        m_state = state_fetch_body;
      } else if (within_limit(line.size() + 2)) {
        // Unstuffed after the test for the end, so a body line sent as ".." is stored as "." and
        // does not end the message.
        const string unstuffed = pop3_unstuffed(text);
        if (m_state == state_fetch_header) {
          add_header_text(unstuffed);
        } else {
          session.m_body_text += unstuffed;
          session.m_body_text += "\r\n";
        }
      }
      break;
    case state_stat:
      if (ok) {
        const std::vector<std::string_view> pieces = pop3_pieces(line);
        // "+OK 2 320" gives a count of 2 and a size of 320; a field that is missing gives 0.
        session.set_stat_count(pop3_number(pieces, 1));
        session.set_stat_size(pop3_number(pieces, 2));
        end_transaction();
      } else if (err) {
        fail(line);
      }
      break;
    case state_top:
    case state_retr:
      if (ok) {
        session.m_header_text = "";
        session.m_body_text = "";
        // Besides the held header this sets the byte count back, so the size limit starts with the
        // message itself.
        reset_headers();
        m_state = m_state == state_top ? state_top_header : state_retr_header;
      } else if (err) {
        fail(line);
      }
      break;
    case state_top_header:
    case state_retr_header:
      if (line == ".") {
        // A message that ends inside its header block keeps its last header too.
        store_header();
        session.on_message();
        end_transaction();
      } else if (line.empty()) {
        // The last header has no following header line to file it, so the empty line does.
        store_header();
        m_state = m_state == state_top_header ? state_top_body : state_retr_body;
      } else if (within_limit(line.size() + 2)) {
        const string unstuffed = pop3_unstuffed(text);
        parse_header_line(unstuffed);
        add_header_text(unstuffed);
      }
      break;
    case state_top_body:
    case state_retr_body:
      if (line == ".") {
        session.on_message();
        end_transaction();
      } else if (within_limit(line.size() + 2)) {
        session.m_body_text += pop3_unstuffed(text);
        session.m_body_text += "\r\n";
      }
      break;
    case state_list:
      if (ok) {
        // The reply to "LIST 2" repeats the message number before the size: in "+OK 2 200" the
        // piece at index 2 is 200.
        session.set_list_size(pop3_number(pop3_pieces(line), 2));
        end_transaction();
      } else if (err) {
        fail(line);
      }
      break;
    case state_other:
      if (ok) end_transaction();
      else if (err) fail(line);
      break;
    case state_quit:
      // Any line will do as the answer to QUIT. pop3::run sees the state in its next round and
      // closes the connection.
      m_state = state_finished;
      break;
    default:
      break;
  }
}

}  // namespace mail
