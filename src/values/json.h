// JSON text for var, var_array and property_set: the lenient readers (on a cursor into UTF-8
// text) and the writers (appending to a string).
//
// The readers take the cursor by reference and an end pointer that points at the LAST
// character of the text (not one past it); the end-less forms compute it as
// cursor + strlen(cursor) - 1. No byte after end is read, and a NUL stops reading as well.
// On success the cursor stands after what was read; trailing white space stays.
//
// Dialect read: JSON, plus literals in any letter case, a leading decimal point ".5", any
// escaped character standing for itself ("\q" gives q), single-quoted texts and keys, keys
// opened by a backslash, and a trailing comma in arrays (which leaves an unset last element).
// Refused as in JSON: an exponent mark without digits ("1e", "2e+"), and a raw byte below 0x20
// inside a text or key (it must come escaped); with the refusal avoided the exponent reads as 0
// and the text keeps the byte. A key given twice in one object is read into the same member:
// the later value wins and the set keeps one member of that name.
//
// Refusals are json_parsing_exceptions (a kind of parsing_exception) whose reason says what was
// wrong, where and inside what, then the reader's fixed text in parentheses:
//   JSON: unexpected end of text at line 1, column 12, inside an array opened at line 1,
//   column 7 (not expected character : )
//   JSON: expected ':' after a key, found '1' at line 1, column 6, inside an object opened at
//   line 1, column 1 (Name does not match expected)
// Lines and columns count from 1 at the cursor the read began with; lines end at LF, CR LF or
// CR, and columns count characters (a UTF-8 sequence is one column, a tab too). The end of the
// text stands one column after its last character. An avoid_parsing_exception guard turns
// refusals into fallbacks, except an unclosed array or object and a nesting deeper than
// max_depth, which always throw.
//
// Written form: valid JSON, no indentation; ", " between members (", \r\n" and a "\r\n" before
// the closing bracket in the multi-line form). Texts and keys are escaped, booleans are true
// and false, the null kind is null, doubles are written in their shortest exact form. The
// output is valid UTF-8: each ill-formed sequence of a text or key is written as U+FFFD.
// Integers beyond 64 bits read as doubles (above the signed range and within the unsigned
// one, as unsigned).
#pragma once

#include "object_model/types.h"

class var;
class var_array;
class property_set;

namespace json {

// Objects and arrays nested deeper than this are refused, so the readers' recursion (and the
// stack it takes) is bounded whatever the input.
inline constexpr int max_depth = 512;

// ---- reading ----

// One value into v. A number, text, literal, array or object replaces what v held; at ']' or
// the end of the text nothing is read and v keeps its value.
void parse(var& v, const char*& cursor, const char* end);
void parse(var& v, const char*& cursor);
void parse_number(var& v, const char*& cursor, const char* end);
void parse_number(var& v, const char*& cursor);
// true, false or null in any letter case.
void parse_identifier(var& v, const char*& cursor, const char* end);
void parse_identifier(var& v, const char*& cursor);
// A JSON array, its elements appended to a.
void parse(var_array& a, const char*& cursor, const char* end);
void parse(var_array& a, const char*& cursor);
// A JSON object, its members added to the set (a key given again reads into the same
// property). An empty text leaves the set unchanged.
void parse(property_set& set, const char*& cursor, const char* end);
void parse(property_set& set, const char*& cursor);

// Skipping: the value's form is checked and the cursor passed over it; nothing is stored.
void skip_value(const char*& cursor, const char* end);
void skip_value(const char*& cursor);
void skip_number(const char*& cursor, const char* end);
void skip_number(const char*& cursor);
void skip_array(const char*& cursor, const char* end);
void skip_array(const char*& cursor);
void skip_object(const char*& cursor, const char* end);
void skip_object(const char*& cursor);
void skip_identifier(const char*& cursor, const char* end);
void skip_identifier(const char*& cursor);

// ---- writing ----

// Appends the JSON form and returns out. A var of the present kind (3) or of a raw kind
// (above 32) throws not_implemented; arrays and objects nested deeper than max_depth (a value
// holding a reference to itself) throw invalid_argument_exception. After a throw, out holds
// what was written before it.
string& write(const var& v, string& out, bool multi_line = false);
string& write(const var_array& a, string& out, bool multi_line = false);
string& write(const property_set& set, string& out, bool multi_line = false);
// The multi-line form as a new string.
string get_json(const var& v);
string get_json(const property_set& set);

// Appends text as a JSON string: quotes, with '"', '\\' and the control characters escaped
// and ill-formed UTF-8 as U+FFFD.
string& write_text(const char* text, strsize length, string& out);

}  // namespace json
