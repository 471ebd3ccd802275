/*
 * Writes three trace lines, one "start" and two numbered "ok", when the object is constructed, and
 * makes no OpenSSL call.
 */
#include "net/tls/ssl_initializer.h"

#include "streams/plain_text_stream_log_line.h"

namespace sockets {

namespace {

constexpr const char* source = "net/sockets/bsd/internal/sockets_sslinitializer";

}  // namespace

SSLInitializer::SSLInitializer(quelm::application* app) : object(app) {
  const char* function = "sockets::SSLInitializer::SSLInitializer";
  {
    // Each line object has its own block, so it is destroyed before the next is made.
    plain_text_stream_log_line line(3, function, source, 111, app);
    line << "start ";
  }
  {
    plain_text_stream_log_line line(3, function, source, 121, app);
    line << "ok " << 1;
  }
  {
    plain_text_stream_log_line line(3, function, source, 140, app);
    line << "ok " << 2;
  }
}

SSLInitializer::~SSLInitializer() = default;

}  // namespace sockets
