// The script tokenizer: tokens with source positions over one shared copy of the text.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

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
bool is_space(char ch);
bool is_identifier_text(const char* text);
bool is_word_text(const string& text);
bool is_digit_text(const string& text);
bool is_digit_string(const char* text);
void replace_char(string& text, char ch, const char* replacement);

// One script text, shared by the scanners that read it. The tokens of the whole text are read once,
// when a scanner first asks for them, so that a text read again and again (a function body, a loop)
// is not scanned again character by character.
class script_source {
 public:
  // The text up to its first NUL.
  explicit script_source(const string& text);
  script_source(const script_source&) = delete;
  script_source& operator=(const script_source&) = delete;

  const string& text() const { return m_text; }
  const char* chars() const { return m_text.c_str(); }
  int32 length() const { return m_length; }

  struct token_entry {
    int32 kind;
    int32 start;
    int32 end;
    string text;
  };
  // As a scanner over the whole text reads them, the end of the text last; none for a text
  // longer than max_listed_length, whose list would take too much memory (scanners read its
  // characters).
  const std::vector<token_entry>& tokens() const;
  static constexpr int32 max_listed_length = 256 << 10;

  // Where a statement that starts at a token ends when it is only read, not run: the index of the
  // token after it and the levels of nesting reading it took; false when not known yet.
  bool skipped_statement(int32 first, int32& end, int32& depth) const;
  void note_skipped_statement(int32 first, int32 end, int32 depth) const;

  // What the first reading of a function written at a token told (a function inside a function,
  // made again on every call of the outer one); none when not read yet.
  std::shared_ptr<const struct script_function_shape> function_at(int32 token) const;
  void note_function(int32 token, std::shared_ptr<const struct script_function_shape> shape) const;

 private:
  string m_text;
  int32 m_length = 0;
  mutable std::vector<token_entry> m_tokens;
  mutable bool m_tokens_read = false;
  struct skip {
    int32 end = -1;
    int32 depth = 0;
  };
  mutable std::vector<skip> m_skips;
  mutable std::unordered_map<int32, std::shared_ptr<const struct script_function_shape>> m_functions;
};

// A place in a scanner's text, kept with the text so that it can be written out later, when the
// scanner that read it is gone; counting the lines is left until the text is asked for.
struct script_position {
  std::shared_ptr<const script_source> source;
  int32 range_end = 0;
  int32 pos = 0;
  string text() const;
};

class script_scanner {
 public:
  explicit script_scanner(const string& text);
  // A scanner over the whole of a shared text that reads its tokens from the text's token list:
  // the same tokens, positions and texts, without scanning the characters again.
  explicit script_scanner(std::shared_ptr<const script_source> text);
  // A scanner over [start, end) of the other scanner's source; it reads from the token list too
  // when the other one does and the range starts and ends where tokens do.
  script_scanner(const script_scanner* other, int32 start, int32 end);
  // A scanner over [start, end) of a shared text, from its token list where the range is aligned.
  script_scanner(std::shared_ptr<const script_source> text, int32 start, int32 end);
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
  // The same place, to be written out later with script_position::text.
  script_position position(int32 pos = -1) const;

  // Reading from a token list: the shared text, the index of the current token in its list (-1
  // past the range, or when reading characters), and the index past the range's last token.
  const script_source* shared_text() const { return m_tokens != nullptr ? m_shared_source.get() : nullptr; }
  const std::shared_ptr<const script_source>& source_text() const { return m_shared_source; }
  int32 token_index() const { return m_tokens != nullptr && m_next_token <= m_end_token && token != TK_EOF ? m_next_token - 1 : -1; }
  int32 end_token_index() const { return m_end_token; }
  // Goes on at a later token of the range, as if the ones before it had been read.
  void skip_to_token(int32 index);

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
  friend class script_source;
  script_scanner(std::shared_ptr<const script_source> text, bool read_tokens);
  std::shared_ptr<const script_source> m_shared_source;
  // The token list being read, or none when reading characters; in that mode only the token
  // fields move (cur_char, peek_char and read_pos stay as the rewind left them).
  const script_source::token_entry* m_tokens = nullptr;
  int32 m_first_token = 0;
  int32 m_end_token = 0;
  int32 m_next_token = 0;
  void use_tokens_if_aligned();
  int32 m_source_length = 0;
  void scan_number();
  void scan_quoted();
  void scan_operator();
};
