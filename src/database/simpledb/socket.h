// simpledb::socket: one connection of the simple database's HTTPS server. Its TLS certificate is
// chosen by the local address the connection came in on; each request goes to the service's
// manager and is completed with the default status, content type and version. Derived servers
// send files through it, with byte ranges and a content type by extension.
#pragma once

#include <string>
#include <vector>

#include "net/http/http_server.h"

namespace simpledb {

class socket_thread;
class manager;

class socket : virtual public ::sockets::httpd_socket {
public:
  explicit socket(::sockets::base_socket_handler& handler);
  ~socket() override;

  // The content type (given, else by extension: see content_type_of), then the file as the
  // body: whole, or the ranges as the HTTP server socket answers them. False, the status left
  // as it was, when the file cannot be read.
  // With a folder, the path lies inside it and is opened below it, following no link.
  virtual bool send_file(const string& path, const std::vector<byte_range>& ranges, const char* content_type,
                         const std::string& folder = std::string());
  // The file under the base folder named by the relative text (else by the request's path),
  // with the request's ranges. A path that leaves the folder, or a file that cannot be read, is
  // answered 404.
  virtual void read_file(const string& base_folder, const char* relative);

  // File serving goes through send_file.
  bool serve_file(const string& path, const string& content_type, const std::vector<byte_range>& ranges) override;
  void on_request() override;
  // The TLS accept: the certificate is looked up first (the connection's TLS set-up reads it).
  void OnSSLAccept() override;
  void InitSSLServer() override;

  // The file under the folder that a request's relative path names ("/" and "\\" both
  // separate); empty when the path leaves the folder or holds a NUL.
  static std::string file_under(const std::string& folder, std::string relative);
  // The content type of a lower-cased extension; null for one the server does not name.
  static const char* content_type_of(const char* extension);

  // The socket thread whose handler runs this connection; null on any other handler.
  ::simpledb::socket_thread* get_socket_thread();
  manager* get_manager();
  const string& get_certificate() const { return m_certificate; }

private:
  string m_certificate;
};

}  // namespace simpledb
