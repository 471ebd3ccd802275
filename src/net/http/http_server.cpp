// Server sockets: request collection, replies, and files sent as the connection drains.
#include "net/http/http_server.h"
#include "net/http/http_url_tools.h"
#include "net/http/message_grammar.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <string_view>

#include "containers/smart_pointer.h"
#include "filesystem/path.h"
#include "net/mime_type.h"
#include "object_model/whole_file.h"
#include "streams/compress/compress_shortcuts.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/socket_log.h"
#include "net/tls/https_server_setup.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_raise.h"
#include "quelm/application.h"
#include "streams/memory_file.h"
#include "text/str.h"
#include "text/unicode/base64.h"
#include "values/datetime.h"

namespace sockets {

namespace {

// Output queued ahead of the connection while a file is sent, and the level that asks for more.
constexpr std::size_t file_queue_high = 256 * 1024;
constexpr std::uint32_t file_queue_low = 64 * 1024;
constexpr std::size_t file_block = 16384;
// Files compressed on the fly are packed on the server's thread: larger ones go out as they are,
// so that compressing one never keeps the other clients waiting long.
constexpr std::uintmax_t largest_compressed_file = 1u << 20;
// zlib's default: most of the gain of 9 at a fraction of its time, for answers packed as they go.
constexpr int gzip_level = 6;
// The compressed forms kept for the next request of the same unchanged file.
constexpr std::size_t compressed_cache_bytes = 16u << 20;
// Sound files are expanded in memory, up to this size of the stored file.
constexpr std::uint64_t largest_sound_file = 64u << 20;
constexpr const char* byteranges_boundary = "THIS_STRING_SEPARATES";
// Serving this file writes its path to the debug output (matched at the end of the path, any case).
constexpr std::string_view traced_sample_name = "zelq_trace_sample.mp3";

// The extension as std::filesystem reads it: after the last "." of the last name, none for a name
// that starts with its only ".", nor for "." and "..".
std::string_view extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

string number_text(std::int64_t n) { return string(std::to_string(n).c_str()); }

// The handle's bytes from an offset; false when the read fails.
bool read_at(HANDLE file, std::int64_t at, char* buffer, std::size_t want, std::size_t& got) {
  DWORD read = 0;
  const bool done = platform::read_file_at(file, at, buffer, static_cast<DWORD>(want), &read) != 0;
  got = read;
  return done;
}

// An open file read from its start up to the size it had when measured, as the source a
// compressor reads through; a read that fails or comes short leaves it not whole.
class handle_source : public ::file::file {
public:
  handle_source(quelm::application* app, HANDLE file, std::int64_t size) : object(app), m_file(file), m_size(size) {}
  memsize read(void* data, memsize count) override {
    const std::int64_t left = m_size - m_at;
    if (m_failed || left <= 0 || count == 0) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count)));
    std::size_t got = 0;
    if (!read_at(m_file, m_at, static_cast<char*>(data), want, got) || got == 0) {
      m_failed = true;
      return 0;
    }
    m_at += static_cast<std::int64_t>(got);
    return static_cast<memsize>(got);
  }
  bool whole() const { return !m_failed && m_at == m_size; }

private:
  HANDLE m_file;
  std::int64_t m_size;
  std::int64_t m_at = 0;
  bool m_failed = false;
};

// The gzip forms of served files by path, size and last write time, the oldest used dropped
// first once they pass their bound; shared by every server socket of the process.
class compressed_cache {
public:
  std::shared_ptr<const std::string> find(const std::string& key) {
    const std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->first != key) continue;
      m_entries.splice(m_entries.begin(), m_entries, it);
      return it->second;
    }
    return nullptr;
  }
  void keep(const std::string& key, std::shared_ptr<const std::string> packed) {
    if (packed->size() > compressed_cache_bytes / 4) return;
    const std::lock_guard<std::mutex> hold(m_lock);
    m_bytes += packed->size();
    m_entries.emplace_front(key, std::move(packed));
    while (m_bytes > compressed_cache_bytes && !m_entries.empty()) {
      m_bytes -= m_entries.back().second->size();
      m_entries.pop_back();
    }
  }

private:
  std::mutex m_lock;
  std::list<std::pair<std::string, std::shared_ptr<const std::string>>> m_entries;
  std::size_t m_bytes = 0;
};

