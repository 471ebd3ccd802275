// The caller's side of proxy auto-configuration: loading a PAC script into an interpreter, the
// FindProxyForURL call text and the reading of its answer.
#pragma once

#include <optional>

#include "object_model/types.h"
#include "text/string.h"

class script_interpreter;

namespace script_pac {

struct proxy_answer {
  bool direct = true;
  string host;
  int32 port = 0;
};

// Registers the built-ins and the PAC functions, then runs the script text (which defines
// FindProxyForURL). Raises script_exception when the script fails: one that uses a construct the
// interpreter does not have fails here, wherever the construct stands. With a source name, a
// failure is also written as one debug line naming the source and the error's place.
void load_script(script_interpreter& interpreter, const string& text, const string& source = string());

// DIRECT, or PROXY host[:port] (port 80 when none) from the first entry of the answer.
proxy_answer parse_answer(const string& result);

// Asks the loaded script with the URL and the host as values, never as script text; no answer
// when the evaluation fails. With a source name, a failure is also written as one debug line with
// the source, the host and the error's text.
std::optional<proxy_answer> find_proxy(script_interpreter& interpreter, const string& url, const string& host,
                                       const string& source = string());

}  // namespace script_pac
