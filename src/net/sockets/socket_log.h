// The socket engine's log: level names, the texts of Winsock error codes, the sink interface and
// the standard sink that writes one line per record to the application's trace log.
#pragma once

#include "object_model/object.h"
#include "text/string.h"

namespace sockets {

class base_socket;
class base_socket_handler;

// Levels: 0 warning, 1 error, 2 fatal, 3 info (not a severity order).
enum log_level : int { LOG_LEVEL_WARNING = 0, LOG_LEVEL_ERROR = 1, LOG_LEVEL_FATAL = 2, LOG_LEVEL_INFO = 3 };

string LevelName(int level);
// The fixed text of a Winsock code, else "Winsock error code: N".
string ErrorText(int code);

class log_sink : virtual public object {
public:
  virtual void error(base_socket_handler* handler, base_socket* socket, const string& user_text, int error_code,
                     const string& error_text, int level) = 0;
};

// "fd %d :: %s: %d %s (%s)\n" with a socket, "%s: %d %s (%s)\n" without.
string format_log_line(base_socket* socket, const string& user_text, int error_code, const string& error_text,
                       int level);

class standard_log_sink : virtual public log_sink {
public:
  void error(base_socket_handler* handler, base_socket* socket, const string& user_text, int error_code,
             const string& error_text, int level) override;
};

}  // namespace sockets
