// Editing of string: trimming, case and order, extraction by characters and sets, tokenizing,
// insertion, removal, replacement, repetition, quotes and tabs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "text/parse/c_string.h"
#include "text/parse/number_parse.h"
#include "text/str.h"
#include "text/string.h"
#include "text/string_failure.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"

namespace {

// Bytes of the character at p: 1 for a character cut by the terminator, 0 at the terminator.
int step(const char* p) {
  // The terminator gives 0, so a loop that adds this result to its pointer must test for the
  // terminator itself, as leading_run and tokenize do.
  if (*p == 0) return 0;
  const int n = str::utf8_sequence_length(p);
  // A length below 1 is raised to 1, so a loop over a cut character still moves forward instead of
  // hanging.
  return n < 1 ? 1 : n;
}

// std::strchr also finds the terminator of set, so without the test of c the end of a text would
// count as a member. A null set has no members. One byte is compared, not a whole character.
bool in_set(const char* set, char c) { return c != 0 && set != nullptr && std::strchr(set, c) != nullptr; }

// The addresses are compared as integers because ordering pointers into different blocks is
// unspecified. The range runs over the whole capacity, terminator position included, so text just
// past the current length also counts as inside.
bool inside(const char* text, const string& s) {
  const auto t = reinterpret_cast<std::uintptr_t>(text);
  const auto c = reinterpret_cast<std::uintptr_t>(s.c_str());
  return t >= c && t - c <= static_cast<std::uintptr_t>(s.get_capacity());
}

// memmove for the few bytes of a short edit, without a library call where they are few.
inline void move_bytes(char* to, const char* from, std::size_t n) {
  if (n <= 16) {
    string_blocks::small_copy(to, from, n);
  } else {
    std::memmove(to, from, n);
  }
}

// Narrows a strlen result to strsize. The size is checked before the cast, so an oversized text is
// refused rather than wrapped to a small or negative length.
strsize length_of(const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(string::max_capacity)) string_failure::memory();
  return static_cast<strsize>(n);
}

}  // namespace

// ---- trimming ----

namespace {
// Removes the first n bytes in place.
void drop_front(string& s, strsize n) {
  // n must not exceed the length; the callers pass the size of a run counted in this same string.
  // With nothing to remove, the buffer is not even requested.
  if (n <= 0) return;
  const strsize length = s.get_length();
  char* p = s.get_buffer(length);
  // The extra byte carries the terminator along: for a length of 4 and n = 2, three bytes move to
  // the front and the length becomes 2.
  std::memmove(p, p + n, static_cast<std::size_t>(length - n) + 1);
  s.set_length(length - n);
}

// Start of the trailing run of characters that qualify, walking whole characters from the front.
template <typename Qualifies>
strsize trailing_run(const string& s, Qualifies qualifies) {
  // The start of a run is remembered at its first qualifying character and forgotten at the next
  // one that does not qualify. In "a b  " the run starts at 1, is dropped at b, starts again at 3,
  // and 3 is returned. Going forwards means each test sees the start of a character, not a byte in
  // its middle.
  const char* text = s.c_str();
  const char* run = nullptr;
  for (const char* p = text; *p != 0;) {
    if (qualifies(p)) {
      if (run == nullptr) run = p;
    } else {
      run = nullptr;
    }
    const char* next = str::utf8_next(p);
    if (next == nullptr) break;  // a character cut by the terminator ends the walk
    p = next;
  }
  // -1 means that the text does not end in a run; 0 means that the whole text is one, and the
  // caller then truncates to nothing.
  return run != nullptr ? static_cast<strsize>(run - text) : -1;
}

// Counts the bytes, not the characters, of the leading run, so the result can go straight to
// drop_front or left. It stops at the terminator, so an empty string gives 0.
template <typename Qualifies>
strsize leading_run(const string& s, Qualifies qualifies) {
  const char* text = s.c_str();
  const char* p = text;
  while (*p != 0 && qualifies(p)) p += step(p);
  return static_cast<strsize>(p - text);
}

bool is_white(const char* p) { return str::ch::is_whitespace(p); }
}  // namespace

