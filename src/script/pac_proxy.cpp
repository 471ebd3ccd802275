// The caller's side of proxy auto-configuration.
#include "script/pac_proxy.h"

#include <exception>

#include "object_model/exception/debug_print.h"
#include "script/script_interpreter.h"
#include "text/parse/msvc_runtime.h"

namespace script_pac {
namespace {

// The globals through which FindProxyForURL gets its arguments.
constexpr const char* url_name = "zelq_pac_url";
constexpr const char* host_name = "zelq_pac_host";

// An error's text on one debug line.
string one_line(const string& text) {
  string line = text;
  replace_char(line, '\n', " / ");
  return line;
}

}  // namespace

void load_script(script_interpreter& interpreter, const string& text, const string& source) {
  if (text.is_empty()) return;
  try {
    interpreter.register_builtins();
    interpreter.register_pac_functions();
    interpreter.execute(text);
    interpreter.execute(string("var ") + url_name + " = ''; var " + host_name + " = '';");
  } catch (const script_exception& e) {
    if (source.has_char()) debug_print("PAC script %s not loaded: %s\n", source.c_str(), one_line(e.text).c_str());
    throw;
  }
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

std::optional<proxy_answer> find_proxy(script_interpreter& interpreter, const string& url, const string& host, const string& source) {
  string failure;
  try {
    if (!interpreter.set_value_text(url_name, url) || !interpreter.set_value_text(host_name, host)) {
      failure = "no script loaded";
    } else {
      return parse_answer(interpreter.evaluate(string("FindProxyForURL(") + url_name + ", " + host_name + ");"));
    }
  } catch (const script_exception& e) {
    failure = e.text;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  // The caller falls back to its other rules; the line tells why the script did not decide.
  if (source.has_char()) debug_print("PAC script %s gave no answer for %s: %s\n", source.c_str(), host.c_str(), one_line(failure).c_str());
  return std::nullopt;
}

}  // namespace script_pac
