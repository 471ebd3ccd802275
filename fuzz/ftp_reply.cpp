// Fuzz target: FTP control lines put together into replies (bounded in lines and bytes), each
// reply validated, and its text read as a PASV answer and as an MDTM answer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "net/ftp/reply.h"

using fuzz_support::require;

namespace {

void check(const string& text) {
  const ftp::reply r{text};
  if (r.is_valid()) {
    require(r.code[0] >= '1' && r.code[0] <= '5' && r.code[1] >= '0' && r.code[1] <= '5');
    require(std::memcmp(r.code, text.c_str(), 3) == 0);
  } else {
    require(r.class_rule() == ftp::result::error);
  }
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  if (ftp::parse_passive_reply(text, address, port)) require(text.find('(') >= 0 && text.find(')') >= 0);
  const string time = ftp::modification_time_of(text);
  require(time.is_empty() || time.get_length() == 14);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const string line_end("\r\n");
  ftp::reply_reader reader(64, 4096);
  fuzz_support::for_each_line(bytes, size, [&](const char* text, std::size_t length) {
    const string line(text, static_cast<strsize>(length));
    const ftp::reply_reader::e_state state = reader.add(line, line_end);
    require(reader.text().get_length() <= 4096 + 8192);
    if (state == ftp::reply_reader::more) return;
    if (state == ftp::reply_reader::complete) check(reader.text());
    reader = ftp::reply_reader(64, 4096);
  });
  check(string(bytes, static_cast<strsize>(size)));
  return 0;
}
