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

// How a header line's name may be written: `strict` (a message's head) refuses a name that is
// empty or has blanks in it or before the colon, which would let two parsers read two different
// messages; `trimmed` (a multipart part's head) takes the name without its surrounding blanks.
enum class header_names { strict, trimmed };
// A header line: the name lower-cased and the value without surrounding blanks. A line without a
// colon is all name. False for a name the rule refuses.
bool split_header_line(std::string_view line, std::string& name_lower, std::string_view& value,
                       header_names names = header_names::strict);

// Obsolete line folding: a header line that begins with one of the blanks continues the header
// before it.
bool is_folded(std::string_view line, std::string_view blanks = " \t");
// How a folded line joins the value it continues: its surrounding blanks become one space
// (HTTP, SIP), or it is added as it stands, leading white space and all (a mail's head).
enum class unfolding { one_space, as_written };
void append_folded(string& value, std::string_view line, unfolding join);

// A status code: exactly three decimal digits; 0 for any other text.
int status_code(std::string_view text);
// Decimal digits only, at most 18: no sign, no blank inside, no overflow.
bool parse_length(std::string_view text, std::int64_t& out);
// A chunk-size line (without its line end): 1 to 15 hexadecimal digits, then nothing, blanks or
// ";" and extensions.
bool parse_chunk_size(std::string_view line, std::uint64_t& out);

// A chunked body (RFC 9112 section 7.1), fed in reads of any size: chunk-size lines, the data of
// each chunk with its line end, the trailer lines and the empty line that ends the body. Data goes
// to the receiver piece by piece; trailer fields are read and dropped.
class chunk_decoder {
public:
  enum class outcome {
    more,     // every byte fed was taken, the body goes on
    done,     // the empty line after the trailer ended the body; `used` bytes were taken
    stopped,  // the receiver asked to stop
    line_too_long,
    bad_line_end,  // a chunk-size or trailer line with a bare CR, a NUL, or LF alone where CR LF is due
    bad_size,
    too_large,  // the data would pass the body's bound
    no_data_end,
    trailer_too_large,
  };
  struct rules {
    // A chunk-size or trailer line, without its LF.
    std::size_t line_limit = 4096;
    // Lines and chunk data end in CR LF only; otherwise LF alone ends them too.
    bool crlf_only = false;
    // The data of all chunks together.
    std::uint64_t body_limit = UINT64_MAX;
    // The trailer lines together, two bytes counted for each line end.
    std::size_t trailer_limit = SIZE_MAX;
  };
  class receiver {
  public:
    // Bytes of chunk data, the last of their chunk when chunk_end; false stops the decoder.
    virtual bool piece(const char* bytes, std::size_t count, bool chunk_end) = 0;

  protected:
    ~receiver() = default;
  };

  // Ready for a new body.
  void start(const rules& given);
  // `used` counts the bytes taken when the body is done or the receiver stopped; after a refusal
  // the body is lost, and nothing more is fed before a new start.
  outcome feed(const char* bytes, std::size_t count, std::size_t& used, receiver& to);
  template <class Piece>
  outcome feed(const char* bytes, std::size_t count, std::size_t& used, Piece&& piece) {
    struct calls final : receiver {
      explicit calls(Piece& p) : p(p) {}
      bool piece(const char* b, std::size_t n, bool end) override { return p(b, n, end); }
      Piece& p;
    } to(piece);
    return feed(bytes, count, used, static_cast<receiver&>(to));
  }

  // What a refusal answers: 413 for a body past its bound, 400 for the rest; and its reason.
  static int status(outcome refusal);
  static const char* reason(outcome refusal);

private:
  enum class step { size_line, data, data_cr, data_lf, trailer };
  rules limits;
  // Where the decoder stands in the body: a size line, chunk data, the CR LF after it, the trailer.
  step chunk_state = step::size_line;
  std::uint64_t chunk_left = 0;
  std::uint64_t received = 0;
  std::size_t trailer_bytes = 0;
  std::string line;
};

// What a message's Transfer-Encoding list (all its header lines joined by ",") says of its
// framing: 0 for exactly "chunked"; 501 for codings before a final "chunked" (none of them is
// decoded here); 400 for a list whose final coding is not "chunked", that names "chunked" twice
// or that holds an empty or malformed item. RFC 9112 section 6.1: such a body cannot be framed.
int transfer_coding_status(std::string_view list);
// "HTTP/" digit "." digit, exactly (RFC 9112 section 2.3).
bool is_http_version(std::string_view text);
// A Host field's value: a host (name, address or bracketed literal) and an optional port, in the
// characters of an authority without user part (RFC 9110 section 7.2); empty is allowed.
bool is_host_value(std::string_view text);
// The absolute form of a request target (RFC 9112 section 3.2.2), "http://" or "https://" in any
// case, then the authority (up to "/" or "?"), then the path and query: false for any other
// form. The path starts with "/" ("/" alone when the target names none).
bool split_absolute_target(std::string_view target, std::string_view& authority, std::string& path_and_query);

// Appends "name: value\r\n"; false (nothing appended) when the name is empty or holds a colon,
// CR or LF, or the value holds CR or LF: such a line would split the message.
bool append_header_line(std::string& text, const char* name, const char* value);
bool append_header_line(string& text, const char* name, const char* value);

}  // namespace http::grammar
