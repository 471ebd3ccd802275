// What a logon needs: the server, the user's name, password and account, and the firewall or
// proxy in front of the server with the logon sequence it wants.
#pragma once

#include <cstdint>
#include <vector>

#include "text/string.h"

namespace ftp {

enum firewall_type : int32 {
  no_firewall = 0,
  site_hostname = 1,
  user_after_logon = 2,
  proxy_open = 3,
  transparent = 4,
  user_with_no_logon = 5,
  user_fireid_at_remotehost = 6,
  user_remoteid_at_remotehost_fireid = 7,
  user_remoteid_at_fireid_at_remotehost = 8,
};

// "NO_FIREWALL" ... "USER_REMOTEID@FIREID@REMOTEHOST"; empty for another value.
string as_string(::ftp::firewall_type type);
// "no firewall" ... "USER remoteID@fireID@remotehost"; empty for another value.
string as_display_text(::ftp::firewall_type type);
// 0 to 8 in order.
std::vector<::ftp::firewall_type> all_firewall_types();

class logon_info {
public:
  logon_info() = default;
  logon_info(const string& host, std::uint16_t port, const string& user, const string& password,
             const string& account);
  logon_info(const string& host, std::uint16_t port, const string& user, const string& password,
             const string& account, const string& firewall_host, const string& firewall_user,
             const string& firewall_password, std::uint16_t firewall_port, ::ftp::firewall_type firewall_type);
  logon_info(const logon_info& other) = default;
  logon_info& operator=(const logon_info& other) = default;
  // The passwords are overwritten before their memory goes.
  ~logon_info();

  void set_server(const string& host, std::uint16_t port, const string& user, const string& password,
                  const string& account);
  void set_firewall(const string& firewall_host, const string& firewall_user, const string& firewall_password,
                    std::uint16_t firewall_port, ::ftp::firewall_type firewall_type);

  bool retry_with_tls = false;
  // Set by the logon when the server refused one of its steps for good (a 5xx reply, or the
  // sequence's failed end; not a 4xx, no connection, no greeting or a failed TLS start, nor a
  // refusal that asks for TLS): the user's credentials may be at fault.
  bool refused = false;
  string host;
  std::uint16_t port = 21;
  string user = "anonymous";
  string password;
  string account;
  string firewall_host;
  string firewall_user;
  string firewall_password;
  std::uint16_t firewall_port = 21;
  ::ftp::firewall_type firewall_type = no_firewall;
};

}  // namespace ftp
