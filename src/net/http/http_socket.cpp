// The HTTP message parser and writers. Lengths are validated and 64-bit, chunk lines are checked,
// trailers are read to their empty line, and nothing a peer sends can grow without a bound.
#include "net/http/http_socket.h"

#include "net/http/message_grammar.h"
#include "net/http/http_url_tools.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "streams/file.h"
#include "text/escape.h"
#include "text/parse/number_parse.h"
#include "text/str.h"

namespace sockets {

namespace {

constexpr std::size_t body_block = 16384;
// The room a response head is built in before it grows: a file's answer fits.
constexpr strsize head_room = 256;

// The id of a lower-case header name or method. The names this layer knows are taken from its
// table, the others interned: the same id either way, without the id space's lock for the
// usual ones.
id name_id(const std::string& lower) {
  struct known_name {
    std::string_view text;
    const id* key;
  };
  static const std::vector<known_name> known = [] {
    const http::known_ids& k = http::ids();
    std::vector<known_name> names;
    for (const id* key : {&k.host, &k.content_length, &k.content_type, &k.connection, &k.cookie, &k.referer,
                          &k.accept_encoding, &k.user_agent, &k.from, &k.accept_language, &k.expect,
                          &k.transfer_encoding, &k.get, &k.head, &k.put})
      names.push_back({key->c_str(), key});
    return names;
  }();
  const std::string_view text(lower.c_str());
  for (const known_name& name : known)
    if (name.text == text) return *name.key;
  return id(lower.c_str());
}

}  // namespace

// A session id in a logged line is masked: the debug output is no place for secrets.
std::string http_socket::masked_for_log(std::string_view line) {
  std::string out(line);
  for (std::size_t at = out.find("sessid="); at != std::string::npos; at = out.find("sessid=", at + 7)) {
    std::size_t end = at + 7;
    while (end < out.size() && out[end] != '&' && out[end] != ' ') ++end;
    out.replace(at + 7, end - at - 7, "***");
  }
  return out;
}

http_socket::http_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      request(handler.get_app()),
      response(handler.get_app()) {
  SetLineProtocol(true);
  // A bare CR is refused in a head: a CR that ends a read must wait for its LF.
  SetExactLineEnds(true);
}

void http_socket::on_bad_message(int status, const char* reason) {
  Log("http_socket", status, reason, LOG_LEVEL_WARNING);
  SetCloseAndDelete(true);
}

bool http_socket::head_line_refused(std::string_view text, bool request) {
  // A bare CR ends a line here but not in a reader that takes only CR LF (RFC 9112 section 2.2):
  // two readers would see two different messages. A request needs CR LF throughout; a response
  // may end its lines with LF alone, as some servers do. NUL is never part of a field.
  const line_end_kind ending = line_ending();
  if (ending == line_end_kind::cr || (request && ending == line_end_kind::lf)) return true;
  return text.find('\0') != std::string_view::npos;
}

void http_socket::OnLine(const string& line) {
  if (bad || input_done) return;
  const std::string_view text = line.view();
  if (first_line) {
    // Blank lines between pipelined messages are allowed before a first line.
    if (text.empty() && line_ending() != line_end_kind::cr) return;
    if (line_ending() == line_end_kind::cr || text.find('\0') != std::string_view::npos) {
      bad = true;
      on_bad_message(400, "bare CR or NUL in the first line");
      return;
    }
    if (debug_output_received()) debug_output(("http_socket::OnLine : " + masked_for_log(text) + "\n").c_str());
    const http::grammar::first_line fields = http::grammar::split_first_line(text);
    const std::string_view* tokens = fields.fields;
    const std::string_view rest = fields.rest;
    string address;
    base_socket::GetRemoteAddressText(address);
    header_count = header_bytes = 0;
    body_received = 0;
    length_seen = false;
    chunked = false;
    body_remaining = 0;
    transfer_headers = 0;
    transfer_codings.clear();
    if (tokens[0].size() > 4 && str::iequals(tokens[0].substr(0, 5), "http/")) {
      response.attributes[http::ids().remote_addr] = address;
      response.attributes[http::ids().http_version] = string(tokens[0]);
      response.attributes[http::ids().http_status_code] = string(tokens[1]);
      response.attributes[http::ids().http_status] = string(http::grammar::trim(rest));
      is_request = false;
      is_response = true;
    } else {
      std::string method(tokens[0]);
      str::make_lower(method);
      request.attributes[http::ids().remote_addr] = address;
      request.method = name_id(method);
      request.attributes[http::ids().http_method] = method.c_str();
      request.attributes[http::ids().https] = IsSSL();
      request.attributes[http::ids().http_protocol] = IsSSL() ? "https" : "http";
      // The absolute form names the host in the target; it is served by its path (RFC 9112
      // section 3.2.2), and its host stands for the Host line.
      std::string absolute_path;
      std::string_view target_host;
      absolute_target = http::grammar::split_absolute_target(tokens[1], target_host, absolute_path);
      const std::string_view target = absolute_target ? std::string_view(absolute_path) : tokens[1];
      const std::size_t question = target.find('?');
      const std::string_view path = target.substr(0, question);
      const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
      string decoded;
      is_request = true;
      is_response = false;
      first_line = false;
      // A request line is three fields and nothing else, with an exact version and its line
      // ended by CR LF: anything looser is read differently by the next parser along the way.
      if (tokens[0].empty() || path.empty() || !http::grammar::is_http_version(tokens[2]) || rest != tokens[2] ||
          line_ending() != line_end_kind::crlf ||
          (absolute_target && (target_host.empty() || !http::grammar::is_host_value(target_host))) ||
          !percent_decode(path.data(), static_cast<strsize>(path.size()), percent_request_path, decoded)) {
        bad = true;
        on_bad_message(400, "bad request line");
        return;
      }
      if (!query.empty()) decoded += "?" + string(query);
      request.request_uri = decoded;
      request.attributes[http::ids().request_uri] = decoded;
      request.attributes[http::ids().http_version] = string(tokens[2]);
      if (absolute_target) {
        request.request_host = string(target_host);
        request.attributes[http::ids().http_host] = request.request_host;
      }
      version_1_1 = keep_alive = tokens[2].size() >= 4 && tokens[2].substr(tokens[2].size() - 4) == "/1.1";
      // HTTP/1.1 and any later 1.x (read as 1.1) name their host (RFC 9112 section 3.2).
      legacy_version = tokens[2][5] == '0' || (tokens[2][5] == '1' && tokens[2][7] == '0');
      host_lines = 0;
    }
    first_line = false;
    OnFirst();
    return;
  }
  if (!in_header) return;
  if (head_line_refused(text, is_request)) {
    bad = true;
    on_bad_message(400, "bare CR, bare LF or NUL in the header block");
    return;
  }
  if (text.empty()) {
    end_of_headers();
    return;
  }
  take_header_line(line);
}

void http_socket::OnLineTooLong() {
  if (bad || input_done) {
    SetCloseAndDelete(true);
    return;
  }
  bad = true;
  on_bad_message(first_line ? 414 : 431, "line too long");
  SetCloseAndDelete(true);
}

bool http_socket::take_header_line(const string& line) {
  const std::string_view text = line.view();
  header_bytes += text.size() + 2;
  if (++header_count > message_limits.max_header_count || header_bytes > message_limits.max_header_bytes) {
    bad = true;
    on_bad_message(400, "header block too large");
    return false;
  }
  // A request's field line is a name, a colon and a value: a folded line (RFC 9112 section 5.2)
  // or one without a colon would be read another way by the next parser along the way.
  if (is_request && (http::grammar::is_folded(text) || text.find(':') == std::string_view::npos)) {
    bad = true;
    on_bad_message(400, http::grammar::is_folded(text) ? "folded header line" : "header line without a colon");
    return false;
  }
  std::string key;
  std::string_view value_view;
  if (!http::grammar::split_header_line(text, key, value_view)) {
    bad = true;
    on_bad_message(400, "bad header name");
    return false;
  }
  // One Host line with a host in it: two would name two origins (RFC 9112 section 3.2).
  if (is_request && key == "host" && (++host_lines > 1 || !http::grammar::is_host_value(value_view))) {
    bad = true;
    on_bad_message(400, host_lines > 1 ? "more than one host line" : "bad host");
    return false;
  }
  const string value(value_view);
  on_header(name_id(key), value);
  if (key == "host") {
    if (!(is_request && absolute_target)) {
      request.request_host = value;
      request.attributes[http::ids().http_host] = value;
    }
  } else if (key == "content-length") {
    std::int64_t length = 0;
    // A request names its length once; a response may repeat the same length (RFC 9110 8.6).
    if (!http::grammar::parse_length(value_view, length) || (length_seen && (is_request || length != body_remaining))) {
      bad = true;
      on_bad_message(400, "bad content-length");
      return false;
    }
    length_seen = true;
    body_remaining = length;
  } else if (key == "connection") {
    keep_alive = version_1_1 ? !http::grammar::has_token(value_view, "close") : http::grammar::has_token(value_view, "keep-alive");
  } else if (key == "transfer-encoding") {
    // Judged whole at the end of the block: every line of it, in order.
    if (transfer_headers++ > 0) transfer_codings += ",";
    transfer_codings.append(value_view);
  }
  if (keep_alive) SetRetain();
  return true;
}

void http_socket::on_header(const id& key, const string& value) {
  if (key == "cookie") {
    // Only the request's: the response's cookies are sent back as set-cookie lines, and an echo
    // would turn every cookie of the client into a session cookie.
    request.cookies.parse_cookie_header(value.c_str());
    return;
  }
  request.headers[key] = value;
}

void http_socket::on_header_complete() {
  if (only_headers) SetCloseAndDelete(true);
}

void http_socket::end_of_headers() {
  // An interim answer, a 204 and a 304 end with their head, whatever length or coding they
  // name (RFC 9112 6.3): read as a body, the bytes after them would frame the next answer.
  bool no_body = false;
  if (is_response) {
    const int status = http::grammar::status_code(response.attributes[http::ids().http_status_code].get_string().view());
    no_body = (status >= 100 && status < 200) || status == 204 || status == 304;
  }
  if (no_body) {
    transfer_headers = 0;
    chunked = false;
    body_remaining = 0;
  }
  if (transfer_headers > 0) {
    // Both framings at once, a coding list repeated, or a list that does not end in chunked:
    // each is a way to make two parsers disagree about where the body ends (RFC 9112 6.1, 6.3).
    // An HTTP/1.0 request has no coding to frame its body: one that names one came through a
    // reader that may have framed it otherwise.
    const int status = length_seen || transfer_headers > 1 || (is_request && legacy_version)
                           ? 400
                           : http::grammar::transfer_coding_status(transfer_codings);
    if (status != 0) {
      bad = true;
      on_bad_message(status, length_seen ? "content-length with transfer-encoding"
                             : status == 501          ? "transfer coding not implemented"
                                                      : "bad transfer-encoding");
      return;
    }
    chunked = true;
    body_remaining = 0;
  }
  if (is_response && !no_body && !chunked && !length_seen && !keep_alive) body_remaining = -1;
  if (message_limits.max_body_size != 0 && body_remaining > 0 &&
      static_cast<std::uint64_t>(body_remaining) > message_limits.max_body_size) {
    bad = true;
    on_bad_message(413, "body too large");
    return;
  }
  if (is_request && !legacy_version && host_lines == 0) {
    bad = true;
    on_bad_message(400, "no host line");
    return;
  }
  if (is_request && absolute_target) request.headers[http::ids().host] = request.request_host;
  const bool raw_body = body_remaining != 0 || chunked;
  if (raw_body) {
    SetLineProtocol(false);
    in_header = false;
    // A request's chunk lines end in CR LF like its head; a response's may end in LF alone.
    http::grammar::chunk_decoder::rules rules;
    rules.crlf_only = is_request;
    if (message_limits.max_body_size != 0) rules.body_limit = message_limits.max_body_size;
    rules.trailer_limit = header_bytes < message_limits.max_header_bytes ? message_limits.max_header_bytes - header_bytes : 0;
    chunks.start(rules);
  }
  on_header_complete();
  if (bad || CloseAndDelete()) return;
  if (body_remaining <= 0 && !chunked) {
    if (body_remaining == 0) in_header = false;
    message_complete();
  }
}

void http_socket::message_complete() {
  // A request on a connection that ends with its answer is the connection's last: what follows
  // it is never read, however the bytes were split into reads.
  if (is_request && !keep_alive) input_done = true;
  on_data_complete();
}

bool http_socket::deliver(const char* bytes, std::size_t count) {
  body_received += count;
  if (message_limits.max_body_size != 0 && body_received > message_limits.max_body_size) {
    bad = true;
    on_bad_message(413, "body too large");
    return false;
  }
  if (count > 0) on_data(bytes, count);
  return !bad && !CloseAndDelete();
}

void http_socket::rearm_and_continue(const char* rest, std::size_t count) {
  if (input_done) return;
  SetLineProtocol(true);
  first_line = true;
  in_header = true;
  body_remaining = 0;
  chunked = false;
  if (count == 0 || CloseAndDelete()) return;
  // The next message of a kept-alive connection came in the same read.
  std::string copy(rest, count);
  copy.push_back('\0');
  OnReceive(copy.data(), count);
}

void http_socket::OnRawData(const char* bytes, std::size_t n) {
  if (in_header || bad || input_done) return;
  if (!chunked) {
    if (body_remaining < 0) {
      deliver(bytes, n);
      return;
    }
    if (body_remaining == 0) return;
    const std::size_t take = static_cast<std::uint64_t>(body_remaining) < n ? static_cast<std::size_t>(body_remaining) : n;
    if (!deliver(bytes, take)) return;
    body_remaining -= static_cast<std::int64_t>(take);
    if (body_remaining == 0) {
      message_complete();
      if (keep_alive) rearm_and_continue(bytes + take, n - take);
    }
    return;
  }
  if (CloseAndDelete()) return;
  std::size_t used = 0;
  const auto result = chunks.feed(bytes, n, used, [this](const char* data, std::size_t count, bool chunk_end) {
    if (!deliver(data, count)) return false;
    if (chunk_end) on_chunk_complete();
    return !bad && !CloseAndDelete();
  });
  using outcome = http::grammar::chunk_decoder::outcome;
  if (result == outcome::more || result == outcome::stopped) return;
  if (result == outcome::done) {
    message_complete();
    rearm_and_continue(bytes + used, n - used);
    return;
  }
  bad = true;
  on_bad_message(http::grammar::chunk_decoder::status(result), http::grammar::chunk_decoder::reason(result));
}

string http_socket::GetUserAgent() {
  return "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:10.0) Gecko/20100101 tarnwick/10.0";
}

void http_socket::reset() {
  first_line = true;
  in_header = true;
  is_request = false;
  is_response = false;
  bad = false;
  chunked = false;
  body_remaining = 0;
  SetLineProtocol(true);
  request.clear();
  response.clear();
}

void http_socket::CopyConnectionInfo(http_socket& other) {
  // A TLS session belongs to the socket that negotiated it: its descriptor cannot move alone.
  if (other.tls_active()) {
    Log("CopyConnectionInfo", 0, "a TLS connection stays with its socket", LOG_LEVEL_WARNING);
    return;
  }
  // The descriptor moves rather than being shared, so that only one socket ever closes it.
  TakeOverConnection(other);
  ssl_negotiating = other.ssl_negotiating;
  ssl_server = other.ssl_server;
  ssl_enabled = other.ssl_enabled;
  connected = other.connected;
  connect_host = other.connect_host;
  connect_port = other.connect_port;
  keep_alive = other.keep_alive;
  version_1_1 = other.version_1_1;
}

bool http_socket::append_header_line(string& text, const char* name, const char* value) {
  return http::grammar::append_header_line(text, name, value);
}

void http_socket::send_request() {
  // A request names HTTP/1.1 unless its maker chose another version. (It is not set when the
  // socket is made: a server's connection would hold it for nothing while it waits.)
  string version = request.attributes[http::ids().http_version].get_string();
  if (version.is_empty()) version = "HTTP/1.1";
  string text = request.attributes[http::ids().http_method].get_string() + " " + request.attributes[http::ids().request_uri].get_string() +
                " " + version + "\r\n";
  const string host = request.headers[http::ids().host].get_string();
  if (!host.is_empty() && std::strpbrk(host.c_str(), "\r\n") == nullptr) {
    text += "Host: " + host;
    const int port = host_line_port();
    if (port > 0) text += ":" + string(std::to_string(port).c_str());
    text += "\r\n";
  }
  for (auto* p = request.headers.get_first_assoc(); p != nullptr; p = request.headers.get_next(p)) {
    const string key = p->name().to_string();
    if (str::iequals(key.view(), "host")) continue;
    const string value(http::grammar::trim(p->get_value().get_string().view()));
    if (key == "content-type") {
      append_header_line(text, "Content-Type", value.c_str());
    } else if (!value.is_empty()) {
      if (!append_header_line(text, key.c_str(), value.c_str()))
        Log("send_request", 0, "header with a line break dropped", LOG_LEVEL_WARNING);
    }
  }
  text += "\r\n";
  write(text.c_str(), static_cast<memsize>(text.get_length()));
}

int http_socket::host_line_port() {
  if (connect_port > 0) return connect_port;
  const int port = GetRemotePort();
  if ((!IsSSL() && port != 80 && port != 0) || (IsSSL() && port != 443 && port != 0)) return port;
  return 0;
}

void http_socket::send_response() {
  const string text = response_head();
  write(text.c_str(), static_cast<memsize>(text.get_length()));
  if (http::grammar::status_code(response.attributes[http::ids().http_status_code].get_string().view()) != 304) SendResponseBody();
}

string http_socket::response_head() {
  std::string text;
  append_response_head(text);
  return string(text.data(), static_cast<strsize>(text.size()));
}

void http_socket::append_response_head(std::string& text) {
  // Room for a usual head from the start: it is built by appends, piece by piece.
  text.reserve(text.size() + head_room);
  const http::known_ids& k = http::ids();
  text += response.attributes[k.http_version].get_string().view();
  text += ' ';
  const string status_code = response.attributes[k.http_status_code].get_string();
  text += status_code.view();
  text += ' ';
  text += response.attributes[k.http_status].get_string().view();
  text += "\r\n";
  const property* host = response.headers.find(k.host);
  if (host != nullptr && !host->is_new_or_null() && !host->get_string().is_empty())
    http::grammar::append_header_line(text, "Host", host->get_string().c_str());
  if (http::grammar::status_code(status_code.view()) == 304) {
    response.headers.remove(k.content_length);
  } else {
    const property* length = response.headers.find(k.content_length);
    if (length == nullptr || length->is_new_or_null() || length->get_string().is_empty())
      response.headers[k.content_length] = static_cast<::int64>(response.body.get_size());
  }
  for (auto* p = response.headers.get_first_assoc(); p != nullptr; p = response.headers.get_next(p)) {
    if (p->is_new()) continue;
    const string key = p->name().to_string();
    if (str::iequals(key.view(), "host")) continue;
    const string whole = p->get_string();
    if (whole.is_empty()) continue;
    const auto type = p->get_value().referenced().get_type();
    const bool list = type == var::type_stra || type == var::type_vara;
    const int count = list ? p->array_get_count() : 1;
    for (int i = 0; i < count; ++i) {
      const string value = list ? p->at(i).get_string() : whole;
      if (!accept_response_header(key, value)) continue;
      if (!http::grammar::append_header_line(text, key.c_str(), value.c_str()))
        Log("send_response", 0, "header with a line break dropped", LOG_LEVEL_WARNING);
    }
  }
  for (int i = 0; i < response.cookies.get_size(); ++i)
    http::grammar::append_header_line(text, "set-cookie", response.cookies[i]->get_cookie_string().c_str());
  text += "\r\n";
}

void http_socket::SendResponseBody() {
  if (response.body_file_path.is_empty()) {
    const memsize size = response.body.get_size();
    const byte* data = response.body.get_data();
    for (memsize at = 0; at < size; at += body_block)
      write(data + at, size - at < body_block ? size - at : body_block);
    return;
  }
  std::FILE* f = std::fopen(response.body_file_path.c_str(), "rb");
  if (f == nullptr) throw io_exception(get_app(), ("http_socket::SendResponseBody(2) file=" + response.body_file_path + "\n").c_str());
  char buffer[body_block];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    if (n == 0) break;
    write(buffer, n);
  }
  std::fclose(f);
}

void http_socket::split_url(const string& url, string& protocol, string& host, std::uint16_t& port,
                            string& request_path, string& last_segment) {
  // The protocol as written; the host and port as every other part of the client reads them.
  const std::string_view text = url.view();
  const std::size_t colon = text.find(':');
  const std::string_view proto = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
  protocol = string(proto);
  const bool tls = str::iequals(proto, "https") || str::iequals(proto, "wss");
  if (tls) EnableSSL(true);
  const http::url_target target = http::split_target(url);
  port = target.written_port > 0 ? static_cast<std::uint16_t>(target.written_port) : tls ? 443 : 80;
  host = target.host;
  request_path = target.path;
  const std::string_view path = request_path.view().substr(0, request_path.view().find('?'));
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end > 0) {
    const std::size_t begin = path.rfind('/', end - 1) + 1;
    last_segment = string(path.substr(begin, end - begin));
  }
}

void http_socket::set_cookie(const char* name, const var& value, int expiry, const char* path, const char* domain,
                             bool secure) {
  request.cookies.set_cookie(name, value, expiry, path, domain, secure);
  response.cookies.set_cookie(name, value, expiry, path, domain, secure);
}

}  // namespace sockets
