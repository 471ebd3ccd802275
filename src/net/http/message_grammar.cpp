// The line grammar shared by the HTTP and SIP parsers and writers.
#include "net/http/message_grammar.h"

#include <charconv>
#include <cstring>

#include "text/str.h"

namespace http::grammar {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view trim(std::string_view s) { return str::trim_right(str::trim_left(s, str::space_tab), " \t\r"); }

bool has_token(std::string_view list, std::string_view token) {
  std::size_t p = 0;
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
    if (t == 2) out.rest = trim(text.substr(p));
    const std::size_t start = p;
    while (p < text.size() && !blank(text[p])) ++p;
    out.fields[t] = text.substr(start, p - start);
  }
  return out;
}

bool split_header_line(std::string_view text, std::string& name_lower, std::string_view& value) {
  const std::size_t colon = text.find(':');
  const std::string_view raw_name = colon == std::string_view::npos ? text : text.substr(0, colon);
  const std::string_view name = trim(raw_name);
  value = colon == std::string_view::npos ? std::string_view() : trim(text.substr(colon + 1));
  if (colon != std::string_view::npos &&
      (name.empty() || name.size() != raw_name.size() || name.find_first_of(" \t") != std::string_view::npos))
    return false;
  name_lower.assign(name);
  str::make_lower(name_lower);
  return true;
}

bool parse_length(std::string_view text, std::int64_t& out) {
  if (text.empty() || text.size() > 18) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_chunk_size(std::string_view line, std::uint64_t& out) {
  std::size_t digits = 0;
  std::uint64_t size = 0;
  while (digits < line.size() && hex_value(line[digits]) >= 0) {
    size = size * 16 + static_cast<std::uint64_t>(hex_value(line[digits]));
    ++digits;
  }
  const std::string_view after = trim(line.substr(digits));
  if (digits == 0 || digits > 15 || (!after.empty() && after.front() != ';')) return false;
  out = size;
  return true;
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
    if (semicolon != std::string_view::npos) item = trim(item.substr(0, semicolon));
    if (item.empty() || item.find_first_of(" \t\r\n\"") != std::string_view::npos) return 400;
    ++items;
    last_chunked = str::iequals(item, "chunked");
    if (last_chunked) ++chunked_count;
    if (comma == std::string_view::npos) break;
    p = comma + 1;
  }
  if (!last_chunked || chunked_count != 1) return 400;
  return items == 1 ? 0 : 501;
}

bool is_http_version(std::string_view text) {
  return text.size() == 8 && text.substr(0, 5) == "HTTP/" && text[5] >= '0' && text[5] <= '9' && text[6] == '.' &&
         text[7] >= '0' && text[7] <= '9';
}

bool append_header_line(string& text, const char* name, const char* value) {
  if (std::strpbrk(name, "\r\n:") != nullptr || *name == 0 || std::strpbrk(value, "\r\n") != nullptr) return false;
  text += name;
  text += ": ";
  text += value;
  text += "\r\n";
  return true;
}

}  // namespace http::grammar
