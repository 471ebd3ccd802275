// Fuzz target: what an SMTP server says to the mail client. The input is fed to the client's
// dialogue in chunks (the first byte chooses their size); every line is also read as a reply
// line. A reply's code is three digits or none; the dialogue stays in a known state, never
// writes more than the mail and its commands, and keeps a reason of at most 512 bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "net/mail/mail_wire.h"
#include "net/mail/smtp_socket.h"
#include "net/sockets/socket_handler.h"

using fuzz_support::require;

namespace {

class fuzzed_smtp : public sockets::smtp_socket {
public:
  explicit fuzzed_smtp(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), smtp_socket(h) {}
  void write(const void*, memsize count) override { written += count; }
  // No descriptor here to start TLS on.
  void OnSSLConnect() override {}
  string get_hello_name() override { return string("fuzz.test"); }
  string get_user() override { return string("user"); }
  string get_password() override { return string("password"); }
  void OnLine(const string& line) override {
    const std::string_view text(line.c_str(), static_cast<std::size_t>(line.get_length()));
    const mail::smtp_reply reply = mail::parse_smtp_reply(text);
    require(reply.code == -1 || (reply.code >= 0 && reply.code <= 999));
    require(reply.text.size() <= text.size());
    smtp_socket::OnLine(line);
    ++lines;
  }
  std::size_t written = 0;
  std::size_t lines = 0;
};

bool known_state(int32 state) {
  switch (state) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 32 + 1;
  sockets::socket_handler h(nullptr);
  smart_pointer<fuzzed_smtp> s(adopt_new(new fuzzed_smtp(h)));
  s->m_email.sender = net::email_address("a@b.example");
  s->m_email.recipient = net::email_address("c@d.example");
  s->m_email.subject = "fuzz";
  s->m_email.body = "one\n.two\n";
  std::string chunk;
  for (std::size_t at = 1; at < size && !s->CloseAndDelete(); at += step) {
    chunk.assign(reinterpret_cast<const char*>(data + at), std::min(step, size - at));
    chunk.push_back('\0');
    s->OnReceive(chunk.data(), chunk.size() - 1);
    require(known_state(s->m_state));
  }
  // Each line answers with one command at most, and the mail goes once.
  require(s->written <= 4096 + s->lines * 600);
  require(s->m_failure.get_length() <= 512);
  return 0;
}
