// Fuzz target: command lines. The splitter that gives child processes their arguments (narrow
// and UTF-16 forms), the program split of a command line, the quoting that builds one from
// arguments, and a property set's reading of a command line into arguments and pairs.
// Measuring counts what writing writes, and writing stays within those counts; both forms
// agree; quoted arguments split back into the arguments; the program split ends inside the line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "multithreading/process_command_line.h"
#include "text/parse/c_string.h"
#include "text/string.h"
#include "values/property_set.h"
#include "values/var.h"

using fuzz_support::require;

namespace {

std::vector<std::string> split(const char* line) {
  int count = 0, characters = 0;
  str::split_command_line(line, nullptr, nullptr, count, characters);
  require(count >= 2 && characters >= 1);
  // Exact sizes, so that a write past either is an address error.
  std::vector<char*> argv(static_cast<std::size_t>(count));
  std::vector<char> buffer(static_cast<std::size_t>(characters));
  int count2 = 0, characters2 = 0;
  str::split_command_line(line, argv.data(), buffer.data(), count2, characters2);
  require(count2 == count && characters2 == characters);
  require(argv[static_cast<std::size_t>(count - 1)] == nullptr);
  std::vector<std::string> arguments;
  for (int i = 0; i + 1 < count; ++i) {
    const char* a = argv[static_cast<std::size_t>(i)];
    require(a >= buffer.data() && a < buffer.data() + characters);
    const std::size_t room = static_cast<std::size_t>(buffer.data() + characters - a);
    require(std::memchr(a, 0, room) != nullptr);
    arguments.emplace_back(a);
  }
  return arguments;
}

// The UTF-16 form on the same code units (bytes widened one by one) gives the same arguments.
void same_in_utf16(const std::string& line, const std::vector<std::string>& narrow) {
  std::u16string wide(line.begin(), line.end());
  for (char16_t& c : wide) c = static_cast<char16_t>(static_cast<unsigned char>(c));
  int count = 0, characters = 0;
  str::split_command_line(wide.c_str(), nullptr, nullptr, count, characters);
  std::vector<char16_t*> argv(static_cast<std::size_t>(count));
  std::vector<char16_t> buffer(static_cast<std::size_t>(characters));
  str::split_command_line(wide.c_str(), argv.data(), buffer.data(), count, characters);
  require(static_cast<std::size_t>(count) == narrow.size() + 1);
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    const char16_t* a = argv[i];
    std::size_t k = 0;
    for (; a[k] != 0; ++k) require(k < narrow[i].size() && a[k] == static_cast<unsigned char>(narrow[i][k]));
    require(k == narrow[i].size());
  }
}

// Quoting each argument (the program as the first token) and splitting gives them back.
void quoted_round_trip(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty()) return;
  string line = process::quote_program(arguments[0].c_str());
  if (line.is_empty()) return;  // a program name with a quote cannot be the first token
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    line += " ";
    line += process::quote_argument(arguments[i].c_str());
  }
  const std::vector<std::string> back = split(line);
  require(back == arguments);
  const process::split_line parts = process::split_command_line(line);
  require(std::strcmp(parts.program, arguments[0].c_str()) == 0);
}

void program_split(const char* line) {
  const process::split_line parts = process::split_command_line(line);
  const strsize length = static_cast<strsize>(std::strlen(line));
  require(parts.rest >= 0 && parts.rest <= length);
  require(parts.program.get_length() <= parts.rest);
}

void property_set_reading(const char* line, bool take_command) {
  property_set set;
  var free_arguments;
  string command;
  set.parse_command_line(take_command, line, free_arguments, command);
  require(static_cast<std::size_t>(command.get_length()) <= std::strlen(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const char* text = line.c_str();  // up to the first NUL, as a command line is read
  const std::vector<std::string> arguments = split(text);
  same_in_utf16(text, arguments);
  quoted_round_trip(arguments);
  program_split(text);
  property_set_reading(text, true);
  property_set_reading(text, false);
  return 0;
}
