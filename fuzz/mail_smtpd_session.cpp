// Fuzz target: what an SMTP client sends to the SMTP server socket, fed in chunks (the first
// byte chooses their size). Body lines and headers reach the hooks only inside DATA, every
// reply is one of the socket's, headers and mails stay within their limits, and every mail the
// hooks see complete had a sender and a recipient.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/mail/smtpd_socket.h"
#include "net/sockets/socket_handler.h"

using fuzz_support::require;

namespace {

class fuzzed_server : public sockets::smtpd_socket {
public:
  explicit fuzzed_server(sockets::base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), smtpd_socket(h) {
    m_host_name = "fuzz.test";
    m_max_header_bytes = 256;
    m_max_mail_bytes = 2048;
  }
  void write(const void* bytes, memsize count) override {
    const std::string reply(static_cast<const char*>(bytes), count);
    require(reply.size() >= 5 && reply.compare(reply.size() - 2, 2, "\r\n") == 0);
    require(reply[0] >= '2' && reply[0] <= '5');
    require(reply.find("\r\n") == reply.size() - 2);
  }
  bool on_hello(const string&) override { return true; }
  bool on_mail_from(const ::net::email_address& a) override {
    require(static_cast<std::size_t>(a.name.get_length()) <= max_name_length);
    require(static_cast<std::size_t>(a.domain.get_length()) <= max_domain_length);
    senders = a.name.get_length() % 5 != 4;
    return senders;
  }
  bool on_rcpt_to(const ::net::email_address&) override {
    require(senders);
    ++recipients;
    return true;
  }
  void on_header(const id&, const string& value) override {
    require(m_data);
    require(static_cast<std::size_t>(value.get_length()) <= m_max_header_bytes);
    bytes += static_cast<std::size_t>(value.get_length());
  }
  void on_header_complete() override { require(m_data); }
  void on_body_line(const string& line) override {
    require(m_data && !m_header);
    bytes += static_cast<std::size_t>(line.get_length()) + 2;
    require(bytes <= m_max_mail_bytes + 2);
  }
  bool on_mail_complete() override {
    require(senders && recipients > 0);
    reset_counts();
    return true;
  }
  void on_reset() override { reset_counts(); }
  void on_session_end(reason why) override { require(why >= missing_hello && why <= mail_too_large); }
  bool on_other_command(const string&, const string&) override { return false; }
  void reset_counts() {
    senders = false;
    recipients = 0;
    bytes = 0;
  }
  bool senders = false;
  int recipients = 0;
  std::size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 64 + 1;
  sockets::socket_handler h(nullptr);
  smart_pointer<fuzzed_server> s(adopt_new(new fuzzed_server(h)));
  std::string chunk;
  for (std::size_t at = 1; at < size && !s->CloseAndDelete(); at += step) {
    chunk.assign(reinterpret_cast<const char*>(data + at), std::min(step, size - at));
    chunk.push_back('\0');
    s->OnReceive(chunk.data(), chunk.size() - 1);
    require(static_cast<std::size_t>(s->m_pending_header.get_length()) <= s->m_max_header_bytes + 64 * 1024 + 16400);
  }
  return 0;
}
