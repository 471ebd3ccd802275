// The line grammar shared by the HTTP and SIP parsers and writers.
#include "net/http/message_grammar.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "text/parse/number_parse.h"
#include "text/str.h"

namespace http::grammar {

namespace {

// Cuts message lines into their parts and checks them, decodes chunked bodies and writes header
// lines. Most functions keep no state and hand back views into the caller's text, so that text
// must outlive the result. trim is the shared step beneath header lines, comma lists and
// chunk-size lines. Only chunk_decoder remembers anything between calls: start sets its rules,
// then feed is called with each read for as long as it answers more.
bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Every header line goes through here twice (name and value): a byte loop, not a set search per byte.
std::string_view trim(std::string_view s) {
  // The second loop stops at begin, so a text of blanks alone gives an empty view. A CR goes only
  // from the end; one at the front stays.
  std::size_t begin = 0, end = s.size();
  while (begin < end && blank(s[begin])) ++begin;
  while (end > begin && (blank(s[end - 1]) || s[end - 1] == '\r')) --end;
  return s.substr(begin, end - begin);
}

bool has_token(std::string_view list, std::string_view token) {
  std::size_t p = 0;
  // The bound is <= so that the empty item after a final comma is still looked at: for "a," the
  // second pass has p = 2, the size, where substr is valid and empty.
  while (p <= list.size()) {
    const std::size_t comma = list.find(',', p);
    const std::string_view item = trim(list.substr(p, comma == std::string_view::npos ? comma : comma - p));
    if (str::iequals(item, token)) return true;
    if (comma == std::string_view::npos) break;
    p = comma + 1;
  }
  return false;
}

first_line split_first_line(std::string_view text) {
  first_line out;
  std::size_t p = 0;
  for (int t = 0; t < 3; ++t) {
    while (p < text.size() && blank(text[p])) ++p;
    // The rest is taken before the third field is cut, so it keeps its inner blanks: "HTTP/1.1 404
    // Not Found" gives the fields "HTTP/1.1", "404" and "Not", and the rest "Not Found".
    if (t == 2) out.rest = trim(text.substr(p));
    const std::size_t start = p;
    while (p < text.size() && !blank(text[p])) ++p;
    out.fields[t] = text.substr(start, p - start);
  }
  return out;
}

bool split_header_line(std::string_view text, std::string& name_lower, std::string_view& value, header_names names) {
  const std::size_t colon = text.find(':');
  const std::string_view raw_name = colon == std::string_view::npos ? text : text.substr(0, colon);
  const std::string_view name = trim(raw_name);
  value = colon == std::string_view::npos ? std::string_view() : trim(text.substr(colon + 1));
  // A size that differs from the raw name's means blanks around the name, as in "Host : x". A line
  // without a colon skips the check. On refusal value is already set, while name_lower keeps its
  // old text.
  if (names == header_names::strict && colon != std::string_view::npos &&
      (name.empty() || name.size() != raw_name.size() || std::any_of(name.begin(), name.end(), blank)))
    return false;
  name_lower.assign(name);
  str::make_lower(name_lower);
  return true;
}

int status_code(std::string_view text) {
  if (text.size() != 3) return 0;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The emptiness test has to come first: front() on an empty view is undefined, and the empty line
// that ends a head continues nothing.
bool is_folded(std::string_view line, std::string_view blanks) {
  return !line.empty() && blanks.find(line.front()) != std::string_view::npos;
}

void append_folded(string& value, std::string_view line, unfolding join) {
  if (join == unfolding::one_space) {
    value += " ";
    value += string(trim(line));
  } else {
    value += string(line);
  }
}

bool parse_length(std::string_view text, std::int64_t& out) {
  // Eighteen nines are below the 64-bit maximum of about 9.22e18, so the conversion below cannot
  // overflow and its result needs no check. out is left alone on refusal.
  if (text.empty() || text.size() > 18) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return true;
}

bool parse_chunk_size(std::string_view line, std::uint64_t& out) {
  std::size_t digits = 0;
  std::uint64_t size = 0;
  while (digits < line.size() && str::is_hex_digit(line[digits])) {
    // "1a;x" gives 1, then 1 * 16 + 10 = 26. A longer run of digits may wrap this unsigned value,
    // but the digit count then refuses the line; 15 digits fill 60 bits at most. Leading zeros
    // count as digits too.
    size = size * 16 + static_cast<std::uint64_t>(str::hex_digit_value(line[digits]));
    ++digits;
  }
  const std::string_view after = trim(line.substr(digits));
  if (digits == 0 || digits > 15 || (!after.empty() && after.front() != ';')) return false;
  out = size;
  return true;
}

void chunk_decoder::start(const rules& given) {
  limits = given;
  chunk_state = step::size_line;
  chunk_left = 0;
  received = 0;
  trailer_bytes = 0;
  line.clear();
}

// Each pass handles one line, one piece of data or one byte of a chunk's line end, and the state
// carries over to the next call, so a read may break off anywhere. On a refusal used stays 0.
chunk_decoder::outcome chunk_decoder::feed(const char* bytes, std::size_t n, std::size_t& used, receiver& to) {
  std::size_t p = 0;
  used = 0;
  while (p < n) {
    switch (chunk_state) {
      case step::size_line:
      case step::trailer: {
        const char* lf = static_cast<const char*>(std::memchr(bytes + p, '\n', n - p));
        const std::size_t end = lf != nullptr ? static_cast<std::size_t>(lf - bytes) : n;
        // A line may arrive over several reads, so its parts collect here. The limit is tested
        // before the LF is known to be there, which keeps a line that never ends from growing past
        // the limit by more than one read.
        line.append(bytes + p, end - p);
        p = lf != nullptr ? end + 1 : n;
        if (line.size() > limits.line_limit) return outcome::line_too_long;
        if (lf == nullptr) break;
        std::string_view text = line;
        const bool crlf = !text.empty() && text.back() == '\r';
        if (crlf) text.remove_suffix(1);
        // A CR that ends no line here would end one for a reader that takes CR alone.
        if ((limits.crlf_only && !crlf) || text.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
          return outcome::bad_line_end;
        if (chunk_state == step::trailer) {
          // The closing empty line counts as well, with its two bytes.
          trailer_bytes += text.size() + 2;
          if (trailer_bytes > limits.trailer_limit) return outcome::trailer_too_large;
          const bool last = text.empty();
          line.clear();
          if (last) {
            used = p;
            return outcome::done;
          }
          break;
        }
        std::uint64_t size = 0;
        if (!parse_chunk_size(text, size)) return outcome::bad_size;
        line.clear();
        // Subtracting avoids the overflow that received + size could have, and cannot wrap, since
        // received never passes the limit. With a limit of 100 and 90 received, a size of 11 is
        // refused before any of its data is delivered.
        if (size > limits.body_limit - received) return outcome::too_large;
        chunk_left = size;
        chunk_state = size == 0 ? step::trailer : step::data;
        break;
      }
      case step::data: {
        // With 10 bytes left in the chunk and 4 in the read, 4 are taken and chunk_end is false.
        // chunk_left is above 0 in this state, so each pass moves forward.
        const std::size_t take = chunk_left < n - p ? static_cast<std::size_t>(chunk_left) : n - p;
        chunk_left -= take;
        received += take;
        // The state moves on before the receiver is called, so after a stop it already stands
        // behind the delivered piece, in step with used.
        if (chunk_left == 0) chunk_state = step::data_cr;
        const bool go_on = to.piece(bytes + p, take, chunk_left == 0);
        p += take;
        if (!go_on) {
          used = p;
          return outcome::stopped;
        }
        break;
      }
      // CR and LF are separate steps because a read may end between them.
      case step::data_cr:
        if (bytes[p] == '\r') {
          chunk_state = step::data_lf;
        } else if (bytes[p] == '\n' && !limits.crlf_only) {
          chunk_state = step::size_line;
        } else {
          return outcome::no_data_end;
        }
        ++p;
        break;
      case step::data_lf:
        if (bytes[p] != '\n') return outcome::no_data_end;
        ++p;
        chunk_state = step::size_line;
        break;
    }
  }
  used = p;
  return outcome::more;
}

int chunk_decoder::status(outcome refusal) { return refusal == outcome::too_large ? 413 : 400; }

const char* chunk_decoder::reason(outcome refusal) {
  switch (refusal) {
    case outcome::line_too_long: return "chunk line too long";
    case outcome::bad_line_end: return "bare CR or LF in a chunk line";
    case outcome::bad_size: return "bad chunk size";
    case outcome::too_large: return "body too large";
    case outcome::no_data_end: return "chunk without line end";
    case outcome::trailer_too_large: return "trailer too large";
    default: return "";
  }
}

int transfer_coding_status(std::string_view list) {
  std::size_t chunked_count = 0;
  std::size_t items = 0;
  bool last_chunked = false;
  std::size_t p = 0;
  for (;;) {
    const std::size_t comma = list.find(',', p);
    std::string_view item = trim(list.substr(p, comma == std::string_view::npos ? comma : comma - p));
    // Parameters of a coding ("gzip;q=1") do not change which coding it is.
    const std::size_t semicolon = item.find(';');
    // Cutting at the semicolon comes before the check for quotes. A comma inside a quoted
    // parameter still splits the list: gzip;a="x,y" leaves y" as an item, which the quote test
    // refuses with 400.
    if (semicolon != std::string_view::npos) item = trim(item.substr(0, semicolon));
    if (item.empty() || item.find_first_of(" \t\r\n\"") != std::string_view::npos) return 400;
    ++items;
    last_chunked = str::iequals(item, "chunked");
    if (last_chunked) ++chunked_count;
    if (comma == std::string_view::npos) break;
    p = comma + 1;
  }
  // This test comes first, so 400 wins over 501: "chunked, gzip" gives 400, while "gzip, chunked"
  // has two items and gives 501.
  if (!last_chunked || chunked_count != 1) return 400;
  return items == 1 ? 0 : 501;
}

bool is_http_version(std::string_view text) {
  // The size test guards the indexing that follows. The comparison is case-sensitive, so
  // "http/1.1" is refused.
  return text.size() == 8 && text.substr(0, 5) == "HTTP/" && text[5] >= '0' && text[5] <= '9' && text[6] == '.' &&
         text[7] >= '0' && text[7] <= '9';
}

bool is_host_value(std::string_view text) {
  // unreserved, pct-encoded and sub-delims (RFC 3986 section 3.2.2), the port's colon and the
  // brackets of an IP literal: no user part, no path, no blank.
  return std::all_of(text.begin(), text.end(), [](char c) {
    // strchr also finds the terminating NUL of its list, so without the separate test a NUL byte
    // would pass as a host character.
    return str::is_ascii_letter(c) || str::is_ascii_digit(c) || (c != '\0' && std::strchr("-._~%!$&'()*+,;=:[]", c) != nullptr);
  });
}

bool split_absolute_target(std::string_view target, std::string_view& authority, std::string& path_and_query) {
  const std::size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos ||
      !(str::iequals(target.substr(0, scheme_end), "http") || str::iequals(target.substr(0, scheme_end), "https")))
    return false;
  const std::string_view rest = target.substr(scheme_end + 3);
  const std::size_t end = rest.find_first_of("/?");
  authority = rest.substr(0, end);
  const std::string_view after = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  path_and_query.assign(after.empty() || after.front() != '/' ? "/" : "");
  path_and_query.append(after);
  return true;
}

bool append_header_line(std::string& text, const char* name, const char* value) {
  // All checks run before text is touched, so a refused line leaves it as it was. An empty value
  // is accepted.
  if (std::strpbrk(name, "\r\n:") != nullptr || *name == 0 || std::strpbrk(value, "\r\n") != nullptr) return false;
  // One growth for the whole line, then its four pieces copied in.
  const std::size_t name_length = std::strlen(name), value_length = std::strlen(value);
  const std::size_t at = text.size();
  // The 4 is for colon, space, CR and LF: "Host" and "a" take 4 + 1 + 4 = 9 bytes. Resizing may
  // move the buffer, so the write pointer is taken afterwards, and name and value must not point
  // into text.
  text.resize(at + name_length + value_length + 4);
  char* out = text.data() + at;
  std::memcpy(out, name, name_length);
  out += name_length;
  *out++ = ':';
  *out++ = ' ';
  std::memcpy(out, value, value_length);
  out += value_length;
  *out++ = '\r';
  *out = '\n';
  return true;
}

bool append_header_line(string& text, const char* name, const char* value) {
  // The line is built apart and appended whole, which keeps text unchanged when the other overload
  // refuses it.
  std::string line;
  if (!append_header_line(line, name, value)) return false;
  text.append(line.data(), static_cast<strsize>(line.size()));
  return true;
}

}  // namespace http::grammar
