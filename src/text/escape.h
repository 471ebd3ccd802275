// Percent (URL) encoding and decoding, markup escaping, and the entity table that escapes text
// for XML.
#pragma once

#include "containers/array.h"
#include "object_model/types.h"
#include "text/string.h"

// The bytes a percent encoder writes as they are, beside the ASCII letters and digits, and how it
// writes a space. Every other byte becomes "%" and two upper-case hexadecimal digits.
struct percent_style {
  const char* kept;    // further bytes written as they are
  bool space_as_plus;  // a space as "+" (forms) rather than "%20"
  // A "%" and two hexadecimal digits (either case) already in the text are written as they are.
  bool escapes_kept = false;
  // A text made of dots alone has its dots encoded too: it never means "here" or "up".
  bool dots_alone_encoded = false;
  // When set, these bytes alone are encoded and every other byte is written as it is (kept and
  // space_as_plus are then not read).
  const char* only_encoded = nullptr;
};
// HTML forms: "-", "." and "_" kept, a space is "+" (url_encode).
inline constexpr percent_style percent_form{"-._", true};
// Letters and digits alone, a space is "+" (sockets::net::rfc1738_encode).
inline constexpr percent_style percent_rfc1738{"", true};
// A local path in a file URI: the unreserved "-._~" and the separator "/" kept, a space is "%20".
inline constexpr percent_style percent_path{"-._~/", false};
// The path and query of a request target (RFC 3986 section 3.3 and 3.4): the unreserved bytes, the
// sub-delimiters, ":", "@", "/" and "?" kept, and the escapes already there; a space is "%20".
inline constexpr percent_style percent_request_target{
    .kept = "-._~!$&'()*+,;=:@/?", .space_as_plus = false, .escapes_kept = true};
// One part of a file name made of a URL: the unreserved "-._~" kept, a space is "%20", and a part
// of dots alone has them encoded.
inline constexpr percent_style percent_name_part{.kept = "-._~", .space_as_plus = false, .dots_alone_encoded = true};
// A name inside a double-quoted header parameter (a form part's file name): only the quote and the
// line breaks, which would end it, are encoded, as browsers send them.
inline constexpr percent_style percent_quoted_parameter{.kept = nullptr, .space_as_plus = false, .only_encoded = "\"\r\n"};

// Exactly length bytes of text (a NUL among them too), encoded as the style says.
string percent_encode(const char* text, strsize length, const percent_style& style);
inline string percent_encode(const string& text, const percent_style& style) {
  return percent_encode(text.c_str(), text.get_length(), style);
}

// Letters, digits, "-", "." and "_" stay; a space becomes "+"; every other byte (UTF-8 bytes
// one by one, "~" too) becomes "%" and two upper-case hexadecimal digits.
string url_encode(const char* text);
// The same for exactly length bytes: a NUL among them is written as "%00", so that binary
// values travel whole.
string url_encode(const char* text, strsize length);
// What a decoder makes of "%00", which the C-text encoder never writes: a NUL inside a decoded text
// would cut it short for every caller that reads it as C text.
enum class url_nul {
  keep_escape,  // "%00" stays as it is
  drop,         // "%00" adds nothing
  byte,         // "%00" is a NUL byte, for callers that keep the decoded length
  refuse,       // "%00" fails the decoding
};

// How a decoder reads "+", "%%", "%00" and a "%" not followed by two hexadecimal digits (either
// case) within the input, which is kept as it is unless broken escapes are refused.
struct percent_decoding {
  bool plus_as_space;
  bool double_percent;  // "%%" is one "%"
  url_nul nul;
  bool broken_refused = false;  // a "%" without its two digits fails the decoding
};
// Form decoding with "%00" a NUL byte (sockets::net::rfc1738_decode): "%%" is no pair there.
inline constexpr percent_decoding percent_rfc1738_decoding{true, false, url_nul::byte};
// The path of a request line, strictly: "+" stays, and "%00" or a broken escape is no path.
inline constexpr percent_decoding percent_request_path{false, false, url_nul::refuse, true};

// Decodes exactly length bytes of text (a NUL among them is copied) into out; false, and out
// empty, when the style refuses an escape of the text.
bool percent_decode(const char* text, strsize length, const percent_decoding& how, string& out);
// The same as a value: empty when the style refuses the text.
string percent_decode(const char* text, strsize length, const percent_decoding& how);
// Decodes at most length bytes of text (length < 0: up to its NUL): "+" is a space, "%%" a
// "%", "%" and two hexadecimal digits (either case) a byte. A "%" not followed by two digits
// within the input is kept as it is; "%00" as `nul` says.
string url_decode(const char* text, strsize length = -1, url_nul nul = url_nul::keep_escape);

// What a markup escape replaces beside "&", "<" and ">" (always "&amp;", "&lt;", "&gt;"), and how
// it spells the apostrophe. Writers differ on purpose: each keeps the form its readers and stored
// pages already have.
struct markup_style {
  bool quote;              // '"' as "&quot;"
  const char* apostrophe;  // the reference of "'", or null to keep it
};
// Element text of HTTP answer pages: quotes pass unchanged (http::escape_xml).
inline constexpr markup_style markup_text{false, nullptr};
// Double-quoted XML attribute values and element text of written XML files.
inline constexpr markup_style markup_attribute{true, nullptr};
// HTML text and attribute values (xml::escape_html_text).
inline constexpr markup_style markup_html{true, "&#039;"};
// The coloured-source pages, whose attributes are apostrophe-quoted.
inline constexpr markup_style markup_html_short{true, "&#39;"};
// XML's five predefined entities.
inline constexpr markup_style markup_xml{true, "&apos;"};

// The reference the style writes for the character, or null when it stays as it is.
const char* markup_reference(char c, const markup_style& style);
// Appends length bytes of text, escaped (in one pass: a reference is never escaped again).
void append_markup_escaped(string& out, const char* text, strsize length, const markup_style& style);
string markup_escape(const char* text, strsize length, const markup_style& style);
inline string markup_escape(const string& text, const markup_style& style) {
  return markup_escape(text.c_str(), text.get_length(), style);
}
// The same of a C text; a null text gives an empty string.
string markup_escape(const char* text, const markup_style& style);

namespace xml {

// Characters and the references that stand for them.
class entities {
public:
  // The five entities of XML: &amp; &lt; &gt; &quot; &apos;.
  entities();

  // Adds (or replaces) the reference of one UTF-8 character.
  void set(const char* character, const char* reference);

  // Characters of the text that have a reference.
  int count(const char* text) const;
  // Bytes of the escaped text, terminator not counted.
  strsize escaped_length(const char* text) const;
  // Writes the escaped text and a terminator into a buffer of capacity bytes (terminator
  // included), never past it: a reference or character that does not fit ends the output.
  // Returns the bytes written before the terminator.
  strsize write(const char* text, char* buffer, strsize capacity) const;
  // The escaped text; a null text gives an empty string.
  string escape(const char* text) const;

  // The process's XML table.
  static const entities& xml_entities();

private:
  // Index of the entry whose character starts at p, or -1.
  int find_at(const char* p) const;

  array<string> m_characters;
  array<string> m_references;
};

}  // namespace xml
