// The JSON writers: var, var_array and property_set as valid JSON (valid UTF-8 included) that
// the readers take back to the same values.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "containers/numeric_array.h"
#include "containers/string_array.h"
#include "object_model/exception/exception.h"
#include "object_model/object.h"
#include "text/id.h"
#include "text/string.h"
#include "text/unicode/utf8.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace json {

// The value words of a var as the writer reads them.
struct var_words {
  static const var::value_words& of(const var& v) { return v.value(); }
  static const string& text_of(const var& v) { return v.text(); }
  static bool holds_element(const var& v) { return v.owns(); }
};

namespace {

class sink;

// The written form of the keys met in one write ("key":), by the address of their interned text:
// records of one shape repeat their keys, and a hit spares measuring and escaping the text again.
class key_forms {
public:
  void put(const id& key, sink& out);

private:
  struct slot {
    static constexpr strsize room = 48;
    const char* text = nullptr;
    strsize length = 0;
    char form[room];
  };
  static constexpr std::size_t slot_count = 64;
  slot m_slots[slot_count];
};

// The output string's own buffer, written in place and grown by doubling, so a large value
// costs a few reallocations instead of one per piece. The string's length is set when the sink
// goes, also when an exception leaves the writer half way.
class sink {
public:
  explicit sink(string& out) : m_out(out), m_length(out.get_length()), m_capacity(m_length) {}
  ~sink() {
    if (m_data != nullptr) m_out.release_buffer(m_length);
  }
  sink(const sink&) = delete;
  sink& operator=(const sink&) = delete;

  // Room for n more bytes; the caller writes them at the returned place and calls advance.
  [[gnu::always_inline]] char* room(strsize n) {
    if (m_capacity - m_length < n) [[unlikely]] grow(n);
    return m_data + m_length;
  }
  void advance(strsize n) { m_length += n; }
  strsize length() const { return m_length; }
  // What was written from offset at on; valid until the next growth.
  const char* written(strsize at) const { return m_data + at; }

  [[gnu::always_inline]] void put(const char* text, strsize n) {
    if (n == 0) return;
    char* at = room(n);
    if (n <= 16) {
      // A short piece in two overlapping copies rather than a library call.
      string_blocks::small_copy(at, text, static_cast<std::size_t>(n));
    } else {
      std::memcpy(at, text, static_cast<std::size_t>(n));
    }
    m_length += n;
  }
  void put(char c) {
    *room(1) = c;
    ++m_length;
  }
  // A literal of known length: its copy is a few stores.
  template <std::size_t N>
  void put_literal(const char (&text)[N]) {
    std::memcpy(room(static_cast<strsize>(N - 1)), text, N - 1);
    m_length += static_cast<strsize>(N - 1);
  }

private:
  [[gnu::noinline]] void grow(strsize n) {
    const std::int64_t needed = std::int64_t{m_length} + n;
    std::int64_t wanted = std::int64_t{m_capacity} * 2;
    if (wanted < 256) wanted = 256;
    if (wanted < needed) wanted = needed;
    if (wanted > string::max_capacity) wanted = needed;  // the string refuses what is too large
    // The length first, so that the block keeps what was written when it moves.
    if (m_data != nullptr) m_out.release_buffer(m_length);
    m_data = m_out.get_buffer(static_cast<strsize>(wanted));
    m_capacity = m_out.get_capacity();
  }

public:
  key_forms keys;
  // The arrays and objects being written, one inside the other.
  int depth = 0;

private:
  string& m_out;
  char* m_data = nullptr;
  strsize m_length;
  strsize m_capacity;
};

void separator(sink& out, bool multi_line) {
  if (multi_line)
    out.put_literal(", \r\n");
  else
    out.put_literal(", ");
}

void close(sink& out, bool multi_line, char bracket) {
  if (multi_line) out.put_literal("\r\n");
  out.put(bracket);
}

template <class T>
void put_integer(T value, sink& out) {
  constexpr strsize most = 24;  // a sign and 20 digits
  char* at = out.room(most);
  const auto r = std::to_chars(at, at + most, value);
  out.advance(static_cast<strsize>(r.ptr - at));
}

// The shortest text that reads back to the same double, kept recognisable as a real number
// (a point or an exponent) and without the '+' the reader stops at. Infinities go out as an
// exponent too large for a double, which reads back as infinity; NaN has no JSON form and is
// written as null.
template <class F>
void put_real(F value, sink& out) {
  if (std::isnan(value)) {
    out.put_literal("null");
    return;
  }
  if (std::isinf(value)) {
    if (value < 0)
      out.put_literal("-1e999");
    else
      out.put_literal("1e999");
    return;
  }
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  char* at = out.room(static_cast<strsize>(r.ptr - buffer) + 2);
  char* p = at;
  bool real = false;
  for (const char* q = buffer; q < r.ptr; ++q) {
    if (*q == '+') continue;
    if (*q == '.' || *q == 'e') real = true;
    *p++ = *q;
  }
  if (!real) {
    *p++ = '.';
    *p++ = '0';
  }
  out.advance(static_cast<strsize>(p - at));
}

// True when none of the eight bytes of word needs attention in a JSON text: no control
// character, no quote, no backslash, nothing outside ASCII.
constexpr bool plain_word(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t w) { return ((w - ones) & ~w & highs) != 0; };
  if ((word & highs) != 0) return false;
  if (((word - ones * 0x20) & highs) != 0) return false;  // a byte below 0x20 (no high bits set)
  return !has_zero(word ^ (ones * '"')) && !has_zero(word ^ (ones * '\\'));
}

