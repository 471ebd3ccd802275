// The script tokenizer.
#include "script/script_scanner.h"

#include <cstdio>
#include <cstring>

#include "script/script_var.h"

bool is_alpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_hex_digit(char ch) { return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }
bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

bool is_identifier_text(const char* text) {
  if (text == nullptr || !is_alpha(*text)) return false;
  for (; *text != 0; ++text) {
    if (!is_alpha(*text) && !is_digit(*text)) return false;
  }
  return true;
}

bool is_word_text(const string& text) {
  if (text.is_empty()) return true;
  return is_identifier_text(text.c_str());
}

bool is_digit_text(const string& text) {
  for (const char ch : text) {
    if (!is_digit(ch)) return false;
  }
  return true;
}

bool is_digit_string(const char* text) {
  if (text == nullptr || *text == 0) return false;
  for (; *text != 0; ++text) {
    if (!is_digit(*text)) return false;
  }
  return true;
}

void replace_char(string& text, char ch, const char* replacement) {
  const strsize replacement_length = static_cast<strsize>(std::strlen(replacement));
  string out;
  for (const char c : text) {
    if (c == ch) {
      out.append(replacement, replacement_length);
    } else {
      out.append_char(c);
    }
  }
  text = out;
}

script_scanner::script_scanner(const string& text_in) {
  const std::size_t length = std::strlen(text_in.c_str());
  m_own_source = std::make_unique<char[]>(length + 1);
  std::memcpy(m_own_source.get(), text_in.c_str(), length);
  m_own_source[length] = 0;
  source = m_own_source.get();
  owns_source = true;
  m_source_length = static_cast<int32>(length);
  range_start = 0;
  range_end = m_source_length;
  rewind();
}

script_scanner::script_scanner(const script_scanner* other, int32 start, int32 end) {
  source = other->source;
  m_source_length = other->m_source_length;
  owns_source = false;
  range_start = start < 0 ? 0 : start;
  range_end = end > m_source_length ? m_source_length : end;
  if (range_end < range_start) range_end = range_start;
  rewind();
}

script_scanner::~script_scanner() = default;

void script_scanner::rewind() {
  read_pos = range_start;
  token = TK_EOF;
  token_start = token_end = last_token_end = 0;
  text = string();
  next_char();
  next_char();
  next_token();
}

void script_scanner::next_char() {
  cur_char = peek_char;
  peek_char = read_pos < range_end ? source[read_pos] : 0;
  ++read_pos;
}

void script_scanner::next_token() {
  for (;;) {
    token = TK_EOF;
    text = string();
    while (cur_char != 0 && is_space(cur_char)) next_char();
    if (cur_char == '/' && peek_char == '/') {
      while (cur_char != 0 && cur_char != '\n') next_char();
      if (cur_char != 0) next_char();
      continue;
    }
    if (cur_char == '/' && peek_char == '*') {
      while (cur_char != 0 && !(cur_char == '*' && peek_char == '/')) next_char();
      // Never past the end, so positions stay inside the text.
      if (cur_char != 0) next_char();
      if (cur_char != 0) next_char();
      continue;
    }
    break;
  }
  token_start = read_pos - 2;
  if (is_alpha(cur_char) || cur_char == '$') {
    while (is_alpha(cur_char) || is_digit(cur_char) || cur_char == '$') {
      text.append_char(cur_char);
      next_char();
    }
    static constexpr struct {
      const char* word;
      int32 kind;
    } keywords[] = {{"if", TK_KW_IF},         {"else", TK_KW_ELSE},       {"do", TK_KW_DO},
                    {"while", TK_KW_WHILE},   {"for", TK_KW_FOR},         {"break", TK_KW_BREAK},
                    {"continue", TK_KW_CONTINUE}, {"function", TK_KW_FUNCTION}, {"return", TK_KW_RETURN},
                    {"var", TK_KW_VAR},       {"true", TK_KW_TRUE},       {"false", TK_KW_FALSE},
                    {"NULL", TK_KW_NULL},     {"null", TK_KW_NULL}, {"undefined", TK_KW_UNDEFINED}, {"new", TK_KW_NEW}};
    token = TK_ID;
    for (const auto& keyword : keywords) {
      if (text == keyword.word) {
        token = keyword.kind;
        break;
      }
    }
  } else if (is_digit(cur_char)) {
    scan_number();
  } else if (cur_char == '"' || cur_char == '\'') {
    scan_quoted();
  } else {
    scan_operator();
  }
  last_token_end = token_end;
  token_end = read_pos - 3;
}