// A buffer of the thread's answers for the bytes gathered for the next write, lent to one answer
// at a time: an answer of a small file then grows no buffer of its own, and an idle connection
// holds none.
constexpr std::size_t spare_buffer_limit = 64 * 1024;
struct spare_text {
  std::string text;
  bool closed = false;
  // A socket closed after this, as the thread ends, lets go of its buffer itself.
  ~spare_text() {
    std::string().swap(text);
    closed = true;
  }
};
spare_text& spare_buffer() {
  thread_local spare_text buffer;
  return buffer;
}

compressed_cache& file_cache() {
  static compressed_cache cache;
  return cache;
}

// A file's identity for the cache: its path, size and last write time, so a changed file is
// compressed anew.
std::string cache_key(const std::string& path, HANDLE file) {
  LARGE_INTEGER size{};
  FILETIME written{};
  if (GetFileSizeEx(file, &size) == 0 || GetFileTime(file, nullptr, nullptr, &written) == 0) return std::string();
  return path + "\n" + std::to_string(size.QuadPart) + "\n" + std::to_string(written.dwHighDateTime) + ":" +
         std::to_string(written.dwLowDateTime);
}

}  // namespace

string& http_base_socket::service_domain() {
  static string domain;
  return domain;
}

bool& http_base_socket::compressed_responses() {
  static bool on = true;
  return on;
}

http_base_socket::http_base_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler) {
  // A request body is held in memory: a server bounds it.
  message_limits.max_body_size = 64u << 20;
  // A request head within 20 s of its first byte (Apache's request time-out), a body silent for
  // at most 60 s and an answer taken within 60 s (nginx), 15 s between requests: the handler has
  // 64 places, and a connection that only holds one must give it up soon.
  SetServerTimeouts({20, 60, 15, 60});
}

http_base_socket::~http_base_socket() { close_file(); }

void http_base_socket::OnFirst() { content_length = 0; }

void http_base_socket::on_header(const id& key, const string& value) {
  http_socket::on_header(key, value);
  if (key == "content-length") content_length = body_remaining;
}

void http_base_socket::on_header_complete() {
  RequestHeadReceived();
  // The system's setting; a socket of no system (a test's) takes the process's.
  const quelm::system* owner = get_app() != nullptr ? get_app()->get_system() : nullptr;
  const string domain = owner != nullptr ? owner->service_domain : service_domain();
  if (!domain.is_empty()) {
    const std::string host = request.headers[http::ids().host].get_string().c_str();
    const std::string ending = std::string(".test.") + domain.c_str();
    if (host.size() > ending.size() && str::iends_with(host, ending)) {
      request.headers[http::ids().host] = (host.substr(0, host.size() - ending.size()) + "." + domain.c_str()).c_str();
    } else if (host == std::string("test.") + domain.c_str()) {
      request.headers[http::ids().host] = domain;
    }
  }
  http_socket::on_header_complete();
  const http::known_ids& k = http::ids();
  const auto header = [this](const id& key) {
    const property* p = request.headers.find(key);
    return p != nullptr ? p->get_string() : string();
  };
  // A client that waits for leave to send its body gets it, unless the body is refused anyway.
  if ((body_remaining > 0 || chunked) && str::icontains(header(k.expect).c_str(), "100-continue"))
    write("HTTP/1.1 100 Continue\r\n\r\n", 25);
  // The trace of the request, as one piece of output, when anything receives it.
  if (debug_output_received()) {
    string trace = request.attributes[k.http_protocol].get_string() + "://" + header(k.host) +
                   masked_for_log(request.attributes[k.request_uri].get_string().view()).c_str() + "\nuser-agent: " +
                   header(k.user_agent) + "\n";
    if (request.headers.has(k.from)) trace += "from: " + header(k.from) + "\n";
    if (request.headers.has(k.accept_language)) trace += "accept-language: " + header(k.accept_language) + "\n";
    debug_output(trace.c_str());
  }
  request.body.set_length(0);
}

void http_base_socket::on_data(const char* bytes, std::size_t count) { request.write(bytes, count); }

void http_base_socket::on_data_complete() {
  RequestReceived();
  // A pipelined request waits for the file of the one before it to be queued whole.
  while (sending_body_source() && !CloseAndDelete()) {
    const std::size_t before = GetOutputLength();
    pump_file();
    if (sending_body_source() && GetOutputLength() == before) break;
  }
  if (sending_body_source()) {
    // The answer before still passes through memory as the connection takes it (over TLS), and
    // this one may not start before it ends: the request goes unanswered and the connection ends
    // after that answer, as a server may (RFC 9112 section 9.3.2); the client asks again.
    keep_alive = false;
    input_done = true;
    return;
  }
  request.parse_form();
  on_request();
  on_request_done();
  reset();
}

