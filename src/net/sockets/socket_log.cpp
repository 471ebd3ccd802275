// Level names, Winsock error texts and the standard log sink.
#include "net/sockets/socket_log.h"

#include <cstdio>
#include <string>

#include "net/sockets/base_socket.h"
#include "net/sockets/base_socket_handler.h"
#include "quelm/application.h"
#include "quelm/log_printf.h"

namespace sockets {

// Turns log levels and Winsock error numbers into words and joins them with the caller's message
// into one record ending in a newline. The standard sink formats that line first, then finds the
// trace log by going from the handler to its application and on to the system. Nothing is kept
// between calls: the error table is constant and each string is built afresh. Numbers without a
// name still give a text, so a record is never refused for its level or code.
string LevelName(int level) {
  switch (level) {
    case LOG_LEVEL_WARNING: return "warning";
    case LOG_LEVEL_ERROR: return "error";
    case LOG_LEVEL_FATAL: return "fatal";
    case LOG_LEVEL_INFO: return "info";
    default: return "undefined log error";
  }
}

// Searches the table from the top and returns the first match. The keys are Winsock numbers, so
// 10061 gives "Connection refused." while a code outside the table, such as 111, comes back as
// "Winsock error code: 111".
string ErrorText(int code) {
  struct entry {
    int code;
    const char* text;
  };
  static constexpr entry table[] = {
      {10004, "Interrupted function call."},
      {10013, "Permission denied."},
      {10014, "Bad address."},
      {10022, "Invalid argument."},
      {10024, "Too many open files."},
      {10035, "Resource temporarily unavailable."},
      {10036, "Operation now in progress."},
      {10037, "Operation already in progress."},
      {10038, "socket operation on nonsocket."},
      {10039, "Destination address required."},
      {10040, "Message too long."},
      {10041, "Protocol wrong type for socket."},
      {10042, "Bad protocol option."},
      {10043, "Protocol not supported."},
      {10044, "socket type not supported."},
      {10045, "Operation not supported."},
      {10046, "Protocol family not supported."},
      {10047, "Address family not supported by protocol family."},
      {10048, "Address already in use."},
      {10049, "Cannot assign requested address."},
      {10050, "Network is down."},
      {10051, "Network is unreachable."},
      {10052, "Network dropped connection on reset."},
      {10053, "Software caused connection abort."},
      {10054, "Connection reset by peer."},
      {10055, "No buffer space available."},
      {10056, "socket is already connected."},
      {10057, "socket is not connected."},
      {10058, "Cannot send after socket shutdown."},
      {10060, "Connection timed out."},
      {10061, "Connection refused."},
      {10064, "Host is down."},
      {10065, "No route to host."},
      {10067, "Too many processes."},
      {10091, "Network subsystem is unavailable."},
      {10092, "Winsock.dll version out of range."},
      {10093, "Successful WSAStartup not yet performed."},
      {10101, "Graceful shutdown in progress."},
      {10109, "Class type not found."},
      {11001, "Host not found."},
      {11002, "Nonauthoritative host not found."},
      {11003, "This is a nonrecoverable error."},
      {11004, "Valid name, no data record of requested type."},
  };
  for (const entry& e : table)
    if (e.code == code) return e.text;
  // The prefix takes 20 characters, an int at most 11 and the NUL one, so 32 of the 48 bytes are
  // the most that is used.
  char text[48];
  std::snprintf(text, sizeof text, "Winsock error code: %d", code);
  return text;
}

string format_log_line(base_socket* socket, const string& user_text, int error_code, const string& error_text,
                       int level) {
  const string level_name = LevelName(level);
  // The 64 covers all but the three texts: 14 characters of punctuation, two ints of up to 11 each
  // and the NUL make 37. A longer format string needs this sum checked again, or snprintf cuts the
  // line and its newline.
  const int length = 64 + static_cast<int>(user_text.get_length() + error_text.get_length() + level_name.get_length());
  std::string line(static_cast<std::size_t>(length), '\0');
  int written;
  if (socket != nullptr) {
    written = std::snprintf(line.data(), line.size(), "fd %d :: %s: %d %s (%s)\n", socket->GetSocket(),
                            user_text.c_str(), error_code, error_text.c_str(), level_name.c_str());
  } else {
    written = std::snprintf(line.data(), line.size(), "%s: %d %s (%s)\n", user_text.c_str(), error_code,
                            error_text.c_str(), level_name.c_str());
  }
  // snprintf returns the length without the NUL, so this trims the spare room; a negative result,
  // its sign of failure, leaves an empty line.
  line.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return line.c_str();
}

void standard_log_sink::error(base_socket_handler* handler, base_socket* socket, const string& user_text,
                              int error_code, const string& error_text, int level) {
  // Handler, application and system may each be null; the record then goes to log_printf with a
  // null log.
  quelm::application* app = handler != nullptr ? handler->get_app() : nullptr;
  const string line = format_log_line(socket, user_text, error_code, error_text, level);
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  // The line is passed as an argument, not as the format, because a percent sign in the user text
  // would otherwise be read as a conversion.
  quelm::log_printf(system != nullptr ? system->log() : nullptr, "%s", line.c_str());
}

}  // namespace sockets
