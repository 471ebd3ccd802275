// The SIP message parser and writers. Every length is validated and bounded, chunk lines and their
// line ends are checked, a SIP message on a stream is always framed by its length (the connection
// carries the next message), and bytes of the next message met in one read are parsed as such.
#include "net/sip/sip_base_client_socket.h"

#include <algorithm>
#include <cstring>

#include "net/http/message_grammar.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"
#include "text/str.h"

namespace sockets {

namespace {

namespace grammar = http::grammar;

}  // namespace

sip_base_client_socket::sip_base_client_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      request(handler.get_app()),
      response(handler.get_app()) {
  request.attributes["http_version"] = "SIP/2.0";
  SetLineProtocol(true);
}

string sip_base_client_socket::get_user_agent() { return "quelm-sockets/"; }

void sip_base_client_socket::start_message() {
  bad = false;
  length_seen = false;
  chunked = false;
  body_to_end = false;
  body_remaining = 0;
  body_received = 0;
  header_count = 0;
  header_bytes = 0;
  last_key.clear();
  keys_seen.clear();
}

void sip_base_client_socket::reset() {
  expect_first_line = true;
  in_header = true;
  got_request = false;
  got_response = false;
  SetLineProtocol(true);
  start_message();
  request.clear();
  response.clear();
}

void sip_base_client_socket::on_bad_message(int status, const char* reason) {
  Log("sip_base_client_socket", status, reason, LOG_LEVEL_WARNING);
}

void sip_base_client_socket::refuse(int status, const char* reason) {
  bad = true;
  on_bad_message(status, reason);
  // A stream cannot find the start of the next message again; a datagram is simply dropped.
  if (!datagram) SetCloseAndDelete(true);
}

void sip_base_client_socket::OnLine(const string& line) {
  if (bad || datagram_done) return;
  const std::string_view text = line.view();
  if (text.size() > message_limits.max_line_length) {
    refuse(400, "line too long");
    return;
  }
  if (expect_first_line) {
    // Line ends before a first line (keep-alive pings among them) are no message.
    if (!text.empty()) take_first_line(text);
    return;
  }
  if (!in_header) return;
  if (text.empty()) {
    end_of_headers();
    return;
  }
  take_header_line(text);
}

void sip_base_client_socket::take_first_line(std::string_view text) {
  start_message();
  string address;
  GetRemoteAddressText(address);
  request.attributes["remote_addr"] = address;
  const grammar::first_line line = grammar::split_first_line(text);
  const std::string_view token = line.fields[0];
  std::string_view version;
  if (token.size() > 4 && (str::istarts_with(token, "sip/") || str::istarts_with(token, "http/"))) {
    // A received status line, like the received headers, belongs to the received message.
    request.attributes["http_version"] = string(token);
    request.attributes["http_status_code"] = string(line.fields[1]);
    request.attributes["http_status"] = string(line.rest);
    got_response = true;
    got_request = false;
    version = token;
  } else {
    request.attributes["http_method"] = string(token);
    request.attributes["https"] = IsSSL();
    request.attributes["http_protocol"] = IsSSL() ? "https" : "http";
    request.attributes["request_uri"] = string(line.fields[1]);
    request.attributes["http_version"] = string(line.fields[2]);
    got_request = true;
    got_response = false;
    version = line.fields[2];
  }
  version_1_1 = version.size() >= 4 && version.substr(version.size() - 4) == "/1.1";
  // SIP over a stream frames every message by its length and keeps the connection for the next.
  persistent = version_1_1 || str::istarts_with(version, "sip/");
  keep_connection = persistent;
  expect_first_line = false;
  on_first_line();
}

void sip_base_client_socket::take_header_line(std::string_view text) {
  header_bytes += text.size() + 2;
  if (++header_count > message_limits.max_header_count || header_bytes > message_limits.max_header_bytes) {
    refuse(400, "header block too large");
    return;
  }
  if (grammar::is_folded(text)) {
    if (last_key.is_empty()) {
      refuse(400, "continuation without a header");
      return;
    }
    if (last_key != "cookie") {
      property& p = request.headers[last_key];
      string value = p.get_string();
      grammar::append_folded(value, text, grammar::unfolding::one_space);
      p = value;
    }
    return;
  }
  std::string key;
  std::string_view value;
  if (!grammar::split_header_line(text, key, value)) {
    refuse(400, "bad header name");
    return;
  }
  on_header(id(key.c_str()), string(value));
  if (bad) return;
  last_key = key.c_str();
  // "l" is the compact form of the length header.
  if (key == "content-length" || key == "l") {
    std::int64_t length = 0;
    if (!grammar::parse_length(value, length) || (length_seen && length != body_remaining)) {
      refuse(400, "bad content-length");
      return;
    }
    if (length > message_limits.max_body_size) {
      refuse(413, "body too large");
      return;
    }
    length_seen = true;
    body_remaining = static_cast<std::uint32_t>(length);
  } else if (key == "connection") {
    keep_connection = persistent ? !grammar::has_token(value, "close") : grammar::has_token(value, "keep-alive");
  } else if (key == "transfer-encoding" && str::iends_with(value, "chunked")) {
    chunked = true;
  }
  if (keep_connection) SetRetain();
}

void sip_base_client_socket::on_header(const id& key, const string& value) {
  if (key == "cookie") {
    request.cookies.parse_cookie_header(value.c_str());
    response.cookies.parse_cookie_header(value.c_str());
    return;
  }
  std::string name(key.to_string().c_str());
  property& p = request.headers[key];
  if (std::find(keys_seen.begin(), keys_seen.end(), name) != keys_seen.end()) {
    // A header given twice in one message is one list (a request that passed a proxy has two Via).
    p = p.get_string() + ", " + value;
    return;
  }
  keys_seen.push_back(std::move(name));
  p = value;
}

void sip_base_client_socket::on_header_complete() {
  response.attributes["http_status_code"];
  response.attributes["http_method"];
}

void sip_base_client_socket::end_of_headers() {
  if (chunked && length_seen) {
    // Both framings at once: two readers would end the message at two places.
    refuse(400, "content-length with chunked");
    return;
  }
  if (chunked) body_remaining = 0;
  // Without a length a datagram's body is the rest of it; a message on a connection that is not
  // kept has the rest of the connection as body.
  body_to_end = !chunked && !length_seen && (datagram || !keep_connection);
  if (body_remaining != 0 || chunked || body_to_end) {
    SetLineProtocol(false);
    in_header = false;
    grammar::chunk_decoder::rules rules;
    rules.body_limit = message_limits.max_body_size;
    rules.trailer_limit = header_bytes < message_limits.max_header_bytes ? message_limits.max_header_bytes - header_bytes : 0;
    chunks.start(rules);
  }
  on_header_complete();
  if (bad || CloseAndDelete()) return;
  if (body_remaining != 0 || chunked || (datagram && body_to_end)) return;
  on_body_complete();
  if (datagram) {
    datagram_done = true;
  } else if (keep_connection) {
    expect_first_line = true;
    in_header = true;
  }
}

bool sip_base_client_socket::deliver(const char* bytes, std::size_t count) {
  if (count == 0) return true;
  if (static_cast<std::uint64_t>(body_received) + count > message_limits.max_body_size) {
    refuse(413, "body too large");
    return false;
  }
  body_received += static_cast<std::uint32_t>(count);
  on_body_data(bytes, count);
  return !bad && !CloseAndDelete();
}

void sip_base_client_socket::OnRawData(const char* bytes, std::size_t count) {
  if (in_header || bad || datagram_done) return;
  if (chunked) {
    chunked_data(bytes, count);
    return;
  }
  if (body_to_end) {
    deliver(bytes, count);
    return;
  }
  // After the body of a message whose connection is not kept: the peer is to close.
  if (body_remaining == 0) return;
  const std::size_t take = std::min<std::size_t>(body_remaining, count);
  if (!deliver(bytes, take)) return;
  body_remaining -= static_cast<std::uint32_t>(take);
  if (body_remaining != 0) return;
  on_body_complete();
  if (datagram) {
    datagram_done = true;
  } else if (keep_connection) {
    next_message(bytes + take, count - take);
  }
}

void sip_base_client_socket::chunked_data(const char* bytes, std::size_t n) {
  if (CloseAndDelete()) return;
  std::size_t used = 0;
  const auto result = chunks.feed(bytes, n, used, [this](const char* data, std::size_t count, bool) {
    return deliver(data, count);
  });
  using outcome = grammar::chunk_decoder::outcome;
  if (result == outcome::more || result == outcome::stopped) return;
  if (result != outcome::done) {
    refuse(grammar::chunk_decoder::status(result), grammar::chunk_decoder::reason(result));
    return;
  }
  chunked = false;
  on_body_complete();
  if (datagram) {
    datagram_done = true;
    return;
  }
  next_message(bytes + used, n - used);
}

void sip_base_client_socket::next_message(const char* rest, std::size_t count) {
  SetLineProtocol(true);
  expect_first_line = true;
  in_header = true;
  body_remaining = 0;
  chunked = false;
  body_to_end = false;
  if (count == 0 || bad || CloseAndDelete()) return;
  // Taken apart by the read callback as a read of its own, in a loop rather than by recursion: a
  // read full of small messages does not deepen the stack.
  if (feeding) {
    pending.append(rest, count);
    return;
  }
  feeding = true;
  std::string data(rest, count);
  while (!data.empty() && !CloseAndDelete()) {
    pending.clear();
    OnReceive(data.data(), data.size());
    data.swap(pending);
  }
  pending.clear();
  feeding = false;
}

void sip_base_client_socket::parse_datagram(const char* bytes, std::size_t count) {
  // Nothing of an earlier datagram carries over: a line it left open, a message it did not end.
  reset_line();
  SetLineProtocol(true);
  expect_first_line = true;
  in_header = true;
  start_message();
  datagram = true;
  datagram_done = false;
  std::string copy(bytes, count);
  base_socket::OnReceive(copy.data(), count);
  // The datagram's end ends a line its last CR left waiting.
  if (cr_pending && !bad && !datagram_done) {
    cr_pending = false;
    hand_line(line_end_kind::cr);
  }
  if (!bad && !datagram_done && !expect_first_line) {
    if (in_header) {
      refuse(400, "datagram ends inside its header block");
    } else if (body_to_end) {
      body_to_end = false;
      on_body_complete();
    } else {
      refuse(400, "datagram ends inside its body");
    }
  }
  reset_line();
  datagram_done = true;
  datagram = false;
}

void sip_base_client_socket::write_message(const string& first_line, const memory_file& body) {
  if (str::has_line_break(first_line)) {
    Log("sip_base_client_socket", 0, "first line with a line break: not sent", LOG_LEVEL_ERROR);
    return;
  }
  string text = first_line + "\r\n";
  bool length_given = false;
  for (auto* p = response.headers.get_first_assoc(); p != nullptr; p = response.headers.get_next(p)) {
    // A header only read (added unset) was never given a value.
    if (p->is_new()) continue;
    const string key = p->name().to_string();
    if (str::iequals(key.view(), "content-length") || key == "l") length_given = true;
    if (!grammar::append_header_line(text, key.c_str(), p->get_string().c_str()))
      Log("sip_base_client_socket", 0, "header with a line break dropped", LOG_LEVEL_WARNING);
  }
  // A stream knows where a message ends only by its length.
  if (!length_given) text += "Content-Length: " + string(std::to_string(body.get_size()).c_str()) + "\r\n";
  text += "\r\n";
  std::string out(text.view());
  out.append(reinterpret_cast<const char*>(body.get_data()), body.get_size());
  write(out.data(), static_cast<memsize>(out.size()));
}

void sip_base_client_socket::write_request() {
  write_message(request.attributes["http_method"].get_string() + " " + request.attributes["request_uri"].get_string() +
                    " " + request.attributes["http_version"].get_string(),
                request.body);
}

void sip_base_client_socket::write_response() {
  write_message(response.attributes["http_version"].get_string() + " " +
                    response.attributes["http_status_code"].get_string() + " " +
                    response.attributes["http_status"].get_string(),
                response.body);
}

void sip_base_client_socket::split_url(const string& url, string& protocol, string& host, std::uint16_t& port,
                                       string& path, string& file) {
  const std::string_view text = url.view();
  std::size_t p = text.find('/');
  protocol = string(text.substr(0, p));
  if (str::iequals(protocol.view(), "https:")) {
    EnableSSL(true);
    port = 443;
  } else {
    port = 80;
  }
  while (p < text.size() && text[p] == '/') ++p;
  const std::size_t host_end = std::min(text.find('/', p), text.size());
  std::string_view host_port = p < text.size() ? text.substr(p, host_end - p) : std::string_view();
  const std::size_t colon = host_port.find(':');
  if (colon != std::string_view::npos) {
    // A port that is no number from 1 to 65535 is 0 rather than a wrapped one: no connection
    // goes to a port nobody named.
    std::int64_t value = 0;
    const std::string_view digits = host_port.substr(colon + 1);
    port = grammar::parse_length(digits, value) && value > 0 && value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
    host_port = host_port.substr(0, colon);
  }
  host = string(host_port);
  std::size_t rest = host_end;
  while (rest < text.size() && text[rest] == '/') ++rest;
  path = "/" + string(rest < text.size() ? text.substr(rest) : std::string_view());
  const std::string_view whole = path.view();
  std::size_t end = whole.size();
  while (end > 0 && whole[end - 1] == '/') --end;
  if (end > 0) {
    const std::size_t begin = whole.rfind('/', end - 1) + 1;
    if (begin < end) file = string(whole.substr(begin, end - begin));
  }
}

}  // namespace sockets