void http_base_socket::reset() {
  http_socket::reset();
  content_length = 0;
}

void http_base_socket::on_bad_message(int status, const char* reason) {
  Log("http_base_socket", status, reason, LOG_LEVEL_WARNING);
  const char* text = status == 413   ? "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                     : status == 414 ? "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                     : status == 431 ? "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                     : status == 501 ? "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                     : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  keep_alive = false;
  write(text, std::strlen(text));
  SetCloseAndDelete(true);
}

void http_base_socket::compress_response() {
  const quelm::system* owner = get_app() != nullptr ? get_app()->get_system() : nullptr;
  if (!(owner != nullptr ? owner->compressed_responses : compressed_responses())) return;
  if (!str::icontains(request.headers[http::ids().accept_encoding].get_string().c_str(), "gzip")) return;
  const std::string type = response.headers[http::ids().content_type].get_string().c_str();
  if (!str::icontains(type, "text") && !str::icontains(type, "javascript")) return;
  if (m_source != nullptr && m_source->file != nullptr) {
    const body_source& source_file = *m_source;
    // Only a whole file, not too large, is compressed; its compressed form is kept for the next
    // request and sent from there, shared, as the connection takes it.
    if (source_file.segments.size() != 1 || !source_file.segments[0].prefix.empty() ||
        static_cast<std::uintmax_t>(source_file.segments[0].length) > largest_compressed_file)
      return;
    const std::string key = cache_key(source_file.file_path.c_str(), source_file.file);
    std::shared_ptr<const std::string> packed = key.empty() ? nullptr : file_cache().find(key);
    if (packed == nullptr) {
      // Packed as it is read, a block at a time: only the packed form is held whole.
      LARGE_INTEGER size{};
      if (GetFileSizeEx(source_file.file, &size) == 0 || size.QuadPart < 0 ||
          static_cast<std::uintmax_t>(size.QuadPart) > largest_compressed_file)
        return;
      smart_pointer<handle_source> source(adopt_new(new handle_source(get_app(), source_file.file, size.QuadPart)));
      smart_pointer<memory_file> made(adopt_new(new memory_file(get_app())));
      if (!::file::gz_to(get_app(), made.get(), source.get(), gzip_level) || !source->whole()) return;
      packed = std::make_shared<const std::string>(reinterpret_cast<const char*>(made->get_data()), made->get_size());
      if (!key.empty()) file_cache().keep(key, packed);
    }
    close_file();
    m_source = std::make_unique<body_source>();
    m_source->shared_bytes = packed;
    m_source->segments = {body_segment{std::string(), 0, static_cast<std::int64_t>(packed->size())}};
  } else {
    if (response.body.get_size() > largest_compressed_file) return;
    ::memory packed(get_app());
    if (!::file::gz_memory(get_app(), packed, response.body.get_data(), response.body.get_size(), gzip_level)) return;
    response.body.set_length(0);
    response.body.write(packed.get_data(), packed.get_size());
  }
  response.headers[http::ids().content_encoding] = "gzip";
  response.headers["vary"] = "accept-encoding";
}

http_base_socket::body_source::~body_source() {
  if (file != nullptr && file_holder == nullptr) CloseHandle(file);
}

const std::shared_ptr<void>& http_base_socket::body_source::holder() {
  if (file_holder == nullptr) file_holder = std::shared_ptr<void>(file, [](void* h) { CloseHandle(h); });
  return file_holder;
}

void http_base_socket::set_file_body(HANDLE file, std::vector<body_segment> segments) {
  close_file();
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return;
  m_source = std::make_unique<body_source>();
  m_source->file = file;
  m_source->segments = std::move(segments);
  // Bytes a caller put in the body before go out in front of the file.
  if (response.body.get_size() > 0 && !m_source->segments.empty()) {
    m_source->segments.front().prefix.insert(0, reinterpret_cast<const char*>(response.body.get_data()), response.body.get_size());
    response.body.set_length(0);
  }
}

void http_base_socket::close_file() {
  // Let go of, not only emptied: an idle connection keeps no buffer of its last answer.
  m_source.reset();
  if (m_pending_head.empty()) give_back_pending_head();
  SetTransferLimit(0);
}

