// The JSON writers: var, var_array and property_set as valid JSON that the readers take back
// to the same values.
#include <charconv>
#include <cmath>
#include <cstring>

#include "containers/numeric_array.h"
#include "containers/string_array.h"
#include "object_model/exception/exception.h"
#include "object_model/object.h"
#include "text/id.h"
#include "text/string.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace json {

namespace {

const char* separator(bool multi_line) { return multi_line ? ", \r\n" : ", "; }

void close(string& out, bool multi_line, char bracket) {
  if (multi_line) out.append("\r\n");
  out.append_char(bracket);
}

template <class T>
void write_integer(T value, string& out) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<strsize>(r.ptr - buffer));
}

// The shortest text that reads back to the same double, kept recognisable as a real number
// (a point or an exponent) and without the '+' the reader stops at. Infinities go out as an
// exponent too large for a double, which reads back as infinity; NaN has no JSON form and is
// written as null.
template <class F>
void write_real(F value, string& out) {
  if (std::isnan(value)) {
    out.append("null");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-1e999" : "1e999");
    return;
  }
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  bool real = false;
  for (const char* p = buffer; p < r.ptr; ++p) {
    if (*p == '+') continue;
    if (*p == '.' || *p == 'e') real = true;
    out.append_char(*p);
  }
  if (!real) out.append(".0");
}

}  // namespace

string& write_text(const char* text, strsize length, string& out) {
  static const char hex[] = "0123456789abcdef";
  out.append_char('"');
  const char* run = text;
  const char* stop = text + length;
  for (const char* p = text; p < stop; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, static_cast<strsize>(p - run));
    run = p + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(escape, 6);
      }
    }
  }
  out.append(run, static_cast<strsize>(stop - run));
  out.append_char('"');
  return out;
}

string& write(const var& value, string& out, bool multi_line) {
  const var& v = value.referenced();
  switch (v.get_type()) {
    case var::type_propset:
      return write(const_cast<var&>(v).propset(), out, multi_line);
    case var::type_vara:
      return write(const_cast<var&>(v).vara(), out, multi_line);
    case var::type_stra: {
      const string_array<>& a = const_cast<var&>(v).stra();
      out.append_char('[');
      for (int i = 0; i < a.get_count(); ++i) {
        if (i > 0) out.append(separator(multi_line));
        write_text(a[i].c_str(), a[i].get_length(), out);
      }
      close(out, multi_line, ']');
      return out;
    }
    case var::type_inta: {
      const numeric_array<int>& a = const_cast<var&>(v).inta();
      out.append_char('[');
      for (int i = 0; i < a.get_count(); ++i) {
        if (i > 0) out.append(separator(multi_line));
        write_integer(a[i], out);
      }
      close(out, multi_line, ']');
      return out;
    }
    case var::type_int64a: {
      const numeric_array<::int64>& a = const_cast<var&>(v).int64a();
      out.append_char('[');
      for (int i = 0; i < a.get_count(); ++i) {
        if (i > 0) out.append(separator(multi_line));
        write_integer(a[i], out);
      }
      close(out, multi_line, ']');
      return out;
    }
    case var::type_int32:
    case var::type_uint32:
    case var::type_int64:
    case var::type_uint64:
      // Decimal, the unsigned values above the signed range included: the reader keeps them
      // as unsigned.
      out.append(v.get_string());
      return out;
    case var::type_pint32:
      write_integer(v.dereference().int32(), out);
      return out;
    // The pointed value, as its own kind would be written; a null pointer has no value.
    case var::type_pint64:
      if (v.m_value.pi64 == nullptr) out.append("null");
      else write_integer(*v.m_value.pi64, out);
      return out;
    case var::type_puint32:
      if (v.m_value.pu32 == nullptr) out.append("null");
      else write_integer(*v.m_value.pu32, out);
      return out;
    case var::type_puint64:
      if (v.m_value.pu64 == nullptr) out.append("null");
      else write_integer(*v.m_value.pu64, out);
      return out;
    case var::type_double:
      write_real(v.get_double(), out);
      return out;
    case var::type_float:
      write_real(v.get_float(), out);
      return out;
    case var::type_bool:
    case var::type_pbool:
      out.append(v.dereference().get_bool() ? "true" : "false");
      return out;
    case var::type_null:
      out.append("null");
      return out;
    case var::type_present:
      throw not_implemented(get_thread_app(), "json::write");
    default: {
      if (v.get_type() > var::type_int64a) throw not_implemented(get_thread_app(), "json::write");
      const string text = v.get_string();
      return write_text(text.c_str(), text.get_length(), out);
    }
  }
}

string& write(const var_array& a, string& out, bool multi_line) {
  out.append_char('[');
  for (int i = 0; i < a.get_count(); ++i) {
    if (i > 0) out.append(separator(multi_line));
    write(a[i], out, multi_line);
  }
  close(out, multi_line, ']');
  return out;
}

string& write(const property_set& set, string& out, bool multi_line) {
  out.append_char('{');
  bool first = true;
  for (const property* node : set) {
    const property& p = *node;
    if (!first) out.append(separator(multi_line));
    first = false;
    const string key = p.name().to_string();
    write_text(key.c_str(), key.get_length(), out);
    out.append_char(':');
    write(p.get_value(), out, multi_line);
  }
  close(out, multi_line, '}');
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