string& string::trim_left() {
  drop_front(*this, leading_run(*this, is_white));
  return *this;
}

string& string::trim_right() {
  const strsize run = trailing_run(*this, is_white);
  if (run >= 0) truncate(run);
  return *this;
}

// Cutting the end first leaves fewer bytes for trim_left to move. The overloads with a set or a
// character keep the same order.
string& string::trim() { return trim_right().trim_left(); }

// A null or empty set matches nothing, so the string stays as it is.
string& string::trim_left(const char* set) {
  drop_front(*this, leading_run(*this, [set](const char* p) { return in_set(set, *p); }));
  return *this;
}

string& string::trim_right(const char* set) {
  const strsize run = trailing_run(*this, [set](const char* p) { return in_set(set, *p); });
  if (run >= 0) truncate(run);
  return *this;
}

string& string::trim(const char* set) { return trim_right(set).trim_left(set); }

string& string::trim_left(char ch) {
  drop_front(*this, leading_run(*this, [ch](const char* p) { return *p == ch; }));
  return *this;
}

string& string::trim_right(char ch) {
  const strsize run = trailing_run(*this, [ch](const char* p) { return *p == ch; });
  if (run >= 0) truncate(run);
  return *this;
}

string& string::trim(char ch) { return trim_right(ch).trim_left(ch); }

// Each const form edits a temporary copy and returns its text by value, so this string is
// untouched. The reference that trim returns stays valid until the return value has been built.
string string::trimmed() const { return string(*this).trim(); }
string string::trimmed(const char* set) const { return string(*this).trim(set); }
string string::trimmed(char ch) const { return string(*this).trim(ch); }
string string::trimmed_left() const { return string(*this).trim_left(); }
string string::trimmed_left(const char* set) const { return string(*this).trim_left(set); }
string string::trimmed_left(char ch) const { return string(*this).trim_left(ch); }
string string::trimmed_right() const { return string(*this).trim_right(); }
string string::trimmed_right(const char* set) const { return string(*this).trim_right(set); }
string string::trimmed_right(char ch) const { return string(*this).trim_right(ch); }

bool string::trim_report() {
  // Trimming only removes bytes, so comparing lengths is enough to tell whether anything changed.
  const strsize before = get_length();
  trim();
  return get_length() != before;
}

bool string::strip_leading(const char* set) {
  strsize n = 0;
  while (in_set(set, m_pch[n])) ++n;
  drop_front(*this, n);
  return n > 0;
}

bool string::strip_leading_ci(const char* set) {
  // Only the string's character is lowered, not the set, so letters in set must be given in lower
  // case to match.
  strsize n = 0;
  while (m_pch[n] != 0 && in_set(set, str::char_lower(m_pch[n]))) ++n;
  drop_front(*this, n);
  return n > 0;
}

// ---- case and order ----

string& string::make_upper() {
  // Works byte by byte over the stored length, so an embedded NUL does not end the conversion. The
  // length stays the same, which is why it is not written again.
  const strsize length = get_length();
  char* p = get_buffer(length);
  for (strsize i = 0; i < length; ++i) p[i] = str::char_upper(p[i]);
  return *this;
}

string& string::make_lower() {
  const strsize length = get_length();
  char* p = get_buffer(length);
  for (strsize i = 0; i < length; ++i) p[i] = str::char_lower(p[i]);
  return *this;
}

string string::uppered() const { return string(*this).make_upper(); }
string string::lowered() const { return string(*this).make_lower(); }

// The result is built as a new string and then assigned, because a UTF-8 character can take a
// different number of bytes in its other case. An edit in place, as in make_upper, could not hold
// that.
string& string::make_upper_unicode() { return *this = str::uppered_unicode(m_pch); }
string& string::make_lower_unicode() { return *this = str::lowered_unicode(m_pch); }

string& string::make_reverse() {
  // The returned pointer is not needed: the call is there to get a writable block. m_pch must be
  // read after it, since the call may move the string to another block.
  get_buffer(get_length());
  str::reverse_utf8(m_pch);
  return *this;
}

string string::reversed() const { return string(*this).make_reverse(); }

// ---- extraction ----

