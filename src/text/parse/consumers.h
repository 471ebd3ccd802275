// Smaller scanning operations on the cursor conventions of the lexer: prefix eaters, XML
// comments, first word or quoted value of a text, one UTF-8 character within an end, braced
// text and the escaped character of a character class.
#pragma once

#include "object_model/types.h"

namespace str {

string consume_xml_comment(const char*& cursor);
bool begins_xml_comment(const char* text);
// Advance over each matching byte; false at the first mismatch (the cursor stays after the
// matched bytes). Never report.
bool eat_prefix(const char*& cursor, const char* prefix);
bool eat_prefix_ci(const char*& cursor, const char* prefix);

// The first white-space separated word; the text keeps what follows it.
string consume_word(string& text);
string consume_word(const char*& cursor);
string consume_word(const char*& cursor, const char* end);
// A double-quoted value or a word.
string consume_quoted_or_word(string& text);
string consume_quoted_or_word(const char*& cursor);
string consume_quoted_or_word(const char*& cursor, const char* end);

// The character at the cursor into out when it ends at or before end.
bool consume_utf8_char(const char*& cursor, const char* end, string& out);
string utf8_char_within(const char* position, const char* end);
// "{...}" at position: out receives the text between the braces.
bool extract_braced(const char* position, string& out);
// The character code at pos (a backslash escape, \xHH or \x{H...}); out_position receives the
// position of the last byte read. 0xFFFF for a malformed \x escape.
int parse_escaped_char(strsize& out_position, const char* text, strsize pos);

}  // namespace str
