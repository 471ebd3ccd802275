// Fuzz target: the JSON reader into a var and into a property set, the skipper, and writing back
// what was read. A read stays within its end, with and without the avoid-parsing-exception
// marker; what is written is valid UTF-8 and reads back, and two more round trips give the same
// text (reading reverses the keys of each object, so two reversals restore the order).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "object_model/exception/exception.h"
#include "text/string.h"
#include "text/unicode/utf8.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

template <class T>
void read_into(T& target, const char* text, std::size_t size) {
  const char* cursor = text;
  try {
    json::parse(target, cursor, text + size - 1);
  } catch (const parsing_exception&) {
  }
  require(cursor >= text && cursor <= text + size);
}

// Written text must read back whole, without an error.
template <class T>
string written_again(const string& text) {
  T back;
  const char* cursor = text.c_str();
  json::parse(back, cursor, text.c_str() + text.get_length() - 1);
  require(cursor == text.c_str() + text.get_length());
  string out;
  json::write(back, out);
  return out;
}

// The first writing may join keys that differ only in ill-formed bytes (each becomes U+FFFD);
// from then on the text is a fixed point of reading and writing twice.
template <class T>
void round_trip(const T& value) {
  string first;
  json::write(value, first);
  require(str::is_valid_utf8(first.c_str(), first.get_length()));
  const string second = written_again<T>(first);
  const string third = written_again<T>(second);
  const string fourth = written_again<T>(third);
  require(third.get_length() == second.get_length());
  require(fourth.get_length() == second.get_length() &&
          std::memcmp(fourth.c_str(), second.c_str(), static_cast<std::size_t>(second.get_length())) == 0);
}

void one_pass(const char* text, std::size_t size) {
  var v;
  read_into(v, text, size);
  round_trip(v);

  property_set set;
  read_into(set, text, size);
  round_trip(set);

  const char* cursor = text;
  try {
    json::skip_value(cursor, text + size - 1);
  } catch (const parsing_exception&) {
  }
  require(cursor >= text && cursor <= text + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // An exact-size copy without a terminator: a read past the end is an address error.
  const std::unique_ptr<char[]> text(new char[size]);
  std::memcpy(text.get(), data, size);
  one_pass(text.get(), size);
  {
    avoid_parsing_exception guard;
    one_pass(text.get(), size);
  }
  return 0;
}
