// The line grammar that HTTP and SIP messages share: first lines of three blank-separated fields,
// header lines of a name, a colon and a value, validated lengths and chunk-size lines, and the
// header lines a writer emits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/string.h"

namespace http::grammar {

// Blanks (space, tab) off both ends, and a stray CR off the end.
std::string_view trim(std::string_view s);
// One of the comma-separated items equals the token, letters folded.
bool has_token(std::string_view list, std::string_view token);

// Request or status line: the first three blank-separated fields (empty when missing), and the
// text after the second field and its blanks (the reason phrase of a status line).
struct first_line {
  std::string_view fields[3];
  std::string_view rest;
};
first_line split_first_line(std::string_view line);

// A header line: the name lower-cased and the value without surrounding blanks. A line without a
// colon is all name. False for a name that is empty or has blanks in it or before the colon, which
// would let two parsers read two different messages.
bool split_header_line(std::string_view line, std::string& name_lower, std::string_view& value);

// Decimal digits only, at most 18: no sign, no blank inside, no overflow.
bool parse_length(std::string_view text, std::int64_t& out);
// A chunk-size line (without its line end): 1 to 15 hexadecimal digits, then nothing, blanks or
// ";" and extensions.
bool parse_chunk_size(std::string_view line, std::uint64_t& out);
int hex_value(char c);

// What a message's Transfer-Encoding list (all its header lines joined by ",") says of its
// framing: 0 for exactly "chunked"; 501 for codings before a final "chunked" (none of them is
// decoded here); 400 for a list whose final coding is not "chunked", that names "chunked" twice
// or that holds an empty or malformed item. RFC 9112 section 6.1: such a body cannot be framed.
int transfer_coding_status(std::string_view list);
// "HTTP/" digit "." digit, exactly (RFC 9112 section 2.3).
bool is_http_version(std::string_view text);

// Appends "name: value\r\n"; false (nothing appended) when the name is empty or holds a colon,
// CR or LF, or the value holds CR or LF: such a line would split the message.
bool append_header_line(string& text, const char* name, const char* value);

}  // namespace http::grammar
