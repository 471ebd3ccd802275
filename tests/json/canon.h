// A canonical text of a var for comparing read values: kinds and exact values, texts as hex
// bytes, object keys sorted.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace json_test {

// Turns a var into one text, so that two values can be checked for equality with a plain string
// comparison. canon picks a prefix by kind and calls itself for array elements and property
// values, while hex spells strings and keys byte by byte, so quotes, commas or zero bytes in them
// cannot be mistaken for the marks around them. An array of true and "A" gives [b1,s41].
inline std::string hex(const char* p, strsize n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (strsize k = 0; k < n; ++k) {
    // Unsigned, because a negative char would give a negative index: 0xc3 splits into 12 and 3,
    // "c3".
    const unsigned char c = static_cast<unsigned char>(p[k]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// n null, u unset, b0/b1, i<decimal> for the 64-bit integers, d<%.17g>, s<hex>, [..], {key:..}.
inline std::string canon(const var& v) {
  char buffer[64];
  switch (v.get_type()) {
    case var::type_null: return "n";
    case var::type_new: return "u";
    case var::type_bool: return v.get_bool() ? "b1" : "b0";
    case var::type_int64:
    case var::type_uint64: return "i" + std::string(v.get_string().c_str());
    case var::type_double:
      // Seventeen significant digits are enough to tell any two different finite doubles apart.
      std::snprintf(buffer, sizeof buffer, "d%.17g", v.get_double());
      return buffer;
    case var::type_string: {
      const string s = v.get_string();
      return "s" + hex(s.c_str(), s.get_length());
    }
    case var::type_vara: {
      const var_array& a = const_cast<var&>(v).vara();
      std::string out = "[";
      for (int i = 0; i < a.get_count(); ++i) out += (i ? "," : "") + canon(a[i]);
      return out + "]";
    }
    case var::type_propset: {
      std::vector<std::pair<std::string, std::string>> members;
      for (const property* p : const_cast<var&>(v).propset()) {
        const string key = p->name().to_string();
        members.emplace_back(hex(key.c_str(), key.get_length()), canon(p->get_value()));
      }
      std::sort(members.begin(), members.end());
      std::string out = "{";
      for (std::size_t i = 0; i < members.size(); ++i)
        out += (i ? "," : "") + members[i].first + ":" + members[i].second;
      return out + "}";
    }
    default: return "kind" + std::to_string(v.get_type());
  }
}

}  // namespace json_test