void http_base_socket::send_reply() {
  m_replying = true;
  // Each property looked up once: a node stays where it is while others are added.
  property& version = response.attributes[http::ids().http_version];
  if (version.get_string().is_empty()) version = "HTTP/1.1";
  property& code = response.attributes[http::ids().http_status_code];
  if (code.get_string().is_empty()) {
    code = "200";
    response.attributes[http::ids().http_status] = "OK";
  }
  const int status = http::grammar::status_code(code.get_string().view());
  if (status == 200) {
    const std::string type = response.headers[http::ids().content_type].get_string().c_str();
    if (str::icontains(type, "text") || str::icontains(type, "javascript")) compress_response();
  }
  if (sending_body_source()) {
    std::int64_t total = 0;
    for (const body_segment& s : m_source->segments) total += static_cast<std::int64_t>(s.prefix.size()) + s.length;
    response.headers[http::ids().content_length] = static_cast<::int64>(total);
  } else {
    response.headers[http::ids().content_length] = static_cast<::int64>(response.body.get_size());
  }
  response.headers[http::ids().connection] = keep_alive ? "keep-alive" : "close";
  static const id head_method("head");
  response.body_file_path.clear();
  if (request.method == head_method) {
    // The headers of the answer a GET would have had, without its body.
    response.body.set_length(0);
    close_file();
    send_response();
  } else if (sending_body_source()) {
    // The head leaves with the first block of the file: a small file is one send.
    m_pending_head.clear();
    if (std::string& spare = spare_buffer().text; m_pending_head.capacity() < spare.capacity()) m_pending_head.swap(spare);
    append_response_head(m_pending_head);
    // The head as a C text: a status text that holds a NUL ends there.
    m_pending_head.resize(std::strlen(m_pending_head.c_str()));
    pump_file();
  } else {
    send_response();
  }
  response.body.seek(0, ::file::seek_begin);
  m_replying = false;
  if (GetOutputLength() == 0) OnAllSent();
}

void http_base_socket::pump_file() {
  std::string& out = m_pending_head;
  char buffer[file_block];
  // File ranges queued for the kernel hold no memory: only the bytes in memory are bounded.
  while (sending_body_source() && GetOutputMemoryLength() + out.size() < file_queue_high && !CloseAndDelete()) {
    body_source& source = *m_source;
    if (source.segment >= source.segments.size()) {
      close_file();
      break;
    }
    body_segment& s = source.segments[source.segment];
    if (!source.prefix_sent) {
      out += s.prefix;
      source.prefix_sent = true;
    }
    const std::int64_t left = s.length - source.segment_sent;
    if (left <= 0) {
      ++source.segment;
      source.segment_sent = 0;
      source.prefix_sent = false;
      continue;
    }
    const std::int64_t at = s.offset + source.segment_sent;
    if (source.file != nullptr && left > static_cast<std::int64_t>(file_block)) {
      // A large piece of a file goes from the file to the connection in the kernel, queued in
      // its place behind the bytes before it; a small one travels with them, in one send.
      if (!out.empty()) write(out.data(), out.size());
      out.clear();
      if (SendFileRange(source.holder(), at, left)) {
        source.segment_sent = s.length;
        continue;
      }
    }
    const std::size_t want = left < static_cast<std::int64_t>(sizeof buffer) ? static_cast<std::size_t>(left) : sizeof buffer;
    std::size_t got = 0;
    if (source.shared_bytes != nullptr) {
      if (at < static_cast<std::int64_t>(source.shared_bytes->size())) {
        got = std::min(want, source.shared_bytes->size() - static_cast<std::size_t>(at));
        std::memcpy(buffer, source.shared_bytes->data() + at, got);
      }
    } else if (!read_at(source.file, at, buffer, want, got)) {
      got = 0;
    }
    if (got == 0) {
      // The file shrank under us: the length already announced cannot be met.
      Log("pump_file", 0, "file ended before its announced length", LOG_LEVEL_ERROR);
      if (!out.empty()) write(out.data(), out.size());
      out.clear();
      close_file();
      SetCloseAndDelete(true);
      return;
    }
    out.append(buffer, got);
    source.segment_sent += static_cast<std::int64_t>(got);
    if (out.size() >= file_block) {
      write(out.data(), out.size());
      out.clear();
    }
  }
  if (!out.empty()) write(out.data(), out.size());
  out.clear();
  if (sending_body_source()) SetTransferLimit(file_queue_low);
  else give_back_pending_head();
}

void http_base_socket::give_back_pending_head() {
  spare_text& keeper = spare_buffer();
  std::string& spare = keeper.text;
  if (!keeper.closed && m_pending_head.capacity() > spare.capacity() && m_pending_head.capacity() <= spare_buffer_limit) {
    m_pending_head.clear();
    m_pending_head.swap(spare);
  }
  std::string().swap(m_pending_head);
}

