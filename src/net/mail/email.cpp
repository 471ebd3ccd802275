// The e-mail record and its From and To lines.
#include "net/mail/email.h"

#include <string>

#include "net/mail/mail_wire.h"

namespace net {

namespace {

// Joins the field name, the encoded name and the bracketed address: "To:" with no name and a@b
// gives "To: <a@b>" and CR LF. A long name comes back from encoded_words already folded, so the
// header may span several physical lines.
string email_address_line(const char* field, const string& display_name, const email_address& address) {
  std::string line = field;
  const std::string words = mail::encoded_words(display_name.view());
  if (!words.empty()) line += " " + words;
  line += " <";
  line += address.to_string().c_str();
  line += ">\r\n";
  return string(line);
}

}  // namespace

// Members are listed by hand here and in operator=; a new field must go into both, or copies lose
// it, such as the one email_department::send hands to its socket.
email::email(const email& other)
    : object(other),
      sender_name(other.sender_name),
      sender(other.sender),
      recipient_name(other.recipient_name),
      recipient(other.recipient),
      subject(other.subject),
      header_text(other.header_text),
      body(other.body) {}

email& email::operator=(const email& other) {
  if (this == &other) return *this;
  object::operator=(other);
  sender_name = other.sender_name;
  sender = other.sender;
  recipient_name = other.recipient_name;
  recipient = other.recipient;
  subject = other.subject;
  header_text = other.header_text;
  body = other.body;
  return *this;
}

// Appends without looking at what is there, so a second call adds a second From and To. Text
// already in header_text must end with a line end, or "From:" joins its last line.
void email::prepare_headers() {
  header_text += email_address_line("From:", sender_name, sender);
  header_text += email_address_line("To:", recipient_name, recipient);
}

}  // namespace net
