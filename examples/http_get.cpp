// Fetches a URL through the framework's HTTP client and prints the status and the body.
//
// What must exist first: a quelm::system, the process's system object. It owns the HTTP client
// (system->http()) with its proxy settings, cookies and answer caches, and the sockets department
// the client's connections run on; nothing else (no application or session) is needed for a
// request. It is held by a smart pointer, as every framework object with a reference count.
//
// A request is a property_set: the caller names what it wants back ("get_response" for the body
// as text) and the client adds what it found: "get_status" (1 done, 2 not connected, 3 timed out,
// 4 an HTTP error status, 5 no usable answer, 6 the server refused the connection: nothing
// listens on that port) and "http_status_code" (the server's, as text).
//
//   http_get http://127.0.0.1:8000/index.html
#include <cstdio>

#include "containers/smart_pointer.h"
#include "net/http/http_system.h"
#include "quelm/application.h"
#include "text/string.h"
#include "values/property_set.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: http_get <url>\n");
    return 2;
  }
  smart_pointer<quelm::system> system(adopt_new(new quelm::system()));

  property_set request;
  request["get_response"] = "";
  const bool done = system->http()->get(string(argv[1]), request);

  std::printf("status %lld, HTTP %s\n", static_cast<long long>(request["get_status"].get_value().int64()),
              request["http_status_code"].get_string().c_str());
  std::printf("%s", request["get_response"].get_string().c_str());
  return done ? 0 : 1;
}
