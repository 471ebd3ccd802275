// JSON refusals in words: the place is found again by one pass over the text read so far, made
// only when a read is refused, so reading pays nothing for it.
#include "values/json_refusal.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "object_model/exception/exception.h"
#include "object_model/object.h"

namespace json::refusal {

namespace {

// Lines and columns both start at 1, so a default place is that of the first character read.
struct place {
  long line = 1;
  long column = 1;
};

string number(long n) {
  // A sign and the 19 digits of a 64-bit number fit in 24 characters, so the result needs no error
  // check. to_chars writes no terminator, which is why the length is taken from r.ptr.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  return string(digits, static_cast<strsize>(r.ptr - digits));
}

string where(const place& p) { return string("line ") + number(p.line) + ", column " + number(p.column); }

// UTF-8 bytes of the form 10xxxxxx continue a character; the scan leaves them out of the column,
// so C3 A9 moves it by one.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The place of `at` and the innermost array, object or text open there.
struct scan_result {
  place at;
  char open_kind = 0;  // '[', '{', '"' (a text, in either quote), or 0
  place opened;
};

// Reads the bytes before `at` and stops at limit if that comes first. The byte at `at` is not
// looked at, so a bracket or quote standing there does not count as open.
scan_result scan(const char* start, const char* limit, const char* at) {
  scan_result r;
  struct open_one {
    char kind;
    place where;
  };
  // Brackets outside texts only, innermost last. A closing bracket takes off the last one without
  // comparing kinds.
  std::vector<open_one> open;
  char quote = 0;  // inside a text: its quote
  bool escaped = false;
  place text_opened;
  place p;
  for (const char* c = start; c < at && c < limit; ++c) {
    const char ch = *c;
    if (quote != 0) {
      if (escaped) {
        escaped = false;
      } else if (ch == '\\') {
        escaped = true;
      } else if (ch == quote) {
        quote = 0;
      }
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
      // p moves on only at the bottom of the loop, so here it is still the place of the quote
      // itself.
      text_opened = p;
    } else if (ch == '[' || ch == '{') {
      open.push_back({ch, p});
    } else if ((ch == ']' || ch == '}') && !open.empty()) {
      open.pop_back();
    }
    if (ch == '\n' || (ch == '\r' && (c + 1 >= limit || c[1] != '\n'))) {
      ++p.line;
      p.column = 1;
    } else if (!continuation(ch)) {
      ++p.column;
    }
  }
  r.at = p;
  // An open text is inside whatever brackets are open, since none are pushed while it lasts, so it
  // is named first.
  if (quote != 0) {
    r.open_kind = '"';
    r.opened = text_opened;
  } else if (!open.empty()) {
    r.open_kind = open.back().kind;
    r.opened = open.back().where;
  }
  return r;
}

// The character at `at` as a reader sees it.
string found_text(const char* at, const char* limit, found_form form) {
  // The limit is tested first because the byte at limit may not be read.
  if (at >= limit || *at == '\0') return "the end of the text";
  const auto byte = static_cast<unsigned char>(*at);
  if (form == found_form::word) {
    const char* stop = at;
    // ASCII letters only, at most 32 of them: "nul1" is named as 'nul'. If no letter stands here,
    // the single character is named below.
    while (stop < limit && stop - at < 32 &&
           ((*stop >= 'a' && *stop <= 'z') || (*stop >= 'A' && *stop <= 'Z')))
      ++stop;
    if (stop > at) return string("'") + string(at, static_cast<strsize>(stop - at)) + "'";
  }
  if (byte == '\'') return "\"'\"";
  if (byte >= 0x20 && byte < 0x7F) return string("'") + string(at, 1) + "'";
  char hex[8];
  if (byte < 0x80) {
    // DEL comes here too, being outside the printable range above: 0x7F gives U+007F.
    std::snprintf(hex, sizeof hex, "%04X", byte);
    return string("the control character U+") + hex;
  }
  // A whole UTF-8 sequence is shown as the character; a broken one as its first byte.
  const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
  // The length test comes before the loop so that at[k] stays below limit. E2 82 followed by a
  // quote fails at the third byte and is named as the byte 0xE2; a lone continuation byte has
  // length 0 and goes the same way.
  bool whole = length > 0 && limit - at >= length;
  for (int k = 1; whole && k < length; ++k) whole = continuation(at[k]);
  if (whole) return string("'") + string(at, length) + "'";
  std::snprintf(hex, sizeof hex, "%02X", byte);
  return string("the byte 0x") + hex;
}

const char* kind_name(char kind) {
  switch (kind) {
    case '[': return "an array";
    case '{': return "an object";
    default: return "a text";
  }
}

}  // namespace

string text(const char* start, const char* limit, const char* at, const char* what, found_form found,
            const char* fixed) {
  const scan_result r = scan(start, limit, at);
  string out("JSON: ");
  out += what;
  if (found != found_form::none) {
    out += ", found ";
    out += found_text(at, limit, found);
  }
  out += " at ";
  out += where(r.at);
  if (r.open_kind != 0) {
    out += ", inside ";
    out += kind_name(r.open_kind);
    out += " opened at ";
    out += where(r.opened);
  }
  if (fixed != nullptr && *fixed != '\0') {
    out += " (";
    out += fixed;
    out += ")";
  }
  return out;
}

void raise(const char* start, const char* limit, const char* at, const char* what, found_form found,
           const char* fixed) {
  throw json_parsing_exception(get_thread_app(), text(start, limit, at, what, found, fixed));
}

void report(const char* start, const char* limit, const char* at, const char* what, found_form found,
            const char* fixed) {
  // Tested before the message is built, so an avoided refusal costs no scan.
  if (is_parsing_exception_avoided()) return;
  raise(start, limit, at, what, found, fixed);
}

void raise_text_refusal(const char* start, const char* limit, const char* open, const string& fixed) {
  struct known {
    const char* fixed;
    const char* what;
    bool at_end;
  };
  // Entries are matched by the whole fixed text. If the text reader's wording changes, its entry
  // here must change too, or the refusal falls to the general words at the end.
  static const known texts[] = {
      {"Quote character is required here, premature end", "unexpected end of text", true},
      {"hexadecimal digit expected, premature end", "unexpected end of text in a \\u escape", true},
      {"hexadecimal digit expect expected here", "a \\u escape needs four hexadecimal digits, in the text", false},
      {"16 bit unicode expect here", "a \\u escape needs four hexadecimal digits, in the text", false},
      {"expect back slash here (for low surrogate)", "a high surrogate \\u escape must be followed by a low one, in the text", false},
      {"expect 'u' character here (for low surrogate)", "a high surrogate \\u escape must be followed by a low one, in the text", false},
      {"expect low surrogate", "a high surrogate \\u escape must be followed by a low one, in the text", false},
  };
  // The end the text ran into: the limit, or a NUL before it.
  const char* end = open;
  while (end < limit && *end != '\0') ++end;
  // raise does not return, so the first match ends the search. With `end` the scan has passed the
  // opening quote and reports the text as what is open; with `open` it stops before it and reports
  // the enclosing array or object, which is why those messages say "in the text" themselves.
  for (const known& k : texts) {
    if (std::strcmp(fixed.c_str(), k.fixed) == 0) raise(start, limit, k.at_end ? end : open, k.what, found_form::none, k.fixed);
  }
  raise(start, limit, open, "a text cannot be read, in the text", found_form::none, fixed.c_str());
}

}  // namespace json::refusal
