// Fuzz target: the resolve protocol's line parser over every line of the input. The key holds
// no separator, the value starts with no white space, and key, separator, skipped white space
// and value give back the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/sockets/resolv_socket.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    std::string key, value;
    sockets::resolv_socket::split_line(line, key, value);
    require(key.find_first_of(" \t:") == std::string::npos);
    require(value.empty() || (value[0] != ' ' && value[0] != '\t'));
    if (key.size() == line.size()) {
      require(key == line && value.empty());
    } else {
      require(line.compare(0, key.size(), key) == 0);
      const std::size_t rest = line.size() - value.size();
      require(rest > key.size() && line.compare(rest, std::string::npos, value) == 0);
      for (std::size_t i = key.size() + 1; i < rest; ++i) require(line[i] == ' ' || line[i] == '\t');
    }
    start = end + 1;
  }
  return 0;
}
