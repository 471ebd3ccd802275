// POST, PUT and the kept-alive session socket.
#include "net/http/http_upload_sockets.h"

#include <cstdio>
#include <mutex>

#include "filesystem/file_system.h"
#include "net/http/http_system.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"
#include "quelm/application.h"
#include "streams/simple_binary_file.h"
#include "text/escape.h"
#include "xml/document.h"

namespace sockets {

namespace {

// A file for reading through the application's file service (the process system's when the
// socket has no application); null when it is not there or does not open.
smart_pointer<::file::file> open_for_reading(quelm::application* app, const string& path) {
  constexpr ::file::open_flags flags = ::file::open_read | ::file::open_binary | ::file::open_share_all;
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  if (owner == nullptr) owner = quelm::system::get_process_system();
  // An exception from the file service ends as null too, so the callers need only one test for a
  // file they cannot read.
  try {
    if (owner != nullptr && owner->m_pfile_system.is_set()) return owner->m_pfile_system->get_file(path, flags, app);
    smart_pointer<::file::simple_binary_file> f(adopt_new(new ::file::simple_binary_file(app)));
    if (f->open(path, flags).failed()) return {};
    return smart_pointer<::file::file>(f.get());
  } catch (...) {
    return {};
  }
}

// The part of the path after its last separator ("\\" for a Windows-style path).
string last_path_segment(const string& path) {
  const std::string p(path.view());
  // A backslash separates only when the path has no slash at all: "C:\a\b.txt" gives "b.txt",
  // while "dir/a\b" gives "a\b". A path without a separator is returned whole.
  const bool windows = p.find('\\') != std::string::npos && p.find('/') == std::string::npos;
  const std::size_t at = p.rfind(windows ? '\\' : '/');
  return string(at == std::string::npos ? p.c_str() : p.c_str() + at + 1);
}


// A name as a double-quoted header parameter.
std::string quoted_name(const string& name) { return "\"" + std::string(percent_encode(name, percent_quoted_parameter).view()) + "\""; }

// The boundary counter of the process: the draws give unique, not random, boundaries.
std::mutex g_boundary_lock;
// Read and advanced only under g_boundary_lock, since sockets on several threads may draw at once.
std::uint64_t g_boundary_counter = 0;

bool alnum(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Puts the type in front of what the caller had set, so a preset "charset=utf-8" becomes
// "application/json; charset=utf-8". A header that already contains the type is left alone, so
// sending twice does not repeat it.
void prepend_content_type(http::request& request, const char* type) {
  const property* current = request.headers.find("content-type");
  const string previous = current != nullptr ? current->get_string() : string();
  if (previous.find(type) >= 0) return;
  request.headers["content-type"] = previous.has_char() ? string(type) + "; " + previous : string(type);
}

}  // namespace

http_post_socket::http_post_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      http_client_socket(handler) {
  make_boundary();
  // The number that http_session::OnStartRequest dispatches to the POST senders.
  method = 2;
}

http_post_socket::http_post_socket(base_socket_handler& handler, const string& url)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      http_client_socket(handler, url) {
  make_boundary();
  method = 2;
}

// Walks the process counter modulo 128 and keeps the values that are ASCII letters or digits until
// there are 12, then appends the counter itself. The first call skips 0 to 47, takes
// "0123456789AB" and ends with the counter at 67, which gives "----0123456789AB__67". The number
// grows with each call, so two boundaries differ even when their letters repeat.
void http_post_socket::make_boundary() {
  std::string drawn;
  std::uint64_t number = 0;
  {
    const std::lock_guard<std::mutex> hold(g_boundary_lock);
    while (drawn.size() < 12) {
      const int c = static_cast<int>(g_boundary_counter % 128);
      ++g_boundary_counter;
      if (alnum(c)) drawn += static_cast<char>(c);
    }
    number = g_boundary_counter;
    // Steps past the number just used, so the next draw starts after it.
    ++g_boundary_counter;
  }
  boundary = string(("----" + drawn + "__" + std::to_string(number)).c_str());
}

void http_post_socket::SetField(const string& name, const string& value) { fields[name] = value; }

void http_post_socket::SetFieldLines(const string& name, const string_array<>& lines) { fields[name] = lines; }

// Opens the file now but sends nothing: send_multipart reads it once the request starts. The item
// is keyed by field name, so a second file for the same field replaces the first.
void http_post_socket::AddFile(const string& field, const string& path, const string& type) {
  smart_pointer<::file::file> f = open_for_reading(get_app(), path);
  if (f.is_null()) {
    const int error = winsock::WSAGetLastError();
    Log("AddFile", error, ErrorText(error), LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return;
  }
  // Created with the first file; without parts OnStartRequest chooses the plain POST.
  if (parts.is_null()) parts = smart_pointer<multipart>(adopt_new(new multipart(get_app())));
  multipart::item& item = parts->items[std::string(field.view())];
  item.file = f;
  // The length is fixed here and later announced in both Content-Length headers, so the file must
  // keep its size until it has been sent.
  item.size = static_cast<std::int64_t>(f->get_length());
  item.content_type = type;
  item.file_name = last_path_segment(path);
}

void http_post_socket::OnStartRequest() {
  request.attributes["http_method"] = "POST";
  if (parts.is_set() && !parts->items.empty()) send_multipart();
  else send_post();
}

// Picks the body by what the fields hold: a non-empty property set under "json" wins, then an XML
// document object under "xml", else all fields go out URL-encoded. The body is built completely
// first because its size has to stand in the header.
void http_post_socket::send_post() {
  std::string body;
  property* json = fields.find("json");
  property* xml_entry = fields.find("xml");
  ::xml::document* document = xml_entry != nullptr ? dynamic_cast<::xml::document*>(xml_entry->get_object()) : nullptr;
  // An empty property set does not count as JSON and falls through to the other forms.
  if (json != nullptr && json->get_value().get_type() == var::type_propset && json->propset().get_count() > 0) {
    body = std::string(json->propset().get_json().view());
    prepend_content_type(request, "application/json");
  } else if (document != nullptr) {
    string text = document->get_xml();
    text.trim();
    body = std::string(text.view());
    prepend_content_type(request, "application/xml");
  } else {
    string text;
    fields.write_url_query(text);
    body = std::string(text.view());
    prepend_content_type(request, "application/x-www-form-urlencoded");
  }
  request.attributes["http_version"] = "HTTP/1.1";
  // A true "minimal_headers" attribute leaves out the user-agent and the default accept header;
  // content-type and content-length are set regardless.
  const property* minimal = request.attributes.find("minimal_headers");
  if (minimal == nullptr || !minimal->get_bool()) {
    request.headers["user-agent"] = "zelq_pandrel";
    // An accept header the caller has filled in is kept.
    const property* accept = request.headers.find("accept");
    if (accept == nullptr || accept->get_string().is_empty())
      request.headers["accept"] = "text/html, text/plain, application/xml, */*;q=0.01";
  }
  request.headers["content-length"] = static_cast<::int64>(body.size());
  set_request_target();
  // The header block has to leave before any body byte, so the body is queued only after this call
  // and pump_body comes last.
  send_request();
  queue_body_text(body);
  pump_body();
}

// Works in two passes: the first builds the field text and part heads and adds up the total
// length, the second sends them with the files between. Both must cover the same bytes in the same
// order, or the announced content-length no longer fits the body.
void http_post_socket::send_multipart() {
  // A boundary set on the parts wins over the socket's own; afterwards both hold the same text,
  // which the header and the separators share.
  if (parts->boundary.has_char()) boundary = parts->boundary;
  else parts->boundary = boundary;
  const std::string b(boundary.view());
  std::string fields_text;
  for (auto* p = fields.get_first_assoc(); p != nullptr; p = fields.get_next(p)) {
    fields_text += "--" + b + "\r\nContent-Disposition: form-data; name=" + quoted_name(p->name().to_string()) +
                   "\r\n\r\n" + std::string(p->get_string().view()) + "\r\n";
  }
  // Heads are kept by field name so that the second pass sends exactly the text that was measured.
  std::map<std::string, std::string> part_headers;
  std::int64_t total = static_cast<std::int64_t>(fields_text.size());
  for (auto& [name, item] : parts->items) {
    std::string head = "--" + b + "\r\nContent-Disposition: form-data; name=" + quoted_name(string(name.c_str()));
    if (item.file_name.has_char()) head += "; filename=" + quoted_name(item.file_name);
    head += "\r\n";
    if (item.content_type.has_char()) head += "Content-Type: " + std::string(item.content_type.view()) + "\r\n";
    head += "Content-Length: " + std::to_string(item.size) + "\r\n\r\n";
    // The 2 is the line break after the file's bytes: a head of 120 bytes and a file of 1000 add
    // 1122.
    total += static_cast<std::int64_t>(head.size()) + item.size + 2;
    part_headers[name] = head;
  }
  const std::string closing = "--" + b + "--\r\n";
  total += static_cast<std::int64_t>(closing.size());
  request.attributes["http_version"] = "HTTP/1.1";
  request.headers["user-agent"] = GetUserAgent();
  request.headers["accept"] = "text/html, text/plain, */*;q=0.01";
  request.headers["content-type"] = "multipart/form-data; boundary=" + boundary;
  request.headers["content-length"] = static_cast<::int64>(total);
  set_request_target();
  send_request();
  queue_body_text(fields_text);
  for (auto& [name, item] : parts->items) {
    queue_body_text(part_headers[name]);
    // The file may have been read before, for instance by an earlier request of a session, so each
    // send starts at its beginning.
    if (item.file.is_set()) item.file->seek(0, ::file::seek_begin);
    queue_body_file(item.file.get(), item.size);
    queue_body_text("\r\n");
  }
  queue_body_text(closing);
  pump_body();
}

http_put_socket::http_put_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      http_client_socket(handler) {
  // The number that http_session::OnStartRequest dispatches to send_put.
  method = 3;
}

http_put_socket::http_put_socket(base_socket_handler& handler, const string& url)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      http_client_socket(handler, url) {
  method = 3;
}

void http_put_socket::SetFile(const string& path) {
  smart_pointer<::file::file> f = open_for_reading(get_app(), path);
  if (f.is_null()) {
    const int error = winsock::WSAGetLastError();
    Log("SetFile", error, ErrorText(error), LOG_LEVEL_FATAL);
    SetCloseAndDelete(true);
    return;
  }
  file_path = path;
  body_file = f;
  content_length = static_cast<std::int64_t>(f->get_length());
}

// Null takes the body away again: content_length goes back to -1 and send_put then announces a
// length of 0.
void http_put_socket::set_file(::file::file* f) {
  body_file = f;
  content_length = f != nullptr ? static_cast<std::int64_t>(f->get_length()) : -1;
}

void http_put_socket::OnStartRequest() {
  request.attributes["http_method"] = "PUT";
  send_put();
}

// Sends the file from its start, or an empty body when none is set. The connection header is
// written only when closing is asked for; a session passes false and has set its own Keep-Alive
// header.
void http_put_socket::send_put(bool close_connection) {
  std::int64_t length = 0;
  // Measured again at sending time instead of using content_length, which http_session::request
  // resets to -1 for the coming response.
  if (body_file.is_set()) length = static_cast<std::int64_t>(body_file->get_length());
  request.attributes["http_version"] = "HTTP/1.1";
  if (content_type.has_char()) request.headers["content-type"] = content_type;
  request.headers["content-length"] = static_cast<::int64>(length);
  request.headers["user-agent"] = GetUserAgent();
  if (close_connection) request.headers["connection"] = "close";
  set_request_target();
  send_request();
  if (body_file.is_set() && length > 0) {
    body_file->seek(0, ::file::seek_begin);
    queue_body_file(body_file.get(), length);
    pump_body();
  }
}

http_session::http_session(base_socket_handler& handler, const string& protocol, const string& host)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_tunnel(handler),
      http_client_socket(handler),
      http_get_socket(handler),
      http_post_socket(handler),
      http_put_socket(handler) {
  protocol_name = protocol;
  // The scheme decides TLS and the port (whatever its letter case) unless the host names one.
  take_url(protocol + "://" + host + "/");
  // Nothing is connected yet, so the first request() only prepares its data and waits for the
  // connection.
  idle = false;
}

// Looks at the present state: a valid socket, not marked for closing, and connected.
bool http_session::is_open_connection() {
  return GetSocket() != winsock::INVALID_SOCKET && !CloseAndDelete() && IsConnected();
}

// Stores the new request, resets what the previous response left behind, and sends at once only if
// the session is idle. The resets must come before the sending, which may already lead to an
// answer.
void http_session::request(int method_id, const string& path) {
  method = method_id;
  // The qualification is needed because this class's request methods hide the member of the same
  // name.
  http::request& outgoing = http_socket::request;
  outgoing.attributes["request_uri"] = path;
  outgoing.attributes["http_protocol"] = protocol_name;
  target_path = path;
  // The stored URL has its session id masked; the real path goes to request_uri and target_path.
  url = http::mask_session_ids(protocol_name + "://" + target_host + path);
  outgoing.attributes["http_version"] = "HTTP/1.1";
  // The response's own headers say whether the connection stays; until then it is not assumed,
  // so that a body without length is read to the end of the connection.
  keep_alive = false;
  // The previous response's parser state and body are gone; the connection stays.
  first_line = true;
  in_header = true;
  is_request = false;
  is_response = false;
  chunked = false;
  body_remaining = 0;
  // The status line and headers of the next response are read as lines again, even if the last
  // body was read as raw data.
  SetLineProtocol(true);
  complete = false;
  content_length = -1;
  expected_total = -1;
  received = 0;
  raw_response.clear();
  counter = 0;
  body_error = false;
  close_delimited = false;
  body.truncate();
  // Upload data still queued from the previous request must not end up in front of the new one.
  clear_body_queue();
  // The wait for this answer starts now, whatever time the connection spent idle before.
  SetCompletionState(0);
  // The silence timer is restarted only where a timeout is configured and the connection is up.
  if (idle_timeout > 0 && GetSocket() != winsock::INVALID_SOCKET && IsConnected()) SetTimeout(silence_wait());
  if (idle) {
    // Cleared before sending, so that a further request() does not send again while this answer is
    // pending.
    idle = false;
    OnStartRequest();
  }
}

void http_session::request(const string& name, const string& path) { request(method_number(name.c_str()), path); }

void http_session::OnStartRequest() {
  http::request& outgoing = http_socket::request;
  outgoing.headers["connection"] = "Keep-Alive";
  // Set here because send_post and send_multipart do not set the method themselves; the overrides
  // in the POST and PUT classes that do so are replaced by this one.
  outgoing.attributes["http_method"] = method_name(method);
  if (method == 2) {
    if (parts.is_set() && !parts->items.empty()) send_multipart();
    else send_post();
  } else if (method == 3) {
    // A session keeps its connection: no "connection: close" here.
    send_put(false);
  } else {
    // Any method number other than 2 or 3 takes this path and goes out without a body, under the
    // name set above.
    send_get();
  }
}

void http_session::on_body_complete() {
  http_client_socket::on_body_complete();
  // The only place that marks the session idle; from here on request() sends directly on the open
  // connection.
  idle = true;
}

}  // namespace sockets
