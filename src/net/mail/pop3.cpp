// The POP3 session: its runs and its thread.
#include "net/mail/pop3.h"

#include "multithreading/microsecond_clock.h"
#include "multithreading/thread.h"
#include "net/address.h"
#include "net/mail/mail_wire.h"
#include "net/mail/pop3_socket.h"
#include "net/tls/tls_state.h"

namespace mail {

namespace {

std::int64_t pop3_clock_ms() { return static_cast<std::int64_t>(get_nanos() / 1000000); }

}  // namespace

pop3::pop3(quelm::application* app) : object(app), m_handler(app), m_done(app) {}

// The socket was built on m_handler and points back to this session, so it is let go while both
// still exist.
pop3::~pop3() {
  m_psocket.release();
}

// Clears the flag and returns without waiting. The run sees it at the top of its next round, and
// m_done tells when the run is over.
void pop3::stop() {
  critical_section_lock hold(&m_lock);
  m_running = false;
}

// The result is kept in a local because the release may destroy the session. A failed run's -1
// becomes the thread's exit value 0xFFFFFFFF.
uint32 pop3::thread_procedure(void* session) {
  auto* self = static_cast<pop3*>(session);
  const int32 result = self->run();
  // The reference start took for this thread.
  self->release();
  return static_cast<uint32>(result);
}

void pop3::start() {
  {
    // Test and set happen under one lock, so of two simultaneous calls one starts a run and the
    // other returns.
    critical_section_lock hold(&m_lock);
    if (m_running) return;
    m_running = true;
  }
  if (m_synch) {
    run();
    return;
  }
  // Taken before the thread exists, so the session outlives its run even if the caller lets go of
  // it. thread_procedure gives the reference back, or the failure branch below does.
  add_ref();
  if (!begin_thread(get_app(), &pop3::thread_procedure, this, thread_priority_normal).is_set()) {
    release();
    m_failed = true;
    m_error = "the session's thread could not start";
    {
      critical_section_lock hold(&m_lock);
      m_running = false;
    }
    // Set here too, as no run will do it and a waiter would otherwise stay blocked.
    m_done.set_event();
  }
}

// Opens one connection and pumps it by select rounds while pop3_socket::OnLine carries the
// dialogue; this loop watches for stop, the end and the time limits. m_running must already be
// set, as start does, or the loop ends at its first check.
int32 pop3::run() {
  m_failed = false;
  m_error = "";
  m_psocket = smart_pointer<pop3_socket>(adopt_new(new pop3_socket(m_handler)));
  pop3_socket& socket = *m_psocket;
  socket.m_ppop3 = this;
  string host;
  std::uint16_t port = m_port;
  ::net::address address;
  bool opened = split_host_port(get_host().view(), host, port);
  if (opened) {
    socket.m_host = host;
    sockets::name_client_context(socket.tls(), "pop3", port);
    // Implicit TLS has to be prepared before the open. With m_stls set instead, the socket answers
    // the greeting with STLS and upgrades using the host stored above.
    if (m_implicit_tls) {
      socket.m_tls = true;
      prepare_tls(socket, host, m_check_certificate);
    } else {
      socket.m_stls = true;
    }
    opened = address.set_address(host);
  }
  if (opened) {
    address.set_port(port);
    opened = socket.open(address);
  }
  if (!opened) {
    m_failed = true;
    m_error = "the connection to the mail server could not be opened";
  } else {
    m_handler.add(&socket);
    std::int64_t last_answer = pop3_clock_ms();
    std::uint64_t received = 0;
    // The greeting is the first answer owed; every command sent starts another.
    std::int64_t answer_start = last_answer;
    std::uint64_t commands = socket.m_commands_sent;
    m_handler.select(1, 0);
    for (;;) {
      {
        critical_section_lock hold(&m_lock);
        if (!m_running) break;
      }
      if (socket.m_state == pop3_socket::state_finished) break;
      if (!m_handler.valid(&socket)) {
        // The socket may already have recorded why it failed; that reason is kept in place of this
        // general one.
        if (!m_failed) {
          m_failed = true;
          m_error = "the connection to the mail server ended";
        }
        break;
      }
      const std::uint64_t now_received = socket.GetBytesReceived();
      const std::int64_t now = pop3_clock_ms();
      // First clock: time since the last counted command, one hour by default, however many bytes
      // arrive. An idle session owes no answer, so it keeps restarting both clocks.
      if (socket.m_commands_sent != commands || socket.m_idle) {
        commands = socket.m_commands_sent;
        answer_start = now;
      } else if (now - answer_start > m_max_time_ms) {
        m_failed = true;
        m_error = "the mail server did not finish its answer in time";
        break;
      }
      // Second clock: time without a new byte, 240 seconds by default. The multiplication is done
      // in 64 bits, so a large setting cannot overflow int32.
      if (now_received != received || socket.m_idle) {
        received = now_received;
        last_answer = now;
      } else if (now - last_answer > std::int64_t{m_answer_seconds} * 1000) {
        m_failed = true;
        m_error = "the mail server did not answer in time";
        break;
      }
      // Rounds of a second, so that stop is seen soon.
      m_handler.select(1, 0);
    }
    // The connection goes with the run, after what is still queued for it has been written.
    if (m_handler.valid(&socket)) socket.SetCloseAndDelete(true);
    // At most 50 rounds of 20,000 microseconds, about one second, so a peer that does not read
    // cannot hold up the end of the run for long.
    for (int i = 0; i < 50 && m_handler.valid(&socket); ++i) m_handler.select(0, 20000);
  }
  {
    // The flag is cleared before the event is set, so whoever wakes on m_done can call start again
    // at once.
    critical_section_lock hold(&m_lock);
    m_running = false;
  }
  m_done.set_event();
  return m_failed ? -1 : 0;
}

// `object` is a virtual base, so the most derived class must initialise it; the object(app) in
// pop3's constructor is not used for a simple_pop3.
simple_pop3::simple_pop3(quelm::application* app) : object(app), pop3(app) {}

}  // namespace mail
