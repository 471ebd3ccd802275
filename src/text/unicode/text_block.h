// Heap text blocks (a 28-byte header before the text), plain C-text copies and the number
// texts that sit beside the code-page conversions.
#pragma once

#include "object_model/types.h"
#include "text/parse/number_parse.h"  // the byte forms of the digit tests below

namespace str {

// ---- heap text blocks ----
// A framework block: three 32-bit header words (28, 2, capacity) padded to 28 bytes, then the text.
inline constexpr strsize heap_block_header = 28;

// A block holding a copy of the text (an empty text for null). Free it with heap_free.
char* heap_dup(const char* text);
// A block of capacity n + 1 holding at most the first n bytes of the text and a terminator.
char* heap_left(const char* text, strsize n);
// The capacity word of a heap text's block (text bytes + 1); heap_capacity_or_zero gives 0 for null.
strsize heap_capacity(const char* text);
strsize heap_capacity_or_zero(const char* text);
void heap_free(const void* text);
// The same blocks holding other data: capacity_bytes after the header, the block zero-filled.
void* heap_block(strsize capacity_bytes, strsize block_bytes);

// ---- plain copies ----
int wide_copy(char16_t* target, const char16_t* source);
// At most count characters, stopping at the terminator, without writing one.
void copy_bounded(char* target, const char* source, strsize count);
void copy_bounded(char16_t* target, const char16_t* source, strsize count);
// strcpy that does nothing when either pointer is null.
void copy_checked(char* target, const char* source);
strsize length_or_zero(const char* text);

// ---- number text ----
// The value of the UTF-8 character as a hexadecimal digit (either case): 0-15; -1 for a code
// point above "9" that is no digit; a code point below "0" gives itself minus 0x30.
int64 hex_digit_value(const char* character);
// Folds every byte as a hexadecimal digit, without validation; overflow wraps.
uint64 hex_to_u64(const string& text);
uint64 hex_to_u64(const char* text, strsize length);
// Digits 0-9 then a-z, "-" for negative values; the buffer needs 66 characters.
char* to_radix(int64 value, int radix, char* buffer);
char16_t* to_radix(int64 value, int radix, char16_t* buffer);
char* to_radix_unsigned(uint64 value, int radix, char* buffer);
char16_t* to_radix_unsigned(uint64 value, int radix, char16_t* buffer);
char* u64_to_decimal(uint64 value, char* buffer);
string i64_to_decimal(int64 value);
// The decimal text of a 64-bit integer as the framework's conversions write it ("-" for
// negative values, like i64_to_decimal).
string i64_to_decimal_nosign(int64 value);
int64 to_int64_wide(const char16_t* text);

}  // namespace str

// A new C-library text holding a followed by b (null parts count as empty). a is freed with
// the C library when not null, b too when free_b is set.
char* strcat_dup(char* a, char* b, bool free_b);
inline char* strcat_dup(char* a, const char* b) { return strcat_dup(a, const_cast<char*>(b), false); }
inline char* strcat_dup_free(char* a, char* b) { return strcat_dup(a, b, true); }
