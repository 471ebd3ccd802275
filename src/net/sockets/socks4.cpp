// The SOCKS4 CONNECT request.
#include "net/sockets/socks4.h"

#include <cstring>

#include "net/address.h"

namespace sockets {

std::string socks4_connect_request(const ::net::address& destination, const std::string& userid) {
  // A NUL inside the id would end it early and pass the rest to the server as protocol bytes.
  if (destination.family() != 2 || userid.size() > socks4_max_userid || userid.find('\0') != std::string::npos)
    return std::string();
  std::string request(8, '\0');
  request[0] = 4;
  request[1] = 1;
  std::memcpy(&request[2], destination.m_bytes + 2, 2);
  std::memcpy(&request[4], destination.m_bytes + 4, 4);
  request += userid;
  request.push_back('\0');
  return request;
}

}  // namespace sockets