string string::utf8_mid(strsize start) const {
  const strsize count = utf8_length();
  // A negative start counts characters from the end: with 5 characters, -2 becomes 3, while -9 is
  // held at 0.
  if (start < 0) start = std::max(start + count, 0);
  if (start >= count) return string(get_manager()->nil_block());
  const char* p = m_pch;
  for (strsize i = 0; i < start; ++i) {
    // The number of following bytes is read from the lead byte before p moves on. The inner loop
    // also stops at the terminator, so a character cut at the end cannot carry p past it.
    const int trailing = str::utf8_trailing(*p);
    ++p;
    for (int k = 0; k < trailing && *p != 0; ++k) ++p;
  }
  return mid(static_cast<strsize>(p - m_pch));
}

string string::span_excluding(const char* set) const {
  if (set == nullptr) string_failure::invalid_argument("string::span_excluding: null set");
  const char* hit = std::strpbrk(m_pch, set);
  // With no hit the whole string is returned, and an empty set never hits. span_including is the
  // reverse: an empty set gives an empty result.
  return hit != nullptr ? left(static_cast<strsize>(hit - m_pch)) : *this;
}

string string::span_including(const char* set) const {
  if (set == nullptr) string_failure::invalid_argument("string::span_including: null set");
  return left(leading_run(*this, [set](const char* p) { return in_set(set, *p); }));
}

string string::tokenize(const char* set, strsize& position) const {
  // position is both input and output: start at 0, pass it back unchanged, and stop once it is
  // negative. Calling again after the end throws, because -1 is refused here.
  if (position < 0) string_failure::invalid_argument("string::tokenize: negative position");
  const strsize length = get_length();
  if (set == nullptr || *set == 0) {
    // Without delimiters the rest of the text is one token, and position is left where it was.
    if (position < length) return mid(position);
  } else if (position < length) {
    const char* p = m_pch + position;
    while (*p != 0 && in_set(set, *p)) p += step(p);
    const auto start = static_cast<strsize>(p - m_pch);
    // Delimiters are skipped before the token, so several in a row yield no empty tokens. If only
    // delimiters were left, control falls through to the end case below.
    if (start < length) {
      const char* stop = std::strpbrk(p, set);
      const strsize token_length = stop != nullptr ? static_cast<strsize>(stop - p) : length - start;
      // The added 1 steps over the delimiter. For "a,,b" with "," the first call returns "a" and
      // sets 2; the second skips to 3, returns "b" and sets 5; the third finds 5 past the length
      // and sets -1.
      position = start + token_length + 1;
      return mid(start, token_length);
    }
  }
  position = -1;
  return string(get_manager()->nil_block());
}

// ---- insertion, removal, replacement ----

strsize string::insert(strsize index, const char* text) {
  if (text == nullptr || *text == 0) return get_length();
  // Text from this string's own block is copied first: the move below would shift it.
  std::optional<string> own;
  if (inside(text, *this)) text = own.emplace(text).c_str();
  const strsize n = length_of(text);
  const strsize length = get_length();
  // The combined length is checked before the buffer is touched, so a refused insertion leaves the
  // string unchanged.
  const strsize new_length = string_failure::checked_length(length, n, max_capacity);
  char* p = get_buffer(new_length);
  // An index outside the text is moved to the nearer end, so a negative one inserts at the front
  // and a large one appends.
  index = std::clamp(index, 0, length);
  // The tail moves with its terminator and may overlap its old place, hence memmove. Inserting
  // "XY" at 2 in "abcd" moves three bytes from 2 to 4, then fills 2 and 3.
  std::memmove(p + index + n, p + index, static_cast<std::size_t>(length - index) + 1);
  std::memcpy(p + index, text, static_cast<std::size_t>(n));
  get_data()->length = new_length;
  return new_length;
}

strsize string::insert(strsize index, char ch) {
  const char text[2] = {ch, 0};
  if (ch == 0) {
    // A NUL byte is binary content: insert it as one byte.
    const strsize length = get_length();
    const strsize new_length = string_failure::checked_length(length, 1, max_capacity);
    char* p = get_buffer(new_length);
    index = std::clamp(index, 0, length);
    std::memmove(p + index + 1, p + index, static_cast<std::size_t>(length - index) + 1);
    p[index] = 0;
    get_data()->length = new_length;
    return new_length;
  }
  return insert(index, text);
}

