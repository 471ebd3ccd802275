// The script tokenizer.
#include "script/script_scanner.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "script/script_var.h"
#include "text/parse/number_parse.h"

// Cuts script text into tokens, either character by character or from a token list that
// script_source builds once and keeps for the scanners sharing it. A constructor fixes the range,
// lets use_tokens_if_aligned choose the mode where the list may be used, and then rewinds, which
// leaves the first token current; next_token goes on from there. Positions are offsets into the
// whole text and token_end is the token's last character, so both modes must give the same
// numbers. The caches are filled from const methods without a lock, so one text belongs to one
// thread at a time.
bool is_alpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// A dollar sign is refused here although next_token takes it in names: $x scans as TK_ID but is
// not identifier text. Empty text fails at the first test, since its terminating NUL is no letter.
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

// Empty text passes, as there is no character to fail; is_digit_string refuses it.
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

// The result is built aside and assigned at the end, so a replacement that itself contains ch is
// not replaced again.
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

script_source::script_source(const string& text) : m_text(text) {
  m_length = static_cast<int32>(std::strlen(m_text.c_str()));
}

const std::vector<script_source::token_entry>& script_source::tokens() const {
  if (!m_tokens_read) {
    // Set before the length test, so a text that is too long keeps its empty list and is not tried
    // again.
    m_tokens_read = true;
    if (m_length > max_listed_length) return m_tokens;
    // Not owned: the reader goes before this text does.
    script_scanner reader(std::shared_ptr<const script_source>(std::shared_ptr<const script_source>(), this), false);
    // A name or literal met again shares the first one's text.
    std::unordered_map<std::string_view, string> texts;
    // The reader's constructor has already read the first token, so a round stores the current
    // token before moving on. The end of the text is stored as well, before the loop stops;
    // use_tokens_if_aligned relies on that last entry.
    for (;;) {
      string text;
      if (reader.text.get_length() != 0) {
        const std::string_view key(reader.text.view());
        auto found = texts.find(key);
        if (found == texts.end()) {
          string kept = reader.text;
          // The key must view the characters of the string kept in the map, not those of
          // reader.text, which the next token replaces.
          found = texts.emplace(std::string_view(kept.c_str(), key.size()), kept).first;
        }
        text = found->second;
      }
      m_tokens.push_back(token_entry{reader.token, reader.token_start, reader.token_end, text});
      if (reader.token == TK_EOF) break;
      reader.next_token();
    }
    m_tokens.shrink_to_fit();
  }
  return m_tokens;
}

// The table is empty until the first note, and an end of -1 marks a token with nothing noted; both
// give false and leave end and depth untouched.
bool script_source::skipped_statement(int32 first, int32& end, int32& depth) const {
  if (first < 0 || static_cast<std::size_t>(first) >= m_skips.size() || m_skips[static_cast<std::size_t>(first)].end < 0) return false;
  end = m_skips[static_cast<std::size_t>(first)].end;
  depth = m_skips[static_cast<std::size_t>(first)].depth;
  return true;
}

std::shared_ptr<const script_function_shape> script_source::function_at(int32 token) const {
  const auto found = m_functions.find(token);
  return found != m_functions.end() ? found->second : nullptr;
}

// The first shape noted for a token stays, because emplace does not overwrite. A negative index,
// which token_index gives when characters are being read, is ignored.
void script_source::note_function(int32 token, std::shared_ptr<const script_function_shape> shape) const {
  if (token >= 0) m_functions.emplace(token, std::move(shape));
}

// Without a token list the size test fails for every index and nothing is noted. The table is
// sized for the whole list at once, so later notes do not move it.
void script_source::note_skipped_statement(int32 first, int32 end, int32 depth) const {
  if (first < 0 || static_cast<std::size_t>(first) >= m_tokens.size()) return;
  if (m_skips.size() < m_tokens.size()) m_skips.resize(m_tokens.size());
  m_skips[static_cast<std::size_t>(first)] = skip{end, depth};
}

