// The script tokenizer: tokens with source positions over one shared copy of the text.
#pragma once

#include <memory>

#include "object_model/types.h"
#include "text/string.h"

enum script_token : int32 {
  TK_EOF = 0,
  TK_ID = 256,
  TK_INT,
  TK_FLOAT,
  TK_STR,
  TK_EQ,
  TK_STRICT_EQ,
  TK_NE,
  TK_STRICT_NE,
  TK_LE,
  TK_SHL,
  TK_SHL_ASSIGN,
  TK_GE,
  TK_SHR,
  TK_USHR,
  TK_SHR_ASSIGN,
  TK_ADD_ASSIGN,
  TK_SUB_ASSIGN,
  TK_INCREMENT,
  TK_DECREMENT,
  TK_AND_ASSIGN,
  TK_AND_AND,
  TK_OR_ASSIGN,
  TK_OR_OR,
  TK_XOR_ASSIGN,
  TK_KW_IF,
  TK_KW_ELSE,
  TK_KW_DO,
  TK_KW_WHILE,
  TK_KW_FOR,
  TK_KW_BREAK,
  TK_KW_CONTINUE,
  TK_KW_FUNCTION,
  TK_KW_RETURN,
  TK_KW_VAR,
  TK_KW_TRUE,
  TK_KW_FALSE,
  TK_KW_NULL,
  TK_KW_UNDEFINED,
  TK_KW_NEW,
};
static_assert(TK_KW_NEW == 294);

bool is_alpha(char ch);
bool is_digit(char ch);
bool is_hex_digit(char ch);
bool is_space(char ch);
bool is_identifier_text(const char* text);
bool is_word_text(const string& text);
bool is_digit_text(const string& text);
bool is_digit_string(const char* text);
void replace_char(string& text, char ch, const char* replacement);

class script_scanner {
 public:
  explicit script_scanner(const string& text);
  // A scanner over [start, end) of the other scanner's source.
  script_scanner(const script_scanner* other, int32 start, int32 end);
  script_scanner(const script_scanner&) = delete;
  script_scanner& operator=(const script_scanner&) = delete;
  ~script_scanner();

  void rewind();
  void next_char();
  void next_token();
  void expect(int32 kind);
  static string token_name(int32 kind);
  // A line ends between the previous token and the current one (where a statement may end
  // without its semicolon).
  bool line_break_before_token() const;
  string text_since(int32 pos) const;
  std::unique_ptr<script_scanner> sub_scanner(int32 pos) const;
  string position_text(int32 pos = -1) const;

  char cur_char = 0;
  char peek_char = 0;
  int32 token = TK_EOF;
  int32 token_start = 0;
  int32 token_end = 0;
  int32 last_token_end = 0;
  string text;
  const char* source = nullptr;  // NUL-terminated
  int32 range_start = 0;
  int32 range_end = 0;
  bool owns_source = false;
  int32 read_pos = 0;

 private:
  std::unique_ptr<char[]> m_own_source;
  int32 m_source_length = 0;
  void scan_number();
  void scan_quoted();
  void scan_operator();
};