strsize string::erase(strsize index, strsize count) {
  const strsize length = get_length();
  const strsize start = std::max(index, 0);
  // A negative count stands for everything from start on; the next line cuts it to what is there.
  if (count < 0) count = length;
  // The sum is formed in 64 bits so that a huge count cannot overflow it. With length 5, start 3
  // and count 10, count becomes 2. A start past the end makes count negative, and the next line
  // returns without a change.
  if (std::int64_t{start} + count > length) count = length - start;
  if (count <= 0) return length;
  char* p = get_buffer(length);
  std::memmove(p + start, p + start + count, static_cast<std::size_t>(length - start - count) + 1);
  get_data()->length = length - count;
  return length - count;
}

strsize string::remove(strsize index, strsize count) {
  // Unlike erase, which moves a negative index to 0, this removes nothing for one.
  if (index < 0) return get_length();
  return erase(index, count < 0 ? get_length() : count);
}

namespace {
// An in-place edit with long moves: the tail from tail_start moved with its terminator, then the
// new text copied in (it never lies in the tail's way), then the new length.
[[gnu::noinline]] string& move_long(string& s, strsize head, strsize insert, strsize tail_start, const char* text) {
  // The caller found the block private: its characters may be written where they are.
  char* p = const_cast<char*>(s.c_str());
  const strsize length = s.get_length();
  // The tail must move before the new text is written: when the text grows, the copy would
  // otherwise overwrite tail bytes not yet saved. When the length stays the same, the tail is
  // already in place.
  if (head + insert != tail_start)
    move_bytes(p + head + insert, p + tail_start, static_cast<std::size_t>(length - tail_start) + 1);
  move_bytes(p + head, text, static_cast<std::size_t>(insert));
  s.get_data()->length = head + insert + (length - tail_start);
  return s;
}

// The general case of replace_range, kept out of line so that the in-place edit needs no stack
// frame of its own: the three parts copied into a new block of the result's length (the old
// block, which the text may come from, is let go after). A locked block keeps its place: the
// result is assigned into it.
[[gnu::noinline]] string& replace_range_copying(string& s, strsize start, strsize end, const char* text,
                                                strsize count) {
  string_data* old = s.get_data();
  if (old->is_locked()) {
    // The result is complete before s is assigned, so text may point into the block of s. A
    // negative end means that no tail is kept.
    string result = s.left(start);
    if (count > 0) result.append(text, count);
    if (end >= 0) result.append(s.mid(end));
    return s = result;
  }
  const strsize length = old->length;
  const strsize head = std::clamp(start, 0, length);
  const strsize tail_start = end >= 0 ? std::min(end, length) : length;
  const strsize insert = count > 0 ? count : 0;
  // The null check comes before the allocation, so the throw leaves no block behind.
  if (insert != 0 && text == nullptr) string_failure::invalid_argument("string::append: null text");
  // Head plus tail can be longer than the string when end lies before start, because the two parts
  // then overlap: length 4, start 3 and end 1 keep 3 + 3 bytes. That is why this sum is checked as
  // well as the one with the new text.
  const strsize kept = string_failure::checked_length(head, length - tail_start, string::max_capacity);
  const strsize new_length = string_failure::checked_length(kept, insert, string::max_capacity);
  // An empty result takes the manager's shared nil block instead of an allocation of its own.
  if (new_length == 0) return s = string(s.get_manager()->nil_block());
  string_data* data = string_data::allocate(s.get_manager(), new_length);
  char* p = data->chars();
  const char* from = old->chars();
  move_bytes(p, from, static_cast<std::size_t>(head));
  move_bytes(p + head, text, static_cast<std::size_t>(insert));
  move_bytes(p + head + insert, from + tail_start, static_cast<std::size_t>(length - tail_start));
  p[new_length] = 0;
  data->length = new_length;
  old->release();
  s.attach_data(data);
  return s;
}
}  // namespace

