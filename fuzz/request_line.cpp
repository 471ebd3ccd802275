// Fuzz target: the requests an application reads from outside. A create request's command line
// (process form, argument form and URI form), whole-key value lookups, command-line tokens, path
// roots, a browser's open command filled with an address, and the pf1 number text. The input's
// first line is the key / open command, the rest the line / address. A value found is a piece of
// the line; an address put into an open command stays one argument or inside one argument.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quelm/browser.h"
#include "quelm/command_line.h"
#include "quelm/language.h"
#include "quelm/platform_services.h"
#include "values/property_set.h"

using fuzz_support::require;

namespace {

void request_forms(const std::string& line) {
  command_line arguments;
  arguments.parse_arguments(line.c_str());
  require(std::strlen(arguments.program) <= line.size());
  command_line uri;
  uri.parse_uri(line.c_str());
  require(uri.app.get_length() <= static_cast<strsize>(line.size()) || uri.app == "/");
}

void value_lookup(const std::string& line, const std::string& key) {
  string value;
  if (get_command_line_value(value, line.c_str(), key.c_str())) {
    require(value.is_empty() || line.find(value.c_str()) != std::string::npos);
    require(value.find(' ') < 0);
  }
}

void tokens(const std::string& line) {
  const char* position = line.c_str();
  for (int i = 0; i < 64 && position != nullptr && *position != 0; ++i) {
    const char* before = position;
    const string token = windows::get_command_line_token(before, &position);
    require(position != nullptr && position >= before && position <= line.c_str() + line.size());
    require(static_cast<std::size_t>(token.get_length()) <= static_cast<std::size_t>(position - before));
    if (position == before) break;
  }
}

void open_command(const std::string& open_template, const std::string& address) {
  const std::vector<std::string> filled = quelm::fill_open_template(open_template.c_str(), address.c_str());
  if (address.empty()) return;
  bool inside = false;
  for (const std::string& argument : filled) inside = inside || argument.find(address) != std::string::npos;
  require(inside);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = input.c_str();  // up to the first NUL, as texts are read
  const std::size_t newline = text.find('\n');
  const std::string first = newline == std::string::npos ? text : text.substr(0, newline);
  const std::string rest = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  request_forms(text);
  value_lookup(rest, first);
  tokens(text);
  std::u16string wide(text.begin(), text.end());
  windows::path_root(wide);
  open_command(first, rest);
  quelm::is_browser_address(text.c_str());
  quelm::parse_pf1(text.c_str());
  return 0;
}