// Quotes, escapes for '"', '\\' and the control characters, and U+FFFD for every ill-formed
// UTF-8 sequence (one for each maximal ill-formed part), so the output is valid UTF-8 whatever
// bytes the value held.
void put_text(const char* text, strsize length, sink& out) {
#ifdef SKIPLETS_STRING_SHORT_PATHS
  // A text of up to sixteen bytes that needs nothing escaped goes out in one vector copy: its
  // sixteen bytes are looked at and copied together (a text's block always has that many, and
  // a text elsewhere is read so only when the bytes stay within its page).
  constexpr std::uintptr_t page = 4096;
  if (length <= 16 && (reinterpret_cast<std::uintptr_t>(text) & (page - 1)) <= page - 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    const unsigned within = length == 16 ? 0xFFFFu : (1u << length) - 1;
    if ((static_cast<unsigned>(_mm_movemask_epi8(special)) & within) == 0) {
      char* at = out.room(18);
      at[0] = '"';
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 1), bytes);
      at[length + 1] = '"';
      out.advance(length + 2);
      return;
    }
  }
#endif
  static const char hex[] = "0123456789abcdef";
  out.put('"');
  const char* run = text;
  const char* const stop = text + length;
  const char* p = text;
  while (p < stop) {
    if (stop - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (plain_word(word)) {
        p += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const str::utf8_decoded d = str::utf8_decode(p, stop);
      if (!d.valid) {
        out.put(run, static_cast<strsize>(p - run));
        out.put_literal("\xef\xbf\xbd");
        run = p + d.length;
      }
      p += d.length;
      continue;
    }
    out.put(run, static_cast<strsize>(p - run));
    run = ++p;
    switch (c) {
      case '"': out.put_literal("\\\""); break;
      case '\\': out.put_literal("\\\\"); break;
      case '\n': out.put_literal("\\n"); break;
      case '\r': out.put_literal("\\r"); break;
      case '\t': out.put_literal("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.put(escape, 6);
      }
    }
  }
  out.put(run, static_cast<strsize>(stop - run));
  out.put('"');
}

void key_forms::put(const id& key, sink& out) {
  const char* text = key.c_str();
  if (text == nullptr) {
    char buffer[id::text_form_size];
    const char* form = key.text_form(buffer);
    put_text(form, static_cast<strsize>(std::strlen(form)), out);
    out.put(':');
    return;
  }
  slot& s = m_slots[(reinterpret_cast<std::uintptr_t>(text) >> 3) % slot_count];
  if (s.text == text) {
    out.put(s.form, s.length);
    return;
  }
  const strsize start = out.length();
  put_text(text, static_cast<strsize>(std::strlen(text)), out);
  out.put(':');
  const strsize n = out.length() - start;
  if (n <= slot::room) {
    std::memcpy(s.form, out.written(start), static_cast<std::size_t>(n));
    s.length = n;
    s.text = text;
  }
}

void put_value(const var& value, sink& out, bool multi_line);

// One more array or object inside those being written. As deep as a reader takes at most: a
// value that holds a reference to itself would otherwise be written until the stack runs out.
class nested {
public:
  explicit nested(sink& out) : m_out(out) {
    if (++out.depth > max_depth) {
      --out.depth;
      throw invalid_argument_exception(get_thread_app(),
                                       "JSON: the value is nested more than 512 arrays and objects deep and cannot be "
                                       "written (does it hold a reference to itself?)");
    }
  }
  ~nested() { --m_out.depth; }
  nested(const nested&) = delete;
  nested& operator=(const nested&) = delete;

private:
  sink& m_out;
};

void put_array(const var_array& a, sink& out, bool multi_line) {
  const nested level(out);
  out.put('[');
  for (int i = 0; i < a.get_count(); ++i) {
    if (i > 0) separator(out, multi_line);
    put_value(a[i], out, multi_line);
  }
  close(out, multi_line, ']');
}

void put_set(const property_set& set, sink& out, bool multi_line) {
  const nested level(out);
  out.put('{');
  bool first = true;
  for (const property* node : set) {
    const property& p = *node;
    if (!first) separator(out, multi_line);
    first = false;
    out.keys.put(p.name(), out);
    put_value(p.get_value(), out, multi_line);
  }
  close(out, multi_line, '}');
}