string& string::replace_range_text(strsize start, strsize end, const char* text, strsize count) {
  string_data* data = get_data();
  const strsize length = data->length;
  const strsize head = std::clamp(start, 0, length);
  const strsize tail_start = end >= 0 ? std::min(end, length) : length;
  const strsize insert = count > 0 ? count : 0;
  // A private block with room is edited where it is, unless the text comes from it. A length
  // past what 32 bits hold is never within the capacity.
  strsize kept = 0;
  strsize new_length = 0;
  const bool too_long = __builtin_add_overflow(head, length - tail_start, &kept) ||
                        __builtin_add_overflow(kept, insert, &new_length) || new_length > max_capacity;
  // A null text is acceptable only when nothing is to be inserted; otherwise the copying path is
  // taken, which throws.
  const bool text_given = insert == 0 || text != nullptr;
  if (data->is_shared() || too_long || new_length > data->capacity || !text_given || (insert != 0 && inside(text, *this))) {
    // A short result straight into a small block: a shared copy's first edit.
    if (!too_long && text_given && new_length > 0 && new_length <= string_blocks::smallest_room && !data->is_locked() &&
        edit_into_small_block(head, text, insert, tail_start))
      return *this;
    // The arguments go on as they were given, and the callee limits them again. Over-long results
    // and a null text are reported there, so this function needs no error path of its own.
    return replace_range_copying(*this, start, end, text, count);
  }
  char* p = m_pch;
  // The tail moves with its terminator; an edit that keeps the length leaves both where they are
  // (and the length unwritten). Moves of more than a few bytes go out of line: the short edit
  // stays a few loads and stores.
  if (head + insert == tail_start) {
    if (insert > 16) return move_long(*this, head, insert, tail_start, text);
    string_blocks::small_copy(p + head, text, static_cast<std::size_t>(insert));
    return *this;
  }
  // Counts the terminator, so the copy of the tail also ends the text.
  const strsize tail = length - tail_start + 1;
  if (tail > 16 || insert > 16) return move_long(*this, head, insert, tail_start, text);
  // Tail first, then text, as in move_long. Replacing range 1 to 3 of "abcdef" by "XYZ" moves four
  // bytes from 3 to 4, writes three at 1, and gives "aXYZdef" with length 7.
  string_blocks::small_copy(p + head + insert, p + tail_start, static_cast<std::size_t>(tail));
  string_blocks::small_copy(p + head, text, static_cast<std::size_t>(insert));
  data->length = new_length;
  return *this;
}

string& string::replace_range(strsize start, strsize end, const char* text) {
  // A null text gets the count 0 and so simply deletes the range, instead of being refused.
  return replace_range(start, end, text, text != nullptr ? length_of(text) : 0);
}

