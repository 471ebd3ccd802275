// An e-mail address taken apart: the local part, the domain and the domain's last one and two
// labels. The SMTP client sends it, the SMTP server hands what a client named to its hooks.
#pragma once

#include "text/string.h"

namespace net {

class email_address {
public:
  email_address() = default;
  // Parses "Name <local@domain>" or "local@domain": what follows the first "<", split at the
  // first "@", the domain cut at the first ">", spaces trimmed. Without "@" all four stay empty.
  explicit email_address(const char* text);
  email_address(const email_address&) = default;
  email_address& operator=(const email_address&) = default;

  // True when the text, trimmed of white space, holds "@" neither first nor last.
  static bool is_valid(const char* text);

  string get_name() const { return name; }
  string get_domain() const { return domain; }
  // name + "@" + domain, without angle brackets.
  string to_string() const;
  // Fit for an SMTP command and a header line: a non-empty local part and domain without
  // controls, spaces, "<", ">" or a second "@".
  bool is_sendable() const;

  string name;
  string domain;
  // The domain's last label (the whole domain when it has no ".").
  string top;
  // The domain's last two labels; empty when the domain has no ".".
  string sub;
};

}  // namespace net
