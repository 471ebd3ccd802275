// The notification defaults and the dialogue log.
#include "net/ftp/notification.h"

#include <cstdio>

namespace ftp {

// Gives every client event an empty default, so that a notification overrides just those it wants,
// and turns three of the events into log lines. Errors, commands and replies are formatted by
// output and end in write_line, whose version here drops the line. A derived class overrides
// write_line to send the log somewhere.
void notification::error_reported(const string&, const string&, int32) {}
void notification::receive_started() {}
void notification::receive_finished(int64) {}
void notification::bytes_received(const ::memory&, int32) {}
void notification::bytes_sent(const ::memory&, int32) {}
void notification::download_starting(const string&, const string&, int64) {}
void notification::upload_starting(const string&, const string&, int64) {}
void notification::download_finished(const string&, const string&, int64) {}
void notification::upload_finished(const string&, const string&, int64) {}
void notification::command_sent(command::e_command, const string_array<>&) {}
void notification::reply_received(const reply&) {}

void output::write_line(const string&, const string&) {}

void output::error_reported(const string& message, const string& source_file, int32 source_line) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", static_cast<int>(source_line));
  write_line(message + " ==> File \"" + source_file + "\" (" + number + ")", "E");
}

void output::command_sent(command::e_command command, const string_array<>& arguments) {
  const command::extended_info* entry = command::info(command);
  const string word = entry != nullptr ? entry->get_name() : string();
  // A command without an entry, or with an empty name, leaves no line.
  if (word.is_empty()) return;
  string joined;
  for (int i = 0; i < arguments.get_count(); ++i) {
    if (i > 0) joined += " ";
    joined += arguments[i];
  }
  // Whatever follows PASS is a secret, also in a firewall's "password@password" form.
  if (word.find_ci("PASS") >= 0) {
    // The number of stars is fixed, so the line shows that a secret was sent but not its length.
    write_line(joined.has_char() ? "< PASS **********" : "< PASS ", "S");
    return;
  }
  write_line("> " + word + " " + joined, "S");
}

void output::reply_received(const reply& received) {
  if (received.text.is_empty()) return;
  // A text without a valid code has the class '\0' and is logged as "R", like 1xx, 2xx and 3xx.
  const char* kind = received.reply_class() == '4' ? "W" : received.reply_class() == '5' ? "N" : "R";
  write_line("< " + received.text, kind);
}

}  // namespace ftp
