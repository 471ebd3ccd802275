// Fuzz target: what a POP3 server says to the POP3 session. The first byte chooses the session's
// transaction command and the chunk size; the rest is fed to the dialogue. The state stays a
// known one, the UIDL lists stay paired, and no message text grows past the session's limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/mail/pop3.h"
#include "net/mail/pop3_socket.h"
#include "net/sockets/socket_handler.h"

using fuzz_support::require;

namespace {

constexpr std::size_t limit = 4096;

class fuzzed_pop3_socket : public mail::pop3_socket {
public:
  explicit fuzzed_pop3_socket(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), pop3_socket(h) {}
  void write(const void*, memsize count) override { written += count; }
  void OnSSLConnect() override {}
  std::size_t written = 0;
};

class fuzzed_session : public mail::simple_pop3 {
public:
  fuzzed_session() : object(nullptr), pop3(nullptr), simple_pop3(nullptr) {}
  void on_message() override {
    ++messages;
    check();
  }
  void check() const {
    require(static_cast<std::size_t>(m_header_text.get_length() + m_body_text.get_length()) <= limit + 2);
    require(m_message_numbers.get_size() == m_unique_ids.get_size());
  }
  int messages = 0;
};

bool known_state(int32 state) { return (state >= 0 && state <= 15) || (state >= 18 && state <= 21); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const commands[] = {"STAT", "LIST 1", "TOP 1 0", "RETR 1", "UIDL", "DELE 1", "LIST", "UIDL 2"};
  fuzzed_session session;
  session.m_user = "user";
  session.m_pass = "password";
  session.m_command = commands[data[0] % 8];
  session.m_synch = (data[0] & 8) != 0;
  session.m_max_message_bytes = limit;
  const std::size_t step = (data[0] >> 4) + 1;
  sockets::socket_handler h(nullptr);
  smart_pointer<fuzzed_pop3_socket> s(adopt_new(new fuzzed_pop3_socket(h)));
  s->m_ppop3 = &session;
  s->m_stls = (data[0] & 16) != 0;
  std::string chunk;
  for (std::size_t at = 1; at < size && !s->CloseAndDelete(); at += step) {
    chunk.assign(reinterpret_cast<const char*>(data + at), std::min(step, size - at));
    chunk.push_back('\0');
    s->OnReceive(chunk.data(), chunk.size() - 1);
    require(known_state(s->m_state));
    session.check();
  }
  require(session.m_error.get_length() <= 512);
  return 0;
}