strsize string::replace(const char* old_text, const char* new_text, strsize start) {
  if (old_text == nullptr || *old_text == 0) return 0;
  if (new_text == nullptr) new_text = "";
  // No occurrence: nothing is copied or written.
  strsize first = find(old_text, std::max(start, 0));
  if (first < 0) return 0;
  // Texts taken from this string's own block are copied before it changes.
  std::optional<string> old_copy;
  std::optional<string> new_copy;
  if (inside(old_text, *this)) old_text = old_copy.emplace(old_text).c_str();
  if (inside(new_text, *this)) new_text = new_copy.emplace(new_text).c_str();

  const strsize old_length = length_of(old_text);
  const strsize new_length = length_of(new_text);
  // The first occurrences are kept in place, the rest on the heap.
  constexpr std::size_t inline_hits = 16;
  strsize local[inline_hits];
  std::vector<strsize> more;
  std::size_t hit_count = 0;
  // The search resumes after the whole match, so matches never overlap: "aa" occurs once in "aaa".
  // Offsets are stored rather than pointers, so they stay valid if get_buffer later moves the
  // text.
  for (strsize at = first; at >= 0; at = find(old_text, at + old_length)) {
    if (hit_count < inline_hits) {
      local[hit_count] = at;
    } else {
      // At the seventeenth hit the first sixteen are copied over, so the vector holds the complete
      // list and the loops below can read one array.
      if (more.empty()) more.assign(local, local + inline_hits);
      more.push_back(at);
    }
    ++hit_count;
  }
  const strsize* hits = more.empty() ? local : more.data();
  const strsize length = get_length();
  // 64-bit arithmetic keeps many hits from overflowing. A length of 10 with three hits growing
  // from 1 to 3 bytes gives 10 + 3 * 2 = 16.
  const std::int64_t final_length =
      std::int64_t{length} + static_cast<std::int64_t>(hit_count) * (std::int64_t{new_length} - old_length);
  if (final_length > max_capacity) string_failure::memory();
  const auto final = static_cast<strsize>(final_length);
  // The room covers the longer of the old and new texts, because both share the block while the
  // edit runs.
  char* p = get_buffer(std::max(final, length));
  // When the text does not grow, the edit runs forwards: write never passes read, so no unread
  // byte is lost. For "a--b--c" with "--" replaced by "+", b moves from 3 to 2 and c from 6 to 4,
  // giving "a+b+c".
  if (new_length <= old_length) {
    strsize read = 0;
    strsize write = 0;
    for (std::size_t i = 0; i < hit_count; ++i) {
      const strsize at = hits[i];
      if (write != read) std::memmove(p + write, p + read, static_cast<std::size_t>(at - read));
      write += at - read;
      move_bytes(p + write, new_text, static_cast<std::size_t>(new_length));
      write += new_length;
      read = at + old_length;
    }
    if (write != read) std::memmove(p + write, p + read, static_cast<std::size_t>(length - read));
  } else {
    // A growing text is filled from the end, so each piece lands at or beyond its old place and
    // unread text stays intact. For "a-b" with "-" replaced by "+++", b moves from 2 to 4, then
    // the plus signs fill 1 to 3. Text before the first hit never moves.
    strsize read_end = length;
    strsize write_end = final;
    for (std::size_t i = hit_count; i-- > 0;) {
      const strsize at = hits[i];
      const strsize tail = read_end - (at + old_length);
      std::memmove(p + write_end - tail, p + read_end - tail, static_cast<std::size_t>(tail));
      write_end -= tail;
      std::memcpy(p + write_end - new_length, new_text, static_cast<std::size_t>(new_length));
      write_end -= new_length;
      read_end = at;
    }
  }
  // Both branches move text without its terminator, so the end of the string is settled here.
  set_length(final);
  return static_cast<strsize>(hit_count);
}

strsize string::remove_line_feeds() {
  const strsize length = get_length();
  if (find('\n', 0) < 0) return 0;
  char* p = get_buffer(length);
  strsize write = 0;
  for (strsize read = 0; read < length; ++read) {
    // write is never ahead of read, so packing the kept bytes in the same buffer overwrites
    // nothing still to be read.
    if (p[read] != '\n') p[write++] = p[read];
  }
  set_length(write);
  return length - write;
}

strsize string::blank_char(char ch) {
  // Replacing a space by a space would change nothing, so it reports 0 like a character that does
  // not occur, and no buffer is requested.
  if (ch == ' ' || find(ch, 0) < 0) return 0;
  const strsize length = get_length();
  char* p = get_buffer(length);
  strsize count = 0;
  for (strsize i = 0; i < length; ++i) {
    if (p[i] == ch) {
      p[i] = ' ';
      ++count;
    }
  }
  return count;
}

namespace {
void append_repeated(string& s, uint64 count, const string& piece) {
  if (count == 0) return;
  // The product is formed in floating point because a 64-bit count times the piece length could
  // wrap around and pass the check as a small number.
  const auto total = static_cast<long double>(count) * piece.get_length() + s.get_length();
  if (total > string::max_capacity) string_failure::memory();  // refused before anything changes
  for (uint64 i = 0; i < count; ++i) s.append(piece.c_str(), piece.get_length());
}
}  // namespace

string& string::append_repeat(int32 count, char ch) {
  // The sign is tested before the cast: a negative count would otherwise become an enormous
  // unsigned one. The explicit length 1 lets a NUL character be repeated too.
  if (count > 0) append_repeated(*this, static_cast<uint64>(count), string(&ch, 1));
  return *this;
}

