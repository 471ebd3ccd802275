// URL parts for the FTP file system.
#include "net/ftp/ftp_url.h"

#include "net/http/url.h"

namespace ftp {

string url_host(const char* text) { return url::get_host(text); }

int url_port(const char* text) {
  const int port = url::get_port(text);
  return port > 0 && port < 65536 ? port : 21;
}

string url_path(const char* text) {
  const string object = url::get_object(text);
  return object.is_empty() ? string("/") : object;
}

}  // namespace ftp
