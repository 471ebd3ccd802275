// An HTTP server that answers every GET with a JSON object made from a property_set.
//
// What must exist first: a socket handler (sockets::socket_handler), the select loop that the
// server's sockets run on. No system or application is needed to serve. The server socket class
// is our own: it derives from sockets::http_server_socket with one initialiser, and the listener
// makes one for each connection through sockets::served<json_server>, which builds the socket
// classes' shared virtual bases (net/http/http_server_socket.h says why that takes a template).
//
// Received header names are lower case ("user-agent"); the request's accessors
// (request.user_agent(), request.host()) read them.
//
//   json_server [port]        prints "listening on 127.0.0.1:<port>", then serves until killed
//   curl http://127.0.0.1:<port>/plinket
#include <cstdio>
#include <cstdlib>

#include "containers/smart_pointer.h"
#include "net/http/http_server_socket.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "text/string.h"
#include "values/json.h"
#include "values/property_set.h"

namespace {

int g_answered = 0;

class json_server : public sockets::http_server_socket {
public:
  explicit json_server(sockets::base_socket_handler& handler) : http_server_socket(handler) {}

  // The request is complete here: method (lower case), target, headers and form.
  void on_request() override {
    property_set answer;
    answer["path"] = request.request_uri;
    answer["method"] = request.method.to_string();
    answer["user_agent"] = request.user_agent();
    answer["host"] = request.host();
    answer["answered"] = static_cast<::int64>(++g_answered);
    answer["character"].propset()["name"] = "plinket";
    answer["character"].propset()["speed"] = static_cast<::int64>(4);

    string body;
    json::write(answer, body);
    response.headers["content-type"] = "application/json";
    response.body.write(body.c_str(), static_cast<memsize>(body.get_length()));
    send_reply();  // status 200 unless attributes[http::ids().http_status_code] says otherwise
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;  // 0: a port the system hands out

  sockets::socket_handler handler(nullptr);
  // Sockets are counted objects: the handler holds the listener once it is added.
  smart_pointer<sockets::listen_socket<sockets::served<json_server>>> listener(
      adopt_new(new sockets::listen_socket<sockets::served<json_server>>(handler)));
  if (listener->Bind(string("127.0.0.1"), static_cast<std::uint16_t>(port), 20) != 0) {
    std::fprintf(stderr, "json_server: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  handler.add(listener.get());
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(listener->GetBoundPort()));
  std::fflush(stdout);
  for (;;) handler.select(1, 0);
}