string& string::append_repeat(uint64 count, char ch) {
  append_repeated(*this, count, string(&ch, 1));
  return *this;
}

string& string::append_repeat(int32 count, char16_t unit) {
  // The unit is encoded once and the bytes are repeated, so the string grows by count times the
  // encoded length: three of a two-byte character add 6 bytes.
  if (count > 0) append_repeated(*this, static_cast<uint64>(count), str::encode_utf8(unit, 0));
  return *this;
}

string& string::append_repeat(uint64 count, char16_t unit) {
  append_repeated(*this, count, str::encode_utf8(unit, 0));
  return *this;
}

string& string::fill(char ch) {
  const strsize length = get_length();
  char* p = get_buffer(length);
  std::memset(p, static_cast<unsigned char>(ch), static_cast<std::size_t>(length));
  return *this;
}

// ---- quotes and tabs ----

bool string::unquote(char quote) {
  const strsize length = get_length();
  // The minimum of 2 keeps a lone quote from serving as both the opening and the closing one.
  if (length < 2 || m_pch[0] != quote || m_pch[length - 1] != quote) return false;
  *this = mid(1, length - 2);
  return true;
}

bool string::unquote() {
  // Peels nested pairs of either kind until the two ends no longer match.
  bool removed = false;
  while (get_length() > 1 && (unquote('\'') || unquote('"'))) removed = true;
  return removed;
}

bool string::unquote_and_trim() {
  bool changed = false;
  for (;;) {
    // Both steps run in every pass, since each can expose work for the other: a quoted text may
    // have blanks inside its quotes and another pair inside those. Every pass that changes
    // something shortens the string, so the loop ends.
    const bool unquoted = unquote();
    const bool trimmed = trim_report();
    if (!unquoted && !trimmed) return changed;
    changed = true;
  }
}

void string::expand_tabs(int32 tab_width, int32 column, strsize* positions, int32 position_count) {
  // A width of 0 would divide by zero in the column calculation below.
  if (tab_width <= 0) string_failure::invalid_argument("string::expand_tabs: tab width must be positive");
  if (find('\t', 0) < 0) return;
  string result(get_manager()->nil_block());
  result.get_buffer(get_length());
  const strsize length = get_length();
  for (strsize i = 0; i < length; ++i) {
    if (m_pch[i] != '\t') {
      result.append_char(m_pch[i]);
      ++column;
      continue;
    }
    // Fills up to the next tab stop: with width 4, column 5 needs 3 spaces and column 4 needs a
    // full 4.
    const int32 spaces = tab_width - column % tab_width;
    for (int32 k = 0; k < position_count; ++k) {
      // A tab was one column and becomes several, so later positions shift by the difference,
      // while one on the tab itself stays. column already includes earlier expansions, and so do
      // the positions. For "a", tab, "b" with width 4, position 2 becomes 4, where b now stands.
      if (positions[k] > column) positions[k] += spaces - 1;
    }
    result.append_repeat(spaces, ' ');
    column += spaces;
  }
  *this = result;
}

// ---- UTF-16 and numbers ----

string::string(const char16_t* text) : string() {
  if (text == nullptr) return;
  const strsize n = str::utf8_length_of_text(text);
  if (n <= 0) return;
  // The text is measured first so that the buffer has room for it; the length then set is the one
  // the encoder reports.
  char* p = get_buffer(n);
  set_length(str::utf8_encode_text(p, text));
}

string& string::assign_unicode(const void* units, strsize count) {
  const auto* text = static_cast<const char16_t*>(units);
  if (text == nullptr || count == 0) {
    clear();
    return *this;
  }
  const strsize n = str::utf8_length_of_units(text, count);
  if (n <= 0) {
    clear();
    return *this;
  }
  // The encoding goes into a separate string, so units may lie in this string's own block: that
  // block is not replaced until they have been read.
  string result;
  char* p = result.get_buffer(n);
  result.set_length(str::utf8_encode_units(p, text, count));
  return *this = result;
}

int64 string::to_int64() const noexcept { return str::to_int64(m_pch); }