script_scanner::script_scanner(const string& text_in) : script_scanner(std::make_shared<const script_source>(text_in), false) {}

script_scanner::script_scanner(std::shared_ptr<const script_source> text_in) : script_scanner(std::move(text_in), true) {}

script_scanner::script_scanner(std::shared_ptr<const script_source> text_in, bool read_tokens)
    : m_shared_source(std::move(text_in)) {
  source = m_shared_source->chars();
  owns_source = true;
  m_source_length = m_shared_source->length();
  range_start = 0;
  range_end = m_source_length;
  // The mode has to be settled before the rewind, which reads the first token in that mode.
  if (read_tokens) use_tokens_if_aligned();
  rewind();
}

script_scanner::script_scanner(const script_scanner* other, int32 start, int32 end) {
  m_shared_source = other->m_shared_source;
  source = other->source;
  m_source_length = other->m_source_length;
  owns_source = false;
  range_start = start < 0 ? 0 : start;
  range_end = end > m_source_length ? m_source_length : end;
  // A start past the end gives an empty range at start rather than a negative one; next_char then
  // reads nothing from the source.
  if (range_end < range_start) range_end = range_start;
  // A scanner that reads characters passes that mode on, so the list is not consulted for its
  // sub-ranges.
  if (other->m_tokens != nullptr) use_tokens_if_aligned();
  rewind();
}

script_scanner::script_scanner(std::shared_ptr<const script_source> text_in, int32 start, int32 end)
    : m_shared_source(std::move(text_in)) {
  source = m_shared_source->chars();
  m_source_length = m_shared_source->length();
  owns_source = false;
  range_start = start < 0 ? 0 : start;
  range_end = end > m_source_length ? m_source_length : end;
  if (range_end < range_start) range_end = range_start;
  use_tokens_if_aligned();
  rewind();
}

