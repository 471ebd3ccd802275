// Test helpers: the message of the parsing exception an action throws.
#pragma once

#include <string>

#include "object_model/exception/exception.h"
#include "text/string.h"

template <typename F>
std::string parse_error_of(F&& action) {
  try {
    action();
  } catch (const parsing_exception& e) {
    const string message = e.get_message();
    // The message may carry the call stack in front of it: the text is its last line.
    const std::string text(message.c_str(), static_cast<size_t>(message.get_length()));
    const size_t line = text.rfind('\n');
    return line == std::string::npos ? text : text.substr(line + 1);
  }
  return "(nothing thrown)";
}