template <class T>
void put_numbers(const numeric_array<T>& a, sink& out, bool multi_line) {
  out.put('[');
  for (int i = 0; i < a.get_count(); ++i) {
    if (i > 0) separator(out, multi_line);
    put_integer(a[i], out);
  }
  close(out, multi_line, ']');
}

void put_value(const var& value, sink& out, bool multi_line) {
  // Most values are no reference: the chain is followed only for one that is.
  const var& v = value.get_type() == var::type_pvar ? value.referenced() : value;
  switch (v.get_type()) {
    case var::type_propset:
      if (var_words::holds_element(v)) put_set(*var_words::of(v).ppropset, out, multi_line);
      else put_set(const_cast<var&>(v).propset(), out, multi_line);
      return;
    case var::type_vara:
      if (var_words::holds_element(v)) put_array(*var_words::of(v).pvara, out, multi_line);
      else put_array(const_cast<var&>(v).vara(), out, multi_line);
      return;
    case var::type_stra: {
      const string_array<>& a = const_cast<var&>(v).stra();
      out.put('[');
      for (int i = 0; i < a.get_count(); ++i) {
        if (i > 0) separator(out, multi_line);
        put_text(a[i].c_str(), a[i].get_length(), out);
      }
      close(out, multi_line, ']');
      return;
    }
    case var::type_inta:
      put_numbers(const_cast<var&>(v).inta(), out, multi_line);
      return;
    case var::type_int64a:
      put_numbers(const_cast<var&>(v).int64a(), out, multi_line);
      return;
    // Decimal, the unsigned values above the signed range included: the reader keeps them
    // as unsigned.
    case var::type_int32:
      put_integer(var_words::of(v).i32, out);
      return;
    case var::type_uint32:
      put_integer(var_words::of(v).u32, out);
      return;
    case var::type_int64:
      put_integer(var_words::of(v).i64, out);
      return;
    case var::type_uint64:
      put_integer(var_words::of(v).u64, out);
      return;
    case var::type_pint32:
      put_integer(v.dereference().int32(), out);
      return;
    // The pointed value, as its own kind would be written; a null pointer has no value.
    case var::type_pint64:
      if (var_words::of(v).pi64 == nullptr) out.put_literal("null");
      else put_integer(*var_words::of(v).pi64, out);
      return;
    case var::type_puint32:
      if (var_words::of(v).pu32 == nullptr) out.put_literal("null");
      else put_integer(*var_words::of(v).pu32, out);
      return;
    case var::type_puint64:
      if (var_words::of(v).pu64 == nullptr) out.put_literal("null");
      else put_integer(*var_words::of(v).pu64, out);
      return;
    case var::type_double:
      put_real(var_words::of(v).d, out);
      return;
    case var::type_float:
      put_real(v.get_float(), out);
      return;
    case var::type_bool:
      if (var_words::of(v).b) out.put_literal("true");
      else out.put_literal("false");
      return;
    case var::type_pbool:
      if (v.dereference().get_bool()) out.put_literal("true");
      else out.put_literal("false");
      return;
    case var::type_null:
      out.put_literal("null");
      return;
    case var::type_string:
      put_text(var_words::text_of(v).c_str(), var_words::text_of(v).get_length(), out);
      return;
    case var::type_present:
      throw not_implemented(get_thread_app(), "json::write");
    default: {
      if (v.get_type() > var::type_int64a) throw not_implemented(get_thread_app(), "json::write");
      const string text = v.get_string();
      put_text(text.c_str(), text.get_length(), out);
      return;
    }
  }
}

}  // namespace

string& write_text(const char* text, strsize length, string& out) {
  const auto at = reinterpret_cast<std::uintptr_t>(text);
  const auto buffer = reinterpret_cast<std::uintptr_t>(out.c_str());
  if (at >= buffer && at <= buffer + static_cast<std::uintptr_t>(out.get_length())) {
    // Text from out's own buffer would move under the writer as the buffer grows.
    const string copy(text, length);
    return write_text(copy.c_str(), copy.get_length(), out);
  }
  {
    sink s(out);
    put_text(text, length, s);
  }
  return out;
}

string& write(const var& v, string& out, bool multi_line) {
  {
    sink s(out);
    put_value(v, s, multi_line);
  }
  return out;
}

string& write(const var_array& a, string& out, bool multi_line) {
  {
    sink s(out);
    put_array(a, s, multi_line);
  }
  return out;
}

string& write(const property_set& set, string& out, bool multi_line) {
  {
    sink s(out);
    put_set(set, s, multi_line);
  }
  return out;
}

string get_json(const var& v) {
  string out;
  write(v, out, true);
  return out;
}

string get_json(const property_set& set) {
  string out;
  write(set, out, true);
  return out;
}

}  // namespace json