void http_base_socket::OnAccept() {
  // A reply's header and body leave in separate writes: waiting for the peer's delayed
  // acknowledgement between them would cost every small reply tens of milliseconds.
  SetTcpNoDelay(true);
}

void http_base_socket::OnTransferLimit() {
  if (sending_body_source()) pump_file();
}

void http_base_socket::OnAllSent() {
  if (m_replying) return;
  if (sending_body_source()) {
    pump_file();
    // The last of the body may have left at once: then the answer is over now.
    if (sending_body_source() || GetOutputLength() != 0 || CloseAndDelete()) return;
  }
  if (keep_alive) AwaitNextRequest();
  else SetCloseAndDelete(true);
}

namespace {

// The request's header of that name, trimmed; empty when there is none.
std::string_view request_header(const http::request& request, const id& name) {
  const property* p = request.headers.find(name);
  return p != nullptr ? http::grammar::trim(p->get_string().view()) : std::string_view();
}

// If-Modified-Since (RFC 9110 section 13.1.3) of a GET or HEAD without If-None-Match: the file is
// not newer than the date given. A date that is none, or that lies ahead of this server's clock,
// says nothing.
bool not_modified_since(const http::request& request, std::int64_t modified, std::int64_t now) {
  static const id if_modified_since("if-modified-since"), if_none_match("if-none-match");
  if (modified < 0 || (request.method != http::ids().get && request.method != http::ids().head)) return false;
  if (!request_header(request, if_none_match).empty()) return false;
  const std::string_view since = request_header(request, if_modified_since);
  if (since.empty()) return false;
  const long long date = http::parse_cookie_date(std::string(since).c_str());
  return date >= 0 && date <= now && modified <= date;
}

// If-Range (RFC 9110 section 13.1.5): the ranges hold only for the file the client holds part of.
// A date must be the file's own Last-Modified, a second that is over (a file written twice in the
// current second could pass for the other); an entity tag never matches, as none is sent.
bool ranges_hold(const http::request& request, std::int64_t modified, std::int64_t now) {
  static const id if_range("if-range");
  const std::string_view validator = request_header(request, if_range);
  if (validator.empty()) return true;
  if (validator.front() == '"' || validator.substr(0, 2) == "W/") return false;
  const long long date = http::parse_cookie_date(std::string(validator).c_str());
  return modified >= 0 && date == modified && modified < now;
}

// The current time as an HTTP date; the sockets made within one second share one text, so that
// a connection holds no block of its own for it.
string shared_start_date() {
  static std::mutex lock;
  static string second;
  static string date;
  const string now = current_date_text();
  std::lock_guard guard(lock);
  if (!(now == second)) {
    date = datetime2httpdate(now);
    second = now;
  }
  return date;
}
}  // namespace

httpd_socket::httpd_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_base_socket(handler),
      start_date(shared_start_date()),
      certificate_setting(default_certificate_setting()),
      cipher_setting(default_cipher_setting()) {}

string& httpd_socket::default_certificate_setting() {
  static string setting;
  return setting;
}

string& httpd_socket::default_cipher_setting() {
  static string setting;
  return setting;
}

void httpd_socket::InitSSLServer() { https_server_setup(*this, certificate_setting, cipher_setting); }

bool httpd_socket::parse_ranges(const char* header, std::vector<byte_range>& out) {
  out.clear();
  if (header == nullptr) return false;
  std::string_view text(header);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.substr(0, 6) != "bytes=") return false;
  text.remove_prefix(6);
  auto number = [](std::string_view s, std::int64_t& n) {
    if (s.empty() || s.size() > 18) return false;
    n = 0;
    for (const char c : s) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    return true;
  };
  std::size_t p = 0;
  while (p <= text.size()) {
    const std::size_t comma = text.find(',', p);
    std::string_view item = text.substr(p, comma == std::string_view::npos ? comma : comma - p);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos || out.size() >= 64) return false;
    byte_range r;
    const std::string_view first = item.substr(0, dash);
    const std::string_view last = item.substr(dash + 1);
    if (first.empty()) {
      if (!number(last, r.last)) return false;
      r.first = -1;
    } else {
      if (!number(first, r.first)) return false;
      if (!last.empty() && (!number(last, r.last) || r.last < r.first)) return false;
    }
    out.push_back(r);
    if (comma == std::string_view::npos) break;
    p = comma + 1;
  }
  return !out.empty();
}

