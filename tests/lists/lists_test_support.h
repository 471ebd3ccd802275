// Helpers shared by the list and array tests: the text of a dump.
#pragma once

#include <string>

#include "object_model/exception/dump_context.h"
#include "platform/debug/debug.h"

inline std::string dump_text(const object& o, int depth) {
  platform::debug_recorder recorder;
  dump_context context;
  context.set_depth(depth);
  o.dump(context);
  // The debug output writes line breaks as CR LF.
  std::string text = recorder.text();
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

inline bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
