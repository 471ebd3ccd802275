// Opening a client connection, directly or through a proxy, and the CONNECT tunnel.
#include "net/http/http_tunnel.h"
#include "net/http/message_grammar.h"

#include <cstdio>
#include <cstring>

#include "net/http/http_system.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"

namespace sockets {

namespace {

// A proxy that keeps talking without ending its answer is cut off after this many lines.
constexpr int connect_line_limit = 100;

// A host the CONNECT and host lines would carry with a control character in it (a line break
// would start a header of the caller's making at the proxy).
bool has_control_character(const string& host) {
  for (const char* p = host.c_str(); *p != 0; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

http_tunnel::http_tunnel(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      tunnel_body(handler.get_app()) {
  SetLineProtocol(true);
  connect_port = -1;
}

bool http_tunnel::open_connection(const string& host, std::uint16_t port) {
  // A name resolves to IPv4; an IPv6 literal needs the other family.
  SetIpv6(host.find(':') >= 0);
  if (tcp_socket::open(host, port)) return true;
  if (Connecting()) return false;
  Log("http_get_socket", -1, "connect() failed miserably", LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
  return false;
}

bool http_tunnel::open(bool configure_proxy) {
  if (configure_proxy) {
    if (http::system* owner = http::system_of(get_app())) owner->config_proxy(GetUrl(), *this);
    else direct = true;
  } else {
    direct = true;
  }
  if (!direct) return open_through(connect_host, connect_port);
  return open_connection(connect_address.has_char() ? connect_address : target_host, target_port);
}

bool http_tunnel::open_through(const string& host, int port) {
  connect_host = host;
  connect_port = port;
  direct = false;
  saved_tls = IsSSL();
  EnableSSL(false);
  if (has_control_character(target_host)) {
    Log("http_get_socket", -1, "host name with a control character", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return false;
  }
  if (port <= 0 || port > 65535) {
    Log("http_get_socket", -1, "connect() failed miserably", LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return false;
  }
  return open_connection(host, static_cast<std::uint16_t>(port));
}

void http_tunnel::OnException() {
  if (Connecting()) connect_error = GetSocketError();
  http_socket::OnException();
}

void http_tunnel::OnSSLConnectFailed() {
  tls_failed = true;
  http_socket::OnSSLConnectFailed();
}

void http_tunnel::OnConnect() {
  if (direct || tunnel_open) {
    OnStartRequest();
    return;
  }
  if (!saved_tls) {
    // A plain target: the proxy is asked for the absolute URL, no tunnel needed.
    tunnel_open = true;
    OnStartRequest();
    return;
  }
  if (connect_state != 0) return;
  const string target = http::bracketed_host(target_host);
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, ":%u", static_cast<unsigned>(target_port));
  string text = "CONNECT " + target + port_text + " HTTP/1.0\r\nhost: " + target + port_text + "\r\n";
  if (proxy_authorization.has_char() && proxy_authorization.find('\r') < 0 && proxy_authorization.find('\n') < 0)
    text += "Proxy-Authorization: " + proxy_authorization + "\r\n";
  text += "\r\n";
  connect_state = 1;
  write(text.c_str(), static_cast<memsize>(text.get_length()));
}

void http_tunnel::refuse_tunnel(const char* why) {
  Log("OnLine", 0, why, LOG_LEVEL_FATAL);
  SetCloseAndDelete(true);
}

void http_tunnel::OnLine(const string& line) {
  if (direct || tunnel_open) {
    http_socket::OnLine(line);
    return;
  }
  if (connect_state == 0) return;
  connect_lines.add(line);
  if (connect_lines.get_count() == 1) {
    const strsize blank = line.find(' ');
    if (blank >= 0) {
      const std::string_view rest = line.view().substr(static_cast<std::size_t>(blank) + 1);
      connect_status = http::grammar::status_code(rest.substr(0, rest.find(' ')));
    }
    if (blank >= 0 && line.mid(blank + 1).begins("200 ")) connect_state = 2;
    return;
  }
  if (connect_lines.get_count() > connect_line_limit) {
    refuse_tunnel("proxy answer too long");
    return;
  }
  string trimmed = line;
  trimmed.trim();
  if (trimmed.has_char()) return;
  if (connect_state != 2) {
    refuse_tunnel("proxy refused the tunnel");
    return;
  }
  tunnel_open = true;
  // Nothing of the proxy's answer is left for the HTTP parser: the server speaks next.
  reset_line();
  if (saved_tls) {
    connect_state = 3;
    EnableSSL(true);
    OnSSLConnect();
    return;
  }
  OnStartRequest();
}

void http_tunnel::OnStartRequest() {
  request.attributes["http_method"] = "GET";
  request.attributes["request_uri"] = target_path.has_char() ? target_path : string("/");
  request.attributes["http_version"] = "HTTP/1.1";
  request.headers["host"] = target_host;
  send_request();
}

void http_tunnel::on_data(const char* bytes, std::size_t count) { tunnel_body.write(bytes, count); }

void http_tunnel::on_header_complete() {
  http_socket::on_header_complete();
  header_complete = true;
  tunnel_body.truncate();
}

int http_tunnel::host_line_port() {
  // The target's port, whatever connection carries the request.
  const int own = target_uses_tls() ? 443 : 80;
  return target_port != own && target_port != 0 ? target_port : 0;
}

}  // namespace sockets