bool httpd_socket::names_content_type(const char* type) {
  return type != nullptr && *type != '\0' && !str::iequals(type, "unknown");
}

bool httpd_socket::serve_file(const string& path, const string& content_type, const std::vector<byte_range>& ranges) {
  // A folder is no file to serve (and opens as none on Windows either).
  const DWORD attributes = GetFileAttributesA(path.c_str());
  HANDLE file = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                    ? INVALID_HANDLE_VALUE
                    : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  return serve_open_file(file, path, content_type, ranges);
}

bool httpd_socket::serve_file_below(const string& folder, const string& relative, const string& content_type,
                                    const std::vector<byte_range>& ranges) {
  std::int64_t size = -1;
  HANDLE file = platform::open_file_below(folder.c_str(), relative.c_str(), &size);
  string path = folder;
  if (!path.ends_with("/") && !relative.begins("/")) path += "/";
  path += relative;
  return serve_open_file(file, path, content_type, ranges, size);
}

bool httpd_socket::serve_open_file(HANDLE file, const string& path, const string& content_type,
                                   const std::vector<byte_range>& ranges, std::int64_t known_size) {
  // Whatever happens below, the handle is closed or handed to the body.
  struct holder {
    HANDLE h;
    ~holder() {
      if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
    HANDLE take() {
      HANDLE out = h;
      h = INVALID_HANDLE_VALUE;
      return out;
    }
  } held{file};
  const std::string_view file_path(path.view());
  if (str::iends_with(file_path, traced_sample_name)) debug_output(path.c_str());
  std::string extension(extension_of(file_path));
  str::make_lower(extension);
  const hashed_id& content_type_key = http::ids().content_type;
  if (property& type_header = response.headers[content_type_key]; type_header.get_string().is_empty()) {
    type_header =
        names_content_type(content_type.c_str()) ? content_type : mime_type_by_extension(std::string_view(extension.c_str()));
  }
  if (extension == "ttf" || extension == "otf" || extension == "woff") response.headers["access-control-allow-origin"] = "*";
  // One look at the open file: what did not open as a plain file is not there.
  LARGE_INTEGER file_size{};
  file_size.QuadPart = known_size;
  if (held.h == INVALID_HANDLE_VALUE || held.h == nullptr || (known_size < 0 && GetFileSizeEx(held.h, &file_size) == 0)) {
    response.attributes[http::ids().http_status_code] = "404";
    response.attributes[http::ids().http_status] = "Not Found";
    response.headers.remove(content_type_key);
    return false;
  }
  const std::int64_t size = file_size.QuadPart;
  if (ranges.empty() && str::istarts_with(content_type.view(), "audio/")) {
    // Sound files are kept gzip-compressed and go out expanded; one that is not is sent as it is.
    std::string packed;
    if (!read_whole_handle(held.h, packed, largest_sound_file)) return false;
    ::memory block(reinterpret_cast<const byte*>(packed.data()), static_cast<uint32>(packed.size()));
    const bool expanded = ::file::ungz(get_app(), block);
    response.body.seek(0, ::file::seek_end);
    if (expanded) response.body.write(block.get_data(), block.get_size());
    else response.body.write(packed.data(), packed.size());
    return true;
  }
  if (ranges.empty() && response.body.get_size() > 0) return append_file_to_body(held.h);
  // The file's own time is its Last-Modified, which conditional and resumed requests compare.
  FILETIME written{};
  const std::int64_t modified =
      GetFileTime(held.h, nullptr, nullptr, &written) != 0 ? datetime::time::from_file_time(written).get_time() : -1;
  const std::int64_t now = datetime::time::now().get_time();
  if (modified >= 0)
    response.headers[http::ids().last_modified] =
        datetime::http_date_text(datetime::time(modified), datetime::http_date::imf_fixdate);
  if (not_modified_since(request, modified, now)) {
    response.attributes[http::ids().http_status_code] = "304";
    response.attributes[http::ids().http_status] = "Not Modified";
    response.headers.remove(content_type_key);
    return true;
  }
  const bool ranged = !ranges.empty() && ranges_hold(request, modified, now);
  std::vector<body_segment> segments;
  if (ranged) {
    // The parts of a multipart answer name the file's own type.
    const std::string type = response.headers[http::ids().content_type].get_string().c_str();
    struct span {
      std::int64_t first, last;
    };
    std::vector<span> met;
    for (const byte_range& r : ranges) {
      if (r.first < 0) {
        if (r.last == 0 || size == 0) continue;
        met.push_back({r.last >= size ? 0 : size - r.last, size - 1});
      } else if (r.first < size) {
        met.push_back({r.first, r.last < 0 || r.last >= size ? size - 1 : r.last});
      }
    }
    // Ranges that overlap or touch go out as one (RFC 9110 section 14.2): asking for the same
    // bytes many times never makes the answer larger than the file.
    std::sort(met.begin(), met.end(), [](const span& a, const span& b) { return a.first < b.first; });
    std::vector<span> merged;
    for (const span& m : met) {
      if (!merged.empty() && m.first <= merged.back().last + 1) merged.back().last = std::max(merged.back().last, m.last);
      else merged.push_back(m);
    }
    met = std::move(merged);
    if (met.empty()) {
      response.attributes[http::ids().http_status_code] = "416";
      response.attributes[http::ids().http_status] = "Range Not Satisfiable";
      response.headers["content-range"] = "bytes */" + number_text(size);
      response.headers.remove(http::ids().content_type);
      return true;
    }
    response.attributes[http::ids().http_status_code] = "206";
    response.attributes[http::ids().http_status] = "Partial Content";
    if (met.size() == 1) {
      response.headers["content-range"] =
          "bytes " + number_text(met[0].first) + "-" + number_text(met[0].last) + "/" + number_text(size);
      segments.push_back({std::string(), met[0].first, met[0].last - met[0].first + 1});
    } else {
      response.headers[http::ids().content_type] = string("multipart/byteranges; boundary=") + byteranges_boundary;
      bool first_part = true;
      for (const span& s : met) {
        std::string prefix = first_part ? "" : "\r\n";
        prefix += std::string("--") + byteranges_boundary + "\r\n";
        if (!type.empty()) prefix += "Content-Type: " + type + "\r\n";
        prefix += "Content-Range: bytes " + std::to_string(s.first) + "-" + std::to_string(s.last) + "/" +
                  std::to_string(size) + "\r\n\r\n";
        segments.push_back({prefix, s.first, s.last - s.first + 1});
        first_part = false;
      }
      segments.push_back({std::string("\r\n--") + byteranges_boundary + "--\r\n", 0, 0});
    }
  } else {
    response.attributes[http::ids().http_status_code] = "200";
    response.attributes[http::ids().http_status] = "OK";
    segments.push_back({std::string(), 0, size});
  }
  response.headers[http::ids().accept_ranges] = "bytes";
  set_file_body(held.take(), std::move(segments));
  // The path names the file in the compression cache (with its size and write time).
  if (m_source == nullptr) return false;
  m_source->file_path = path;
  return true;
}

bool httpd_socket::append_file_to_body(HANDLE file) {
  std::string bytes;
  if (!read_whole_handle(file, bytes)) return false;
  response.body.seek(0, ::file::seek_end);
  response.body.write(bytes.data(), bytes.size());
  return true;
}

void httpd_socket::send_base64(const string& text, const string& content_type) {
  struct to_body : str::base64::sink {
    explicit to_body(memory_file& f) : file(f) {}
    void put(const char* data, std::size_t size) override { file.write(data, size); }
    memory_file& file;
  };
  response.body.set_length(0);
  to_body sink(response.body);
  str::base64 coder;
  coder.decode(sink, text.c_str());
  response.attributes[http::ids().http_status_code] = "200";
  response.attributes[http::ids().http_status] = "OK";
  response.headers[http::ids().content_type] = content_type;
  send_reply();
}

static_file_socket::static_file_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler),
      http_base_socket(handler),
      httpd_socket(handler) {}

