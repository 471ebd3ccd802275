// Small functions on NUL-terminated byte texts: searches, prefix and suffix tests, ASCII case
// changes, byte classes, the Windows command-line splitter and the formatted print forms.
#pragma once

#include <cstdarg>

#include "object_model/types.h"

namespace str {

// ---- searches (a pointer into the text, or null) --------------------------------------------
const char* find_c(const char* text, const char* needle);
const char* find_c_ci(const char* text, const char* needle);
const char* find_n(const char* text, strsize length, const char* needle, strsize needle_length);
const char* find_any(const char* text, const char* set);
const char* find_char(const char* text, char c);
const char* find_last_char(const char* text, char c);
// Overwrites the first c with a terminator and returns the position after it.
char* cut_at(char* text, char c);
const char* after_prefix(const char* text, const char* prefix);

// ---- tests ----------------------------------------------------------------------------------
bool ends_with_c(const char* text, const char* suffix);
bool ends_with_c_ci(const char* text, const char* suffix);
bool is_zero_text(const char* text);
int compare_prefix(const char* a, const char* b, strsize count);
constexpr bool is_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
constexpr bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ---- changes in place -----------------------------------------------------------------------
char* make_upper(char* text);
char* make_lower(char* text);
constexpr char char_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char char_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char* reverse(char* text);
// Prepends "0" until the length reaches width.
void zero_pad_in_place(string& text, strsize width);

// ---- other ----------------------------------------------------------------------------------
// A copy taken from the C library's malloc (free it with free); null for null.
char16_t* wide_dup(const char16_t* text);

// Splits a command line by the Windows C run-time rules. argv (argument count entries) and
// buffer (character count bytes) may be null to measure first. argument_count receives the
// arguments + 1 (the final null entry); character_count the bytes written, terminators included.
void split_command_line(const char* line, char** argv, char* buffer, int& argument_count,
                        int& character_count);
void split_command_line(const char16_t* line, char16_t** argv, char16_t* buffer,
                        int& argument_count, int& character_count);

// Formatted print (wvsprintfA / wvsprintfW). The forms without a length write at most 1024
// characters including the terminator, as the system function does; the _n forms at most
// length. All return the characters written.
int print_to(char* buffer, const char* format, ...);
int vprint_to(char* buffer, const char* format, std::va_list args);
int vprint_to_n(char* buffer, strsize length, const char* format, std::va_list args);
int print_to(char16_t* buffer, const char16_t* format, ...);
int vprint_to(char16_t* buffer, const char16_t* format, std::va_list args);
int vprint_to_n(char16_t* buffer, strsize length, const char16_t* format, std::va_list args);

}  // namespace str
