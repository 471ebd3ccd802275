// E-mail addresses taken apart and checked.
#include "net/mail/email_address.h"

#include <cstring>
#include <string_view>

#include "text/str.h"

namespace net {

namespace {

// The byte is compared unsigned, since as a signed char a UTF-8 byte would be negative and be
// refused as a control. A second "@" matters for the domain, because the parser splits at the
// first one and leaves the others there.
bool address_part_sendable(const string& part, bool domain) {
  if (part.is_empty()) return false;
  for (const char c : part.view()) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '<' || c == '>' || (domain && c == '@')) return false;
  }
  return true;
}

}  // namespace

email_address::email_address(const char* text) {
  std::string_view s = text != nullptr ? std::string_view(text) : std::string_view();
  const std::size_t open = s.find('<');
  if (open != std::string_view::npos) s.remove_prefix(open + 1);
  const std::size_t at = s.find('@');
  if (at == std::string_view::npos) return;
  std::string_view rest = s.substr(at + 1);
  const std::size_t close = rest.find('>');
  if (close != std::string_view::npos) rest = rest.substr(0, close);
  name = string(str::trim(s.substr(0, at), " "));
  const std::string_view whole = str::trim(rest, " ");
  domain = string(whole);
  std::string_view last = whole;
  std::string_view last_two;
  // Each dot moves the shorter tail into last and the one before it into last_two. For
  // "mail.example.org" the first dot gives "example.org" and the whole, the second "org" and
  // "example.org".
  for (std::size_t dot = whole.find('.'); dot != std::string_view::npos; dot = whole.find('.', dot + 1)) {
    last_two = last;
    last = whole.substr(dot + 1);
  }
  top = string(last);
  sub = string(last_two);
}

// A looser test than is_sendable: "a b@c" passes here, yet its space makes the parsed address
// unsendable.
bool email_address::is_valid(const char* text) {
  std::string_view s = text != nullptr ? std::string_view(text) : std::string_view();
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  const std::size_t at = s.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < s.size();
}

string email_address::to_string() const { return name + "@" + domain; }

bool email_address::is_sendable() const { return address_part_sendable(name, false) && address_part_sendable(domain, true); }

}  // namespace net
