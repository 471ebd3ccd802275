// The AJP13 code tables: method codes, request header codes, attribute codes and the response
// header codes. The sockets department of a qualifying application keeps them for its AJP sockets.
#pragma once

#include <map>
#include <string>

namespace sockets {

// AjpBaseSocket::Initializer: declared on its own so that the department holds one without the
// socket classes.
class ajp13_code_tables {
public:
  ajp13_code_tables();
  virtual ~ajp13_code_tables() = default;

  std::map<int, std::string> method_names;
  std::map<int, std::string> header_names;
  std::map<int, std::string> attribute_names;
  std::map<std::string, int> response_header_codes;
};

}  // namespace sockets
