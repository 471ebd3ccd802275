// Client sockets that send a body: POST (form fields URL-encoded, a JSON or XML document, or
// multipart/form-data with files), PUT (a file), and the session socket that serves GET, POST
// and PUT requests one after the other over one kept-alive connection to one host.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/http/http_client_socket.h"
#include "values/property_set.h"

namespace sockets {

// The files of a multipart POST by field name, and the boundary they are sent with.
class multipart : virtual public ::object {
public:
  class item {
  public:
    smart_pointer<::file::file> file;
    std::int64_t size = 0;
    string content_type;
    // The name sent as the part's file name (the last segment of the path).
    string file_name;
  };

  explicit multipart(quelm::application* app = nullptr) : ::object(app) {}

  string boundary;
  std::map<std::string, item> items;
};

class http_post_socket : virtual public http_client_socket {
public:
  explicit http_post_socket(base_socket_handler& handler);
  http_post_socket(base_socket_handler& handler, const string& url);

  void SetField(const string& name, const string& value);
  void SetFieldLines(const string& name, const string_array<>& lines);
  // A file part; a missing or unreadable file is logged and closes the socket.
  void AddFile(const string& field, const string& path, const string& content_type);

  void OnStartRequest() override;

  string boundary;
  smart_pointer<multipart> parts;
  property_set fields;

protected:
  void send_post();
  void send_multipart();
  void make_boundary();
};

class http_put_socket : virtual public http_client_socket {
public:
  explicit http_put_socket(base_socket_handler& handler);
  http_put_socket(base_socket_handler& handler, const string& url);

  // The file to send; a missing one is logged and closes the socket.
  void SetFile(const string& path);
  // A file object to send from its start (instead of the path).
  void set_file(::file::file* f);
  void set_content_type(const string& type) { content_type = type; }

  void OnStartRequest() override;

  string file_path;
  smart_pointer<::file::file> body_file;

protected:
  void send_put(bool close_connection = true);
};

class http_session : virtual public http_get_socket, virtual public http_post_socket, virtual public http_put_socket {
public:
  http_session(base_socket_handler& handler, const string& protocol, const string& host);

  // Prepares a request of the method; it goes out at once when the previous response is
  // complete, else when the connection is established.
  virtual void request(int method_id, const string& path);
  virtual void request(const string& method_name_text, const string& path);

  void OnStartRequest() override;
  void on_body_complete() override;
  // Each answer ends a request, not the connection.
  bool StaysOpenBetweenAnswers() const override { return true; }

  string protocol_name;
  bool idle = false;
  // The connection was established at least once (a request may go out at once on it).
  bool is_open_connection();
};

}  // namespace sockets
