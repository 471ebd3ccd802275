// http::application: the HTTP face every application holds. Requests to the maker's own servers
// get the signed-in user and the application attached; existence and length answers are kept in
// small cache files; text fetches with a language and style retry on a growing pause.
#pragma once

#include "containers/smart_pointer.h"
#include "multithreading/signalizable.h"
#include "object_model/object.h"
#include "values/property_set.h"
#include "values/var.h"

class memory;
class signal_details;

namespace file {
class file;
}

namespace sockets {
class base_socket_handler;
class http_session;
class http_client_socket;
}  // namespace sockets

namespace http {

class system;

class application : virtual public ::object, virtual public ::signalizable {
public:
  // How long a cached answer stands (calendar seconds of the engine's clock).
  static constexpr long long cache_lifetime_seconds = 3600;

  explicit application(quelm::application* app = nullptr);
  ~application() override;

  virtual string get_url(const string& url, const string& language, const string& style);
  // The text at get_url, fetched up to 12 times with pauses of 840 ms more each time; "" when
  // every fetch gave nothing.
  virtual string get(const string& url, const string& language, const string& style);

  string get(const string& url, property_set& set);
  bool get(const string& url, string& out, property_set& set);
  bool get(const string& url, ::memory& out, property_set& set);
  bool put(const string& url, ::memory& body, property_set& set);
  bool put(const string& url, ::file::file* body, property_set& set);
  bool download(const string& url, const var& target, property_set& set);
  bool download(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& holder,
                const string& url, const var& target, property_set& set);
  bool request(const string& method, const string& url, property_set& set);
  bool request(sockets::base_socket_handler& handler, smart_pointer<sockets::http_client_socket>& holder,
               const string& url, property_set& set);
  bool exists(const string& url, property_set& set);
  var length(const string& url, property_set& set);
  string api_get(const string& path, property_set& set);
  string api_get(const string& path);
  void on_http_signal(signal_details* record);
  // Adds "user" and "app" for the maker's own servers (a sign-in may run first).
  property_set& prepare_set(property_set& set, const string& url);

  // Where the answer of the URL to the question (".exists_question", ".length_question") is kept.
  string cache_path(const string& url, const char* question);

  system* http_system();

private:
  bool read_cache(const string& url, const char* question, string& answer);
  void write_cache(const string& url, const char* question, const string& answer);
};

// The calling thread's sign-in target: the address a sign-in started on this thread is for.
string& sign_in_target();

}  // namespace http
