// The logon record and the names of the firewall types.
#include "net/ftp/logon_info.h"

#include "quelm/credentials.h"

namespace ftp {

namespace {

// Holds the texts of the firewall types, and fills and wipes the logon record. The two text
// lookups index one table by the enum's value, and the list of types counts through the same
// table. The longer constructor fills the server part and then the firewall part through the two
// setters, while the shorter one leaves the firewall members at their defaults.
struct firewall_names {
  const char* name;
  const char* display;
};

// A row's position is its enum value: "USER_WITH_NO_LOGON" stands at index 5, as
// user_with_no_logon is 5. A new type needs its row at the matching place, or the texts behind it
// shift.
constexpr firewall_names firewall_texts[] = {
    {"NO_FIREWALL", "no firewall"},
    {"SITE_HOSTNAME", "SITE hostname"},
    {"USER_AFTER_LOGON", "USER after logon"},
    {"PROXY_OPEN", "proxy OPEN"},
    {"TRANSPARENT", "Transparent"},
    {"USER_WITH_NO_LOGON", "USER with no logon"},
    {"USER_FIREID@REMOTEHOST", "USER fireID@remotehost"},
    {"USER_REMOTEID@REMOTEHOST_FIREID", "USER remoteID@remotehost fireID"},
    {"USER_REMOTEID@FIREID@REMOTEHOST", "USER remoteID@fireID@remotehost"},
};

constexpr int firewall_type_count = static_cast<int>(sizeof firewall_texts / sizeof firewall_texts[0]);

}  // namespace

string as_string(::ftp::firewall_type type) {
  // The enum can hold numbers that have no name, so both ends are checked: -1 or 9 gives an empty
  // string instead of a read outside the table.
  const int i = static_cast<int>(type);
  return i >= 0 && i < firewall_type_count ? string(firewall_texts[i].name) : string();
}

string as_display_text(::ftp::firewall_type type) {
  const int i = static_cast<int>(type);
  return i >= 0 && i < firewall_type_count ? string(firewall_texts[i].display) : string();
}

std::vector<::ftp::firewall_type> all_firewall_types() {
  std::vector<::ftp::firewall_type> types;
  for (int i = 0; i < firewall_type_count; ++i) types.push_back(static_cast<::ftp::firewall_type>(i));
  return types;
}

logon_info::logon_info(const string& host, std::uint16_t port, const string& user, const string& password,
                       const string& account) {
  set_server(host, port, user, password, account);
}

logon_info::logon_info(const string& host, std::uint16_t port, const string& user, const string& password,
                       const string& account, const string& firewall_host, const string& firewall_user,
                       const string& firewall_password, std::uint16_t firewall_port,
                       ::ftp::firewall_type firewall_type) {
  set_server(host, port, user, password, account);
  set_firewall(firewall_host, firewall_user, firewall_password, firewall_port, firewall_type);
}

logon_info::~logon_info() {
  // The body runs while both members still exist; their own destructors follow it.
  quelm::wipe_text(password);
  quelm::wipe_text(firewall_password);
}

void logon_info::set_server(const string& host_name, std::uint16_t server_port, const string& user_name,
                            const string& user_password, const string& account_text) {
  host = host_name;
  port = server_port;
  user = user_name;
  password = user_password;
  account = account_text;
}

void logon_info::set_firewall(const string& host_name, const string& user_name, const string& user_password,
                              std::uint16_t server_port, ::ftp::firewall_type type) {
  firewall_host = host_name;
  firewall_user = user_name;
  firewall_password = user_password;
  firewall_port = server_port;
  firewall_type = type;
}

}  // namespace ftp
