// The client request socket: URL parts, default headers, the response into memory or a file.
#include "net/http/http_client_socket.h"
#include "net/http/message_grammar.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "net/http/content_decoder.h"
#include "text/str.h"
#include "net/http/http_system.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"
#include "net/tls/tls_state.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/memory_counters.h"
#include "quelm/application.h"
#include "net/sockets/engine_clock.h"

namespace sockets {

namespace {

// Every client socket counts under this name, whatever its class: the type as the client
// socket's own constructor sees it.
constexpr const char* counter_name = "class sockets::http_client_socket";

}  // namespace

int method_number(const char* name) {
  string low(name != nullptr ? name : "");
  low.make_lower();
  if (low == "post") return 2;
  if (low == "put") return 3;
  return 1;
}

const char* method_name(int method) {
  switch (method) {
    case 2: return "POST";
    case 3: return "PUT";
    default: return "GET";
  }
}

http_client_socket::http_client_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      body(handler.get_app()),
      progress(handler.get_app()) {
  progress.set_handles(this, scalar_received, nullptr);
  memory_counter_add(counter_name, 1);
}

http_client_socket::http_client_socket(base_socket_handler& handler, const string& url)
    : http_client_socket(handler) {
  take_url(url);
}

http_client_socket::~http_client_socket() { memory_counter_add(counter_name, -1); }

void http_client_socket::take_url(const string& url_text) {
  string path;
  split_url(url_text, protocol, target_host, target_port, path, last_segment);
  target_path = path;
  request.attributes["http_protocol"] = protocol;
  request.headers["host"] = http::bracketed_host(target_host);
  request.attributes["request_uri"] = path;
  response.attributes["request_uri"] = path;
  // What the engine keeps of the URL may reach its log lines: never with a session id or a
  // password.
  const string shown = http::split_target(url_text).shown;
  url = shown;
  tls_state& t = tls();
  t.url = shown.c_str();
  t.certificate_host = target_host.c_str();
  // Servers choose their certificate by the name sent; an address is no name.
  t.server_name = http::is_address_literal(target_host) ? std::string() : std::string(target_host.c_str());
  name_client_context(t, "http", target_port);
  m_full_url = url_text;
}

void http_client_socket::set_url(const string& url_text) {
  take_url(url_text);
  output_file.release();
}

void http_client_socket::OnConnect() {
  connected_once = true;
  // A request whose head and body leave in separate writes would otherwise wait for the server's
  // delayed acknowledgement between them.
  if (!IsSslEnabled()) SetTcpNoDelay(true);
  request.attributes["http_method"] = method_name(method);
  if (idle_timeout > 0) SetTimeout(silence_wait());
  http_tunnel::OnConnect();
}

void http_client_socket::OnSSLConnect() {
  // The handshake is bounded as the silence of an open connection is.
  if (idle_timeout > 0) SetTimeout(silence_wait());
  tcp_socket::OnSSLConnect();
}

namespace {

std::int64_t now_ms() { return clock().microseconds() / 1000; }

}  // namespace

void http_client_socket::set_time_limit(std::int64_t milliseconds) {
  m_deadline_ms = milliseconds > 0 ? now_ms() + milliseconds : 0;
}

bool http_client_socket::time_limit_passed() const { return m_deadline_ms != 0 && now_ms() >= m_deadline_ms; }

std::int64_t http_client_socket::silence_wait() const {
  // Silence is bounded by the idle time, and never past the time limit of the whole request.
  std::int64_t wait = idle_timeout;
  if (m_deadline_ms != 0) {
    const std::int64_t left = (m_deadline_ms - now_ms() + 999) / 1000;
    if (left < wait) wait = left < 1 ? 1 : left;
  }
  return wait;
}

void http_client_socket::time_out() {
  if (complete || CloseAndDelete()) return;
  SetCompletionState(2);
  Log("time_out", 0, "the answer did not come whole in time", LOG_LEVEL_WARNING);
  SetCloseAndDelete(true);
}

void http_client_socket::OnRead() {
  tcp_socket::OnRead();
  if (time_limit_passed()) {
    time_out();
    return;
  }
  if (idle_timeout > 0 && IsConnected() && !CloseAndDelete() && GetSocket() != winsock::INVALID_SOCKET)
    SetTimeout(silence_wait());
}

void http_client_socket::OnTimeout() {
  base_socket::OnTimeout();
  Log("OnTimeout", 0, "no answer in time", LOG_LEVEL_WARNING);
  SetCloseAndDelete(true);
}

int http_client_socket::recv(char* bytes, std::size_t size) {
  const int n = tcp_socket::recv(bytes, size);
  // A body without length ends with the connection: a clean end completes it.
  if (n == 0) {
    connection_ended = true;
    if (close_delimited && !complete && !in_header) on_data_complete();
  }
  return n;
}

void http_client_socket::OnFirst() {
  // Each response of a kept connection is judged on its own.
  body_error = false;
  m_over_limit = false;
  if (!is_response) {
    Log("OnFirst", 0, "Response expected but not received - aborting", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
  }
  raw_response = response.attributes["http_version"].get_string() + " " +
                 response.attributes["http_status_code"].get_string() + " " +
                 response.attributes["http_status"].get_string() + "\r\n";
}

void http_client_socket::on_header(const id& key, const string& value) {
  const string name = key.to_string();
  raw_response += name + ": " + value + "\r\n";
  response.headers[key] = value;
  if (name == "content-length") {
    std::int64_t length = -1;
    const char* text = value.c_str();
    const auto parsed = std::from_chars(text, text + value.get_length(), length);
    content_length = parsed.ec == std::errc() && length >= 0 ? length : -1;
  } else if (name == "content-type") {
    content_type = value;
  } else if (name == "set-cookie") {
    response.cookies.parse_set_cookie(value.c_str());
  }
}

int http_client_socket::status_code() {
  const property* p = response.attributes.find("http_status_code");
  return p == nullptr ? 0 : http::grammar::status_code(p->get_string().view());
}

bool http_client_socket::coded_body() {
  const property* p = response.headers.find("content-encoding");
  if (p == nullptr) return false;
  const string value = p->get_string();
  return http::content_decoder::coding_of(value.view()) !=
         http::content_decoder::coding::identity;
}

std::uint64_t http_client_socket::effective_body_limit() const {
  if (body_limit != 0) return body_limit;
  // A memory file is memory: only a body bound for a file elsewhere may grow as large as files do.
  const bool to_disk = output_file.is_set() && dynamic_cast<const memory_file*>(output_file.get()) == nullptr;
  return to_disk ? default_file_body_limit : default_memory_body_limit;
}

void http_client_socket::fail_body(const char* why, bool over_limit) {
  if (body_error) return;
  body_error = true;
  m_over_limit = over_limit;
  // Nothing of a body that failed is handed on, nor held.
  body.truncate();
  Log("body", 0, why, LOG_LEVEL_ERROR);
  SetCloseAndDelete(true);
}

bool http_client_socket::store_decoded(const char* bytes, std::size_t count) {
  if (m_decoded + count > effective_body_limit()) {
    fail_body("the body is larger than its bound", true);
    return false;
  }
  if (m_unasked_coding && m_decoded + count > unasked_coding_floor + unasked_coding_ratio * m_coded) {
    fail_body("a content coding the request did not offer expands past its bound", true);
    return false;
  }
  m_decoded += count;
  try {
    if (output_file.is_set()) {
      output_file->write(bytes, count);
    } else {
      grow_body(count);
      body.write(bytes, count);
      on_body_piece(bytes, count);
    }
  } catch (...) {
    fail_body("the body could not be stored", false);
    return false;
  }
  return true;
}

bool http_client_socket::response_keeps_connection() {
  if (close_delimited || connection_ended) return false;
  const property* version = response.attributes.find("http_version");
  const property* connection = response.headers.find("connection");
  string tokens = connection != nullptr ? connection->get_string() : string();
  tokens.make_lower();
  if (version != nullptr && version->get_string().compare_ci("HTTP/1.1") == 0) return tokens.find("close") < 0;
  return tokens.find("keep-alive") >= 0;
}

void http_client_socket::grow_body(memsize more) {
  ::memory* m = body.get_memory();
  const std::uint64_t needed = static_cast<std::uint64_t>(m->get_size()) + more;
  if (needed <= m->get_capacity()) return;
  // Doubling keeps a long body from being copied over and over as it grows.
  std::uint64_t room = static_cast<std::uint64_t>(m->get_capacity()) * 2;
  if (room < needed) room = needed;
  if (room > 0xFFFFF000ULL) room = needed;
  if (room <= 0xFFFFF000ULL) m->reserve(static_cast<uint32>(room));
}

void http_client_socket::on_header_complete() {
  http_tunnel::on_header_complete();
  body.truncate();
  received = 0;
  m_decoded = 0;
  m_coded = 0;
  close_delimited = body_remaining < 0;
  const int status = status_code();
  const property* encoding = response.headers.find("content-encoding");
  const string coding_text = encoding != nullptr ? encoding->get_string() : string();
  const auto coding =
      http::content_decoder::coding_of(coding_text.view());
  m_decoder = std::make_unique<http::content_decoder>(coding);
  // Callers name their headers in any case.
  string accepted;
  for (auto* p = request.headers.get_first_assoc(); p != nullptr; p = request.headers.get_next(p))
    if (str::iequals(p->name().to_string().view(), "accept-encoding")) accepted = p->get_string();
  m_unasked_coding = coding != http::content_decoder::coding::identity &&
                     !http::content_decoder::offered(accepted.view(), coding);
  if (only_headers) {
    complete = true;
    return;
  }
  if (coding == http::content_decoder::coding::unsupported && !(status >= 300 && status <= 399)) {
    // A body this client cannot decode is no body: its coded bytes are never handed on.
    fail_body("content coding not supported", false);
    return;
  }
  if (content_length > 0) {
    if (coding == http::content_decoder::coding::identity && static_cast<std::uint64_t>(content_length) > effective_body_limit() &&
        !(status >= 300 && status <= 399)) {
      fail_body("the announced body is larger than its bound", true);
      return;
    }
    // Reserved once for what the server announces, so that a long body is never moved as it
    // grows. The announcement is the peer's word, so the body's bound caps it, and pages the
    // body never reaches are never touched: a peer that promises much and sends little costs
    // address space, not memory.
    if (output_file.is_null()) {
      const std::int64_t bound = static_cast<std::int64_t>(std::min<std::uint64_t>(effective_body_limit(), reserve_limit));
      const std::int64_t reserve = content_length < bound ? content_length : bound;
      body.get_memory()->reserve(static_cast<uint32>(reserve));
    }
    if (coding == http::content_decoder::coding::identity && (status < 300 || status >= 400)) expected_total = content_length;
  }
  body.seek(0, ::file::seek_begin);
}

void http_client_socket::on_data(const char* bytes, std::size_t count) {
  const int status = status_code();
  if (status >= 300 && status <= 399) return;
  if (body_error || m_decoder == nullptr) return;
  // Decoded as it comes, so the bound holds for what the body expands to, not what it weighs.
  m_coded += count;
  if (!m_decoder->write(bytes, count, [this](const char* piece, std::size_t size) { return store_decoded(piece, size); })) {
    if (!body_error) fail_body("the body does not decode", false);
    return;
  }
  received += static_cast<std::int64_t>(count);
  if (m_plistener != nullptr) m_plistener->on_set_scalar(this, scalar_received, received, 0);
  if (extra_listener != nullptr) extra_listener->on_set_scalar(this, scalar_received, received, 0);
}

void http_client_socket::on_data_complete() {
  const int status = status_code();
  if (status >= 100 && status < 200 && status != 101) {
    // An interim answer (100 Continue): the real one follows on the same connection.
    first_line = true;
    in_header = true;
    is_response = false;
    response.attributes.remove_all();
    response.headers.remove_all();
    raw_response.clear();
    content_length = -1;
    return;
  }
  if (complete && !only_headers) return;
  // The parser calls this right after the headers of a body that runs to the close: the body
  // is complete only when the connection has ended cleanly.
  if (close_delimited && !connection_ended) return;
  complete = true;
  if (!body_error && !(status >= 300 && status <= 399) && m_decoder != nullptr && !m_decoder->finish()) {
    // A coded body cut short is no body either.
    fail_body("the body does not decode", false);
  }
  // Bytes of a body that failed are never handed on as if they were one.
  if (body_error) body.truncate();
  on_body_complete();
  if (!no_close || close_on_complete) SetCloseAndDelete(true);
}

string http_client_socket::GetUserAgent() {
  const quelm::application* app = get_app();
  const string agent = app != nullptr ? app->agent_text : string();
  const string platform = "Linux";
  string platform_part = platform.has_char() ? " (" + platform + ";" : string(" (");
  if (agent.has_char()) return agent + platform_part + "zelq-sockets/0.1;)";
  return "zelq-sockets/0.1" + platform_part + ")";
}

void http_client_socket::set_scalar(int32 id, int64 value, int64) {
  if (id == scalar_received) received = value;
}

int64 http_client_socket::get_scalar_minimum(int32) const { return 0; }

int64 http_client_socket::get_scalar(int32 id) const { return id == scalar_received ? received : 0; }

int64 http_client_socket::get_scalar_maximum(int32 id) const {
  if (id != scalar_received) return 0;
  return expected_total >= 0 ? expected_total : INT64_MAX;
}

void http_client_socket::queue_body_text(const std::string& text) {
  if (text.empty()) return;
  body_piece piece;
  piece.text = text;
  m_body_pieces.push_back(std::move(piece));
}

void http_client_socket::queue_body_file(::file::file* f, std::int64_t size) {
  if (f == nullptr || size <= 0) return;
  body_piece piece;
  piece.file = f;
  piece.left = size;
  m_body_pieces.push_back(std::move(piece));
}

void http_client_socket::pump_body() {
  SetTransferLimit(static_cast<std::uint32_t>(body_queue_limit / 2));
  std::string block;
  while (!m_body_pieces.empty() && GetOutputLength() < body_queue_limit && !CloseAndDelete()) {
    body_piece& piece = m_body_pieces.front();
    if (piece.file.is_null()) {
      const std::string text = std::move(piece.text);
      m_body_pieces.pop_front();
      write(text.data(), text.size());
      continue;
    }
    block.resize(body_block);
    const std::size_t want = piece.left < static_cast<std::int64_t>(body_block) ? static_cast<std::size_t>(piece.left) : body_block;
    memsize got = 0;
    try {
      got = piece.file->read(block.data(), want);
    } catch (...) {
      got = 0;
    }
    if (got == 0) {
      // The file ended early or failed: what was announced cannot be sent, so the request ends.
      Log("send", 0, "request body file ended before its length", LOG_LEVEL_ERROR);
      m_body_pieces.clear();
      SetCloseAndDelete(true);
      return;
    }
    piece.left -= static_cast<std::int64_t>(got);
    if (piece.left <= 0) m_body_pieces.pop_front();
    write(block.data(), got);
  }
}

void http_client_socket::OnAllSent() { pump_body(); }

void http_client_socket::OnTransferLimit() { pump_body(); }

void http_client_socket::set_request_target() {
  string target = target_path.has_char() ? target_path : string("/");
  if (via_plain_proxy()) {
    // A proxy needs the whole URL to know where the request goes.
    string authority = http::bracketed_host(target_host);
    const int port = host_line_port();
    if (port > 0) {
      char text[16];
      std::snprintf(text, sizeof text, ":%d", port);
      authority += text;
    }
    target = (protocol.has_char() ? protocol : string("http")) + "://" + authority + target;
    if (proxy_authorization.has_char()) request.headers["proxy-authorization"] = proxy_authorization;
  }
  request.attributes["request_uri"] = target;
}

void http_client_socket::send_get() {
  const property* minimal = request.attributes.find("minimal_headers");
  if (minimal == nullptr || !minimal->get_bool()) {
    const property* accept = request.headers.find("accept-encoding");
    if (output_file.is_null() && (accept == nullptr || accept->get_string().is_empty()))
      request.headers["accept-encoding"] = "gzip, deflate";
    request.headers["user-agent"] = GetUserAgent();
  }
  set_request_target();
  send_request();
}

http_get_socket::http_get_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      http_client_socket(handler) {
  method = 1;
}

http_get_socket::http_get_socket(base_socket_handler& handler, const string& url)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      http_client_socket(handler, url) {
  method = 1;
}

void http_get_socket::OnStartRequest() {
  request.attributes["http_method"] = method_name(method);
  send_get();
}

}  // namespace sockets
