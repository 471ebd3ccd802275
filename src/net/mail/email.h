// One plain-text e-mail: who sends it to whom, its subject, extra header lines and its text.
#pragma once

#include "net/mail/email_address.h"
#include "object_model/object.h"
#include "text/string.h"

namespace net {

class email : virtual public ::object {
public:
  email() = default;
  email(const email& other);
  email& operator=(const email& other);

  // Appends the From and To lines, each display name as RFC 2047 words in UTF-8 and the address
  // in angle brackets ("From: =?utf-8?B?...?= <a@b>"); a line without a name holds the address
  // alone.
  void prepare_headers();

  string sender_name;
  email_address sender;
  string recipient_name;
  email_address recipient;
  string subject;
  // Header lines sent after Subject, From and To; starts empty.
  string header_text;
  // The text, with any line ends.
  string body;
};

}  // namespace net
