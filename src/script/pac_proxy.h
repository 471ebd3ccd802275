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
// FindProxyForURL). Raises script_exception when the script fails.
void load_script(script_interpreter& interpreter, const string& text);

// "FindProxyForURL('url', 'host');" with every backslash and single quote of both escaped.
string call_text(const string& url, const string& host);

// DIRECT, or PROXY host[:port] (port 80 when none) from the first entry of the answer.
proxy_answer parse_answer(const string& result);

// Asks the loaded script; no answer when the evaluation fails.
std::optional<proxy_answer> find_proxy(script_interpreter& interpreter, const string& url, const string& host);

}  // namespace script_pac