// The token list gives the tokens a character scan of the range would give when the range starts at
// the text's start or at a token's start, and ends at the text's end or right after a token: the
// characters past the range's end only ever decide that the last token goes no further.
void script_scanner::use_tokens_if_aligned() {
  m_tokens = nullptr;
  if (!m_shared_source) return;
  const std::vector<script_source::token_entry>& list = m_shared_source->tokens();
  if (list.empty()) return;
  // Binary search for the first token that starts at or after pos; the list's size if there is
  // none.
  const auto starting_from = [&list](int32 pos) {
    int32 low = 0, high = static_cast<int32>(list.size());
    while (low < high) {
      const int32 middle = low + (high - low) / 2;
      if (list[static_cast<std::size_t>(middle)].start < pos) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  };
  // In "a = b;" the range [2, 5) gives first 1 and end 3, so = and b come from the list. For [2,
  // 4) end is 2, and the token before it ends at 2 instead of 3, so that range is read by
  // characters.
  const int32 first = starting_from(range_start);
  const int32 end = starting_from(range_end);
  const int32 count = static_cast<int32>(list.size());
  const bool start_aligned = range_start == 0 || (first < count && list[static_cast<std::size_t>(first)].start == range_start);
  const bool end_aligned = range_end == m_source_length ||
                           (end > 0 && list[static_cast<std::size_t>(end - 1)].kind != TK_EOF &&
                            list[static_cast<std::size_t>(end - 1)].end == range_end - 1);
  if (!start_aligned || !end_aligned) return;
  m_tokens = list.data();
  m_first_token = first;
  // The list's last entry, the end of the text, starts at or past every range's end, so it is never
  // read from the list: next_token makes the range's own end.
  m_end_token = end;
}

script_scanner::~script_scanner() = default;

// Two next_char calls are needed to fill both characters: the first loads peek_char, the second
// moves it to cur_char. From then on cur_char lies at read_pos - 2, which the token positions are
// computed from.
void script_scanner::rewind() {
  read_pos = range_start;
  token = TK_EOF;
  token_start = token_end = last_token_end = 0;
  text = string();
  m_next_token = m_first_token;
  next_char();
  next_char();
  next_token();
}

void script_scanner::skip_to_token(int32 index) {
  // The index must lie after the range's first token, so that a token before it exists to take the
  // end from. The range's end index itself is allowed and makes the end of the range the current
  // token.
  if (m_tokens == nullptr || index <= m_first_token || index > m_end_token) return;
  m_next_token = index;
  // The end of the token before, which next_token makes the previous token's end.
  token_end = m_tokens[index - 1].end;
  next_token();
}

// Past the range's end the characters are NUL, but read_pos goes on counting, so the distance
// between read_pos and cur_char stays the same there.
void script_scanner::next_char() {
  cur_char = peek_char;
  peek_char = read_pos < range_end ? source[read_pos] : 0;
  ++read_pos;
}

void script_scanner::next_token() {
  if (m_tokens != nullptr) {
    last_token_end = token_end;
    if (m_next_token < m_end_token) {
      const script_source::token_entry& entry = m_tokens[m_next_token++];
      token = entry.kind;
      token_start = entry.start;
      token_end = entry.end;
      // Most tokens are operators, without a text: no count is touched for them.
      if (entry.text.get_length() != 0 || text.get_length() != 0) text = entry.text;
    } else {
      // What reading the characters gives at the range's end.
      token = TK_EOF;
      // An end position one below the start matches character reading: with cur_char at range_end,
      // read_pos is range_end + 2, so read_pos - 2 and read_pos - 3 give these two values.
      token_start = range_end;
      token_end = range_end - 1;
      if (text.get_length() != 0) text = string();
    }
    return;
  }
  // Goes round again after a comment, since more space or another comment may follow it.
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
  // Taken after space and comments are passed, so the token starts at its own first character.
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
    // Keywords are compared once the whole word is read, so "iffy" stays one TK_ID and is not
    // split after "if".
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
  // token_end still holds the previous token's end here, so it must be saved before the next line
  // overwrites it. cur_char is already one past the token, hence read_pos - 3: after "ab" at the
  // start of a text read_pos is 4 and the end is 1.
  last_token_end = token_end;
  token_end = read_pos - 3;
}

// Leaves the literal's spelling in text and tells only its kind; the value is not computed here.
// Signs and a leading point are not part of a number: -5 gives '-' and 5, and .5 gives '.' and 5.
void script_scanner::scan_number() {
  bool hexadecimal = false;
  if (cur_char == '0') {
    text.append_char(cur_char);
    next_char();
  }
  // The prefix counts only right after a leading zero, the one case in which text is not empty yet
  // at this point.
  if (text.has_char() && (cur_char == 'x' || cur_char == 'X')) {
    hexadecimal = true;
    text.append_char(cur_char);
    next_char();
  }
  token = TK_INT;
  while (hexadecimal ? str::is_hex_digit(cur_char) : is_digit(cur_char)) {
    text.append_char(cur_char);
    next_char();
  }
  // A hexadecimal literal has no fraction or exponent, so a point after it is left for the next
  // token; in 0x1e the e was already taken as a digit.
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

// Writes one code point as one to four bytes: 0x20AC falls in the three-byte case and gives E2 82
// AC. The caller keeps code at or below 0x10FFFF, which four bytes can hold.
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
    // A backslash as the last character of the range adds nothing and ends the literal.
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
        // A carriage return and line feed pair is one line end, so both go in a continued line.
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
        while (digits < most && str::is_hex_digit(cur_char)) {
          code = code * 16 + static_cast<uint32>(str::hex_digit_value(cur_char));
          ++digits;
          next_char();
        }
        if (braces && cur_char == '}') next_char();
        // With no digit after it the escape letter stands for itself, so \xg gives xg.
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
        // Takes up to two more octal digits while the value still fits a byte. \101 gives 65, the
        // letter A; in \400 the third digit would make 256, so the escape gives 32 and the last 0
        // stays an ordinary character.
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
  // Steps over the closing quote. At the end of the range there is none, and the text read so far
  // is still handed on as TK_STR.
  if (cur_char != 0) next_char();
  token = TK_STR;
}

void script_scanner::scan_operator() {
  // A character without a longer form is its own kind, and the NUL at the range's end becomes
  // TK_EOF. The signed cast makes bytes from 0x80 up negative on every platform, so they cannot
  // meet TK_EOF or the named kinds from 256 on.
  token = static_cast<signed char>(cur_char);
  if (cur_char != 0) next_char();
  // Lengthens the operator by the current character. Calls are chained so that the longest form
  // wins: > becomes >>, then >>> or >>=.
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

// A match moves on to the next token. On a mismatch the scanner stays where it is and the
// exception names both kinds: for "a b" with b current and a semicolon wanted, it says Got ID
// expected ';' at (line: 1, col: 3).
void script_scanner::expect(int32 kind) {
  if (token == kind) {
    next_token();
    return;
  }
  throw script_exception("Got " + token_name(token) + " expected " + token_name(kind) + " at " +
                         position_text(token_start));
}

bool script_scanner::line_break_before_token() const {
  // After a rewind last_token_end is 0 even when the range starts later, so the search must not
  // begin before range_start. Comments lie in the searched gap too, so a line end inside one
  // counts.
  const int32 from = last_token_end + 1 > range_start ? last_token_end + 1 : range_start;
  for (int32 i = from; i < token_start && i < range_end; ++i) {
    if (source[i] == '\n') return true;
  }
  return false;
}

string script_scanner::token_name(int32 kind) {
  // Indexed by kind - TK_ID, so the order must follow script_token. The assertion checks just the
  // number of names; two swapped entries would still compile.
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
  // Reached by kinds that have no name, such as bytes from 0x80 up: 0xC3 is shown as ?[-61].
  std::snprintf(buffer, sizeof buffer, "?[%d]", kind);
  return buffer;
}

string script_scanner::text_since(int32 pos) const {
  if (pos < 0) pos = 0;
  if (pos > m_source_length) pos = m_source_length;
  if (last_token_end + 1 >= range_end) return string(source + pos, m_source_length - pos);
  // Ends with the previous token, not the current one: in "a + b;" with the semicolon current,
  // text_since(0) gives "a + b".
  const int32 end = last_token_end + 1;
  return end > pos ? string(source + pos, end - pos) : string();
}

// To be called once the piece has been read, as the range ends with the previous token. That end
// is right after a token, so the new scanner can use the token list if pos is a token's start. It
// shares the text and keeps no pointer to this scanner, so it may outlive it.
std::unique_ptr<script_scanner> script_scanner::sub_scanner(int32 pos) const {
  const int32 end = last_token_end + 1 < range_end ? last_token_end + 1 : range_end;
  return std::make_unique<script_scanner>(this, pos, end);
}

namespace {

// Counts over the characters before pos; one at or past range_end counts as a NUL.
string position_text_of(const char* source, int32 range_end, int32 pos) {
  int32 line = 1;
  int32 column = 1;
  // Walks from the start of the whole text, not of the range, so a sub-scanner reports places in
  // the full script. The cost grows with pos.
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

}  // namespace

string script_scanner::position_text(int32 pos) const {
  if (pos < 0) pos = last_token_end;
  return position_text_of(source, range_end, pos);
}

script_position script_scanner::position(int32 pos) const {
  // The default of -1 is resolved now, while last_token_end still means this place. The range's
  // end is kept as well, so that the text written later equals what position_text gives here.
  return script_position{m_shared_source, range_end, pos < 0 ? last_token_end : pos};
}

// A default-made position has no source and gives an empty string.
string script_position::text() const { return source ? position_text_of(source->chars(), range_end, pos) : string(); }
