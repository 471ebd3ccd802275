// A connection of the simple database's HTTPS server.
#include "database/simpledb/socket.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "database/simpledb/service.h"
#include "net/sockets/base_socket_handler.h"
#include "net/sockets/transfer_socket_exception.h"
#include "net/tls/https_server_setup.h"
#include "text/str.h"

namespace simpledb {

namespace {

struct extension_type {
  const char* extension;
  const char* type;
};

// The server's own table: the kinds of file it was made to hand out.
constexpr extension_type content_types[] = {
    {"mp3", "audio/mpeg"},
    {"exe", "application/x-msdownload"},
    {"yod", "application/x-yod"},
    {"mid", "audio/midi"},
    {"js", "text/javascript"},
    {"xpi", "application/x-xpinstall"},
    {"ttf", "font/ttf"},
    {"ogv", "video/ogg"},
    {"zip", "application/x-zip-compressed"},
    {"jar", "application/x-jar"},
};

}  // namespace

socket::socket(::sockets::base_socket_handler& handler)
    : ::object(handler.get_app()),
      ::sockets::base_socket(handler),
      ::sockets::socket(handler),
      ::sockets::stream_socket(handler),
      ::sockets::tcp_socket(handler),
      ::sockets::http_socket(handler),
      ::sockets::http_base_socket(handler),
      ::sockets::httpd_socket(handler) {}

socket::~socket() = default;

std::string socket::file_under(const std::string& folder, std::string relative) {
  if (folder.empty() || relative.find('\0') != std::string::npos) return std::string();
  for (char& c : relative)
    if (c == '\\') c = '/';
  const std::filesystem::path base = std::filesystem::path(folder).lexically_normal();
  const std::filesystem::path joined = (base / std::filesystem::path(relative).relative_path()).lexically_normal();
  auto b = base.begin();
  auto j = joined.begin();
  for (; b != base.end(); ++b, ++j) {
    // A trailing separator of the folder leaves an empty last element.
    if (b->empty() && std::next(b) == base.end()) break;
    if (j == joined.end() || *j != *b) return std::string();
  }
  return joined.string();
}

const char* socket::content_type_of(const char* extension) {
  if (extension == nullptr) return nullptr;
  for (const extension_type& e : content_types)
    if (std::strcmp(e.extension, extension) == 0) return e.type;
  return nullptr;
}

::simpledb::socket_thread* socket::get_socket_thread() { return dynamic_cast<::simpledb::socket_thread*>(&GetHandler()); }

manager* socket::get_manager() {
  ::simpledb::socket_thread* t = get_socket_thread();
  return t != nullptr && t->m_service.is_set() ? t->m_service->get_manager() : nullptr;
}

bool socket::serve_file(const string& path, const string& content_type, const std::vector<byte_range>& ranges) {
  return send_file(path, ranges, content_type.c_str());
}

bool socket::send_file(const string& path, const std::vector<byte_range>& ranges, const char* content_type,
                       const std::string& folder) {
  std::string extension = std::filesystem::path(path.c_str()).extension().string();
  if (!extension.empty()) {
    extension.erase(0, 1);
    str::make_lower(extension);
  }
  const char* type = names_content_type(content_type) ? content_type : content_type_of(extension.c_str());
  if (type != nullptr) response.headers["content-type"] = type;
  // Opened first, so a file that cannot be read leaves the answer as it was.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path.c_str(), error) || !std::ifstream(path.c_str(), std::ios::binary).is_open())
    return false;
  const bool was_typed = response.headers.has("content-type");
  const string typed = type != nullptr ? string(type) : string();
  // A file of the served folder is opened one name at a time below it, following no link: a
  // request never leaves the folder, whatever links stand inside it.
  const std::string inside = folder.empty() ? std::string() : std::string(path.c_str()).substr(folder.size());
  const bool served = folder.empty() ? ::sockets::httpd_socket::serve_file(path, typed, ranges)
                                     : serve_file_below(string(folder.c_str()), string(inside.c_str()), typed, ranges);
  // An extension outside the table names no content type (the parts of several ranges still go
  // out as multipart/byteranges).
  if (!was_typed && type == nullptr) {
    const std::string now = response.headers["content-type"].get_string().c_str();
    if (now.rfind("multipart/", 0) != 0) response.headers.remove("content-type");
  }
  return served;
}

void socket::read_file(const string& base_folder, const char* relative) {
  std::vector<byte_range> ranges;
  if (const property* range = request.headers.find("range"); range != nullptr) {
    // A header that is no valid byte range list is ignored: the whole file is sent.
    if (!parse_ranges(range->get_string().c_str(), ranges)) ranges.clear();
  }
  std::string path_text;
  if (relative != nullptr) {
    path_text = relative;
  } else {
    // The request's path was percent-decoded once when the request line was read; a second
    // decoding would let "%252e%252e" climb out of the folder.
    path_text = request.attributes["request_uri"].get_string().c_str();
    path_text = path_text.substr(0, path_text.find('?'));
  }
  const std::string file = file_under(base_folder.c_str(), path_text);
  const std::string folder = std::filesystem::path(base_folder.c_str()).lexically_normal().string();
  if (file.empty() || file.compare(0, folder.size(), folder) != 0 || !send_file(file.c_str(), ranges, nullptr, folder)) {
    response.attributes["http_status_code"] = "404";
    response.attributes["http_status"] = "Not Found";
  }
}

void socket::on_request() {
  const string uri = request.attributes["request_uri"].get_string();
  if (std::strncmp(uri.c_str(), "/passthrough/", 13) != 0) {
    if (manager* m = get_manager(); m != nullptr) m->handle_request(*this);
  }
  if (response.headers["content-type"].get_string().is_empty() && response.body.get_size() > 0)
    response.headers["content-type"] = "text/html; charset=UTF-8";
  if (!response.attributes.has("http_status_code") || !response.attributes.has("http_status") ||
      response.attributes["http_status_code"].get_string().is_empty() ||
      response.attributes["http_status"].get_string().is_empty()) {
    const bool moved = !response.headers["location"].get_string().is_empty();
    response.attributes["http_status_code"] = moved ? "303" : "200";
    response.attributes["http_status"] = moved ? "See Other" : "OK";
  }
  response.attributes["http_version"] = "HTTP/1.1";
  send_reply();
}

void socket::OnSSLAccept() {
  // The certificate is chosen by the address the peer reached, so one server answers for each
  // of its addresses with that address's certificate.
  m_certificate = string();
  ::simpledb::socket_thread* t = get_socket_thread();
  if (t != nullptr && t->m_service.is_set()) {
    try {
      m_certificate = t->m_service->certificate_for(GetSockName().get_string());
    } catch (const ::sockets::transfer_socket_exception&) {
      m_certificate = string();
    }
  }
  ::sockets::tcp_socket::OnSSLAccept();
}

void socket::InitSSLServer() { ::sockets::https_server_setup(*this, m_certificate, string()); }

}  // namespace simpledb
