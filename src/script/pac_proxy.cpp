// The caller's side of proxy auto-configuration.
#include "script/pac_proxy.h"

#include "script/script_interpreter.h"
#include "text/parse/msvc_runtime.h"

namespace script_pac {
namespace {

string quoted(const string& text) {
  string out;
  for (const char ch : text) {
    if (ch == '\\' || ch == '\'') out.append_char('\\');
    out.append_char(ch);
  }
  return out;
}

}  // namespace

void load_script(script_interpreter& interpreter, const string& text) {
  if (text.is_empty()) return;
  interpreter.register_builtins();
  interpreter.register_pac_functions();
  interpreter.execute(text);
}

string call_text(const string& url, const string& host) {
  return "FindProxyForURL('" + quoted(url) + "', '" + quoted(host) + "');";
}

proxy_answer parse_answer(const string& result) {
  proxy_answer out;
  // Only the first entry of a list counts; cutting it off first keeps "PROXY a; DIRECT" from
  // naming the host "a; DIRECT".
  string entry = result;
  const strsize semicolon = entry.find(';');
  if (semicolon >= 0) entry = entry.left(semicolon);
  entry.trim(" \t\r\n");
  if (entry.compare_ci("DIRECT") == 0 || !entry.begins_ci("PROXY")) return out;
  string rest = entry.mid(5);
  rest.trim(" \t\r\n");
  if (rest.is_empty()) return out;
  const strsize colon = rest.find(':');
  out.direct = false;
  if (colon < 0) {
    out.host = rest;
    out.port = 80;
  } else {
    out.host = rest.left(colon);
    out.port = msvc::atoi(rest.mid(colon + 1).c_str());
  }
  return out;
}

std::optional<proxy_answer> find_proxy(script_interpreter& interpreter, const string& url, const string& host) {
  try {
    return parse_answer(interpreter.evaluate(call_text(url, host)));
  } catch (const script_exception&) {
    return std::nullopt;
  }
}

}  // namespace script_pac