string& static_file_socket::root() {
  static string folder;
  return folder;
}

void static_file_socket::on_request() {
  static const id get_method("get"), head_method("head"), range_key("range");
  if (request.method != get_method && request.method != head_method) {
    response.attributes[http::ids().http_status_code] = "405";
    response.attributes[http::ids().http_status] = "Method Not Allowed";
    response.headers["allow"] = "GET, HEAD";
    send_reply();
    return;
  }
  std::string_view path(request.request_uri.c_str());
  path = path.substr(0, path.find('?'));
  // Every segment is a plain name: nothing climbs out of the root. An empty one ("//", a folder's
  // trailing "/") names nothing and is skipped when the file is opened.
  bool inside = !root().is_empty() && !path.empty() && path.front() == '/';
  for (std::size_t p = 0; inside && p < path.size();) {
    const std::size_t next = path.find('/', p + 1);
    const std::string_view segment = path.substr(p + 1, next == std::string_view::npos ? next : next - p - 1);
    const string name(segment.data(), static_cast<strsize>(segment.size()));
    if (!segment.empty() && !::file::is_plain_name(name)) inside = false;
    p = next == std::string_view::npos ? path.size() : next;
  }
  std::string relative(path);
  if (inside && !relative.empty() && relative.back() == '/') relative += "index.html";
  std::vector<byte_range> ranges;
  const property* range = request.headers.find(range_key);
  if (range != nullptr && !parse_ranges(range->get_string().c_str(), ranges)) ranges.clear();
  // Opened below the root one name at a time, no link followed: a link planted inside the folder
  // cannot carry a request outside it.
  if (!inside || !serve_file_below(root(), string(relative.c_str() + 1), string(), ranges)) {
    response.attributes[http::ids().http_status_code] = "404";
    response.attributes[http::ids().http_status] = "Not Found";
  }
  send_reply();
}

