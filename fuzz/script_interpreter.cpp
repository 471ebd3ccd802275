// Fuzz target: the script interpreter with its built-ins and the PAC functions on arbitrary script
// text, run as a script and then evaluated as an expression, as a downloaded PAC file is. Hostile
// scripts end with a script error; nothing else may escape, and with the limits in force every input
// finishes quickly. Name lookups are answered by a fixed table so that no input reaches the network.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "script/pac_network.h"
#include "script/pac_proxy.h"
#include "script/script_interpreter.h"

namespace {

bool table_resolver(const string& host, net::address& out) {
  if (!(host == "localhost") && !(host == "127.0.0.1")) return false;
  const unsigned char v4[16] = {2, 0, 0, 0, 127, 0, 0, 1};
  out = net::address(v4, 16);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  script_pac::set_resolver(table_resolver);
  const std::string text(reinterpret_cast<const char*>(data), size);
  script_interpreter in;
  // Three operations run on each input; each gets a share of the time an input may take, and
  // loops and steps stop at a few thousand, so that inputs with endless loops do not take the
  // fuzzer's time (the limits' code is the same at any size).
  in.cpu_limit_ms = 250;
  in.loop_limit = 8192;
  in.step_limit = 100000;
  try {
    script_pac::load_script(in, string(text.c_str()));
  } catch (const script_exception&) {
  }
  try {
    (void)in.evaluate(string(text.c_str()));
  } catch (const script_exception&) {
  }
  (void)script_pac::find_proxy(in, "http://www.example.com/a'b", "www.example.com");
  return 0;
}