void script_scanner::scan_number() {
  bool hexadecimal = false;
  if (cur_char == '0') {
    text.append_char(cur_char);
    next_char();
  }
  if (text.has_char() && (cur_char == 'x' || cur_char == 'X')) {
    hexadecimal = true;
    text.append_char(cur_char);
    next_char();
  }
  token = TK_INT;
  while (hexadecimal ? is_hex_digit(cur_char) : is_digit(cur_char)) {
    text.append_char(cur_char);
    next_char();
  }
  if (hexadecimal) return;
  if (cur_char == '.') {
    token = TK_FLOAT;
    text.append_char('.');
    next_char();
    while (is_digit(cur_char)) {
      text.append_char(cur_char);
      next_char();
    }
  }
  if (cur_char == 'e' || cur_char == 'E') {
    token = TK_FLOAT;
    text.append_char(cur_char);
    next_char();
    if (cur_char == '-' || cur_char == '+') {
      text.append_char(cur_char);
      next_char();
    }
    while (is_digit(cur_char)) {
      text.append_char(cur_char);
      next_char();
    }
  }
}

namespace {

int hex_value(char ch) { return is_digit(ch) ? ch - '0' : (ch | 0x20) - 'a' + 10; }

void append_utf8(string& text, uint32 code) {
  if (code < 0x80) {
    text.append_char(static_cast<char>(code));
  } else if (code < 0x800) {
    text.append_char(static_cast<char>(0xC0 | (code >> 6)));
    text.append_char(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    text.append_char(static_cast<char>(0xE0 | (code >> 12)));
    text.append_char(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text.append_char(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    text.append_char(static_cast<char>(0xF0 | (code >> 18)));
    text.append_char(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    text.append_char(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text.append_char(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

// Both quotes take the same escapes, as the language has them; an escape never reads past the end.
void script_scanner::scan_quoted() {
  const char quote = cur_char;
  next_char();
  while (cur_char != 0 && cur_char != quote) {
    if (cur_char != '\\') {
      text.append_char(cur_char);
      next_char();
      continue;
    }
    next_char();
    if (cur_char == 0) break;
    const char escape = cur_char;
    next_char();
    switch (escape) {
      case 'n': text.append_char('\n'); break;
      case 'r': text.append_char('\r'); break;
      case 't': text.append_char('\t'); break;
      case 'b': text.append_char('\b'); break;
      case 'f': text.append_char('\f'); break;
      case 'v': text.append_char('\v'); break;
      case '\r':
        if (cur_char == '\n') next_char();
        break;
      case '\n': break;  // a line continued
      case 'x':
      case 'u': {
        uint32 code = 0;
        int digits = 0;
        const bool braces = escape == 'u' && cur_char == '{';
        if (braces) next_char();
        const int most = braces ? 6 : (escape == 'x' ? 2 : 4);
        while (digits < most && is_hex_digit(cur_char)) {
          code = code * 16 + static_cast<uint32>(hex_value(cur_char));
          ++digits;
          next_char();
        }
        if (braces && cur_char == '}') next_char();
        if (digits == 0) {
          text.append_char(escape);
        } else if (escape == 'x') {
          text.append_char(static_cast<char>(code));
        } else {
          append_utf8(text, code > 0x10FFFF ? 0xFFFD : code);
        }
        break;
      }
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        uint32 code = static_cast<uint32>(escape - '0');
        for (int more = 0; more < 2 && cur_char >= '0' && cur_char <= '7' && code * 8 + (cur_char - '0') <= 255; ++more) {
          code = code * 8 + static_cast<uint32>(cur_char - '0');
          next_char();
        }
        text.append_char(static_cast<char>(code));
        break;
      }
      default: text.append_char(escape); break;
    }
  }
  if (cur_char != 0) next_char();
  token = TK_STR;
}

void script_scanner::scan_operator() {
  token = static_cast<signed char>(cur_char);
  if (cur_char != 0) next_char();
  const auto take = [this](int32 kind) {
    token = kind;
    next_char();
  };
  switch (token) {
    case '=':
      if (cur_char == '=') {
        take(TK_EQ);
        if (cur_char == '=') take(TK_STRICT_EQ);
      }
      break;
    case '!':
      if (cur_char == '=') {
        take(TK_NE);
        if (cur_char == '=') take(TK_STRICT_NE);
      }
      break;
    case '<':
      if (cur_char == '=') {
        take(TK_LE);
      } else if (cur_char == '<') {
        take(TK_SHL);
        if (cur_char == '=') take(TK_SHL_ASSIGN);
      }
      break;
    case '>':
      if (cur_char == '=') {
        take(TK_GE);
      } else if (cur_char == '>') {
        take(TK_SHR);
        if (cur_char == '=') {
          take(TK_SHR_ASSIGN);
        } else if (cur_char == '>') {
          take(TK_USHR);
        }
      }
      break;
    case '+':
      if (cur_char == '=') take(TK_ADD_ASSIGN);
      else if (cur_char == '+') take(TK_INCREMENT);
      break;
    case '-':
      if (cur_char == '=') take(TK_SUB_ASSIGN);
      else if (cur_char == '-') take(TK_DECREMENT);
      break;
    case '&':
      if (cur_char == '=') take(TK_AND_ASSIGN);
      else if (cur_char == '&') take(TK_AND_AND);
      break;
    case '|':
      if (cur_char == '=') take(TK_OR_ASSIGN);
      else if (cur_char == '|') take(TK_OR_OR);
      break;
    case '^':
      if (cur_char == '=') take(TK_XOR_ASSIGN);
      break;
    default: break;
  }
}

void script_scanner::expect(int32 kind) {
  if (token == kind) {
    next_token();
    return;
  }
  throw script_exception("Got " + token_name(token) + " expected " + token_name(kind) + " at " +
                         position_text(token_start));
}

bool script_scanner::line_break_before_token() const {
  const int32 from = last_token_end + 1 > range_start ? last_token_end + 1 : range_start;
  for (int32 i = from; i < token_start && i < range_end; ++i) {
    if (source[i] == '\n') return true;
  }
  return false;
}

string script_scanner::token_name(int32 kind) {
  static constexpr const char* names[] = {
      "ID", "INT", "FLOAT", "STRING", "==", "===", "!=", "!==", "<=", "<<", "<<=", ">=", ">>", ">>>",
      ">>=", "+=", "-=", "++", "--", "&=", "&&", "|=", "||", "^=", "if", "else", "do", "while", "for",
      "break", "continue", "function", "return", "var", "true", "false", "NULL", "undefined", "new"};
  static_assert(sizeof names / sizeof names[0] == TK_KW_NEW - TK_ID + 1);
  if (kind == TK_EOF) return "EOF";
  if (kind >= 33 && kind <= 127) {
    const char quoted[4] = {'\'', static_cast<char>(kind), '\'', 0};
    return quoted;
  }
  if (kind >= TK_ID && kind <= TK_KW_NEW) return names[kind - TK_ID];
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "?[%d]", kind);
  return buffer;
}

string script_scanner::text_since(int32 pos) const {
  if (pos < 0) pos = 0;
  if (pos > m_source_length) pos = m_source_length;
  if (last_token_end + 1 >= range_end) return string(source + pos, m_source_length - pos);
  const int32 end = last_token_end + 1;
  return end > pos ? string(source + pos, end - pos) : string();
}

std::unique_ptr<script_scanner> script_scanner::sub_scanner(int32 pos) const {
  const int32 end = last_token_end + 1 < range_end ? last_token_end + 1 : range_end;
  return std::make_unique<script_scanner>(this, pos, end);
}

string script_scanner::position_text(int32 pos) const {
  if (pos < 0) pos = last_token_end;
  int32 line = 1;
  int32 column = 1;
  for (int32 i = 0; i < pos; ++i) {
    const char ch = i < range_end ? source[i] : 0;
    if (ch == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "(line: %d, col: %d)", line, column);
  return buffer;
}