http_debug_socket::http_debug_socket(base_socket_handler& handler)
    : ::object(handler.get_app()),
      base_socket(handler),
      socket(handler),
      stream_socket(handler),
      tcp_socket(handler),
      http_socket(handler) {}

void http_debug_socket::OnInit() {
  http_socket::OnInit();
  if (GetListenPort() == 443) EnableSSL(true);
}

void http_debug_socket::OnAccept() {
  // The listening socket starts TLS only when it is a TLS listener itself.
  if (IsSSL() && !m_tls_started && !tls_active() && !IsSSLNegotiate()) {
    m_tls_started = true;
    OnSSLAccept();
  }
}

void http_debug_socket::InitSSLServer() {
  https_server_setup(*this, httpd_socket::default_certificate_setting(), httpd_socket::default_cipher_setting());
}

bool& http_debug_socket::enabled() {
  static bool on = false;
  return on;
}

void http_debug_socket::OnFirst() {
  string peer;
  base_socket::GetRemoteAddressText(peer);
  const std::string_view address(peer.c_str());
  const bool loopback = address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
  if (!enabled() || !loopback) {
    m_finished = true;
    SetCloseAndDelete(true);
    return;
  }
  send_text("HTTP/1.1 200 OK\r\nContent-type: text/html\r\nConnection: close\r\nServer: http_debug_socket/1.0\r\n\r\n");
  send_text("<html><head><title>Echo Request</title></head><body><h3>Request header</h3>");
  send_text("<form method='post' action='/test_post'><input type='text' name='text' value='test text'><br>"
            "<input type='submit' name='submit' value=' OK '></form>");
  send_text("<pre style='background: #e0e0e0'>");
  send_text(http::escape_xml((request.attributes[http::ids().http_method].get_string() + " " + request.request_uri + " " +
                              request.attributes[http::ids().http_version].get_string())
                                 .c_str()) +
            "\n");
}

void http_debug_socket::on_header(const id& key, const string& value) {
  if (m_finished) return;
  const string name = key.to_string();
  if (name == "content-length") content_length = body_remaining;
  send_text(http::escape_xml(name.c_str()) + ": " + http::escape_xml(value.c_str()) + "\n");
}

void http_debug_socket::on_header_complete() {
  if (m_finished) return;
  send_text("</pre><h3>Request Body</h3><pre style='background: #e0e0e0'>");
}

void http_debug_socket::on_data(const char* bytes, std::size_t count) {
  if (m_finished) return;
  send_text(http::escape_xml(string(bytes, static_cast<strsize>(count)).c_str()));
  received += static_cast<std::int64_t>(count);
  if (content_length > 0 && received >= content_length) finish();
}

void http_debug_socket::on_data_complete() { finish(); }

void http_debug_socket::finish() {
  if (m_finished || CloseAndDelete()) return;
  m_finished = true;
  send_text("</pre><hr></body></html>");
  SetCloseAndDelete(true);
}

string current_date_text() { return datetime::now_text(); }

string datetime2httpdate(const string& text) {
  if (text.get_length() != 19) return string();
  const char* t = text.c_str();
  auto field = [t](int at, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) n = n * 10 + (t[at + i] >= '0' && t[at + i] <= '9' ? t[at + i] - '0' : 0);
    return n;
  };
  std::tm fields{};
  fields.tm_year = field(0, 4) - 1900;
  fields.tm_mon = field(5, 2) - 1;
  fields.tm_mday = field(8, 2);
  fields.tm_hour = field(11, 2);
  fields.tm_min = field(14, 2);
  fields.tm_sec = field(17, 2);
  return datetime::http_date_text(fields, datetime::http_date::imf_fixdate);
}

}  // namespace sockets
