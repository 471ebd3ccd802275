// Text operations over one expression: test, group extraction, find, replace, split, find all
// and the "%N" placeholder substitution.
#include "text/regex/cregexp.h"

#include <cstring>
#include <utility>
#include <vector>

#include "text/string_failure.h"
#include "text/unicode/utf8.h"

namespace {

// Bytes of the character at position (1 at the end or for a stray byte).
strsize step_at(const string& text, strsize position) {
  // Past the end the step is still 1, so a caller that adds it always moves beyond the length and
  // its loop can finish.
  if (position >= text.get_length()) return 1;
  const str::utf8_decoded d = str::utf8_decode(text.c_str() + position, text.c_str() + text.get_length());
  // The floor of 1 guarantees progress: a step of 0 would make the search loops try the same
  // position forever.
  return d.length < 1 ? 1 : d.length;
}

}  // namespace

// The captured spans are dropped. Callers that must tell "no match" from a search that gave up ask
// hit_limit() afterwards, as cregexp_util::test does.
bool cregexp::test(const string& text) {
  regexp_matches record{};
  return parse(text, &record, nullptr);
}

// Runs one search and appends the text of each recorded group to out, without clearing it first.
// Returns 1 for a match, 0 for no match or an expression that did not compile, and -1 when the
// limit was hit.
int cregexp::match(string_array<>& out, const string& text) {
  if (error != regexp_error_none) return 0;
  // This is not restored at the end of the call, so it is a lasting change to the object and not a
  // setting for this one search.
  position_moves = true;
  regexp_matches record{};
  record.count = 0;
  const bool found = parse(text, &record, nullptr);
  // Tested before the loop so that groups recorded by an abandoned search never reach out.
  if (limit_hit) return -1;
  for (int i = 0; i < record.count; ++i) {
    // A group without a valid span still adds an empty string, which keeps the index in out equal
    // to the group number. On "b", starts 0, -1, 0 with ends 1, -1, 1 add "b", "" and "b".
    if (record.start[i] < 0 || record.end[i] < record.start[i]) out.add(string());
    else out.add(text.mid(record.start[i], record.end[i] - record.start[i]));
  }
  return found ? 1 : 0;
}

// start is read as the offset to search from and then overwritten with where the group begins.
// When the result is false, neither start nor end is written, so the caller's offset survives.
bool cregexp::find_group(const string& text, int group, strsize* start, strsize* end) {
  if (group < 0) group = 0;
  strsize from = start != nullptr ? *start : 0;
  if (from < 0) from = 0;
  if (from > text.get_length()) from = text.get_length();
  regexp_matches record{};
  record.count = 0;
  if (!parse(text, from, -1, &record, nullptr, 0, -1) || record.count == 0 || group >= record.count) return false;
  const bool took_part = record.start[group] >= 0;
  // A group that took no part still returns true, marked by both values being one below the offset
  // searched from: an offset of 5 gives 4 and 4, an offset of 0 gives -1 and -1.
  if (start != nullptr) *start = took_part ? record.start[group] : from - 1;
  if (end != nullptr) *end = took_part ? record.end[group] : from - 1;
  return true;
}

// Works on local offsets so that the text can be cut out even when the caller passes null for
// start or end. out changes only on success.
bool cregexp::find_group_text(string& out, const string& text, int group, strsize* start, strsize* end) {
  strsize s = start != nullptr ? *start : 0;
  strsize e = 0;
  if (!find_group(text, group, &s, &e)) return false;
  // Both markers that find_group leaves for a group that took no part end up as an empty string:
  // -1 is caught here, and an equal pair such as 4 and 4 has length 0.
  out = s < 0 || e < s ? string() : text.mid(s, e - s);
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return true;
}

// Replaces the given group in match after match, leaving the rest of each match as it was. Finding
// nothing still counts as success; hitting the limit returns false with text unchanged.
bool cregexp::replace(string& text, int group, const string& replacement, strsize start, int) {
  // A start beyond the end skips the loop and so runs no search; without this reset, a limit hit
  // by an earlier call would still be reported.
  limit_hit = false;
  if (group < 0) group = 0;
  const strsize length = text.get_length();
  strsize position = start < 0 ? 0 : start;
  // The spans to replace, found in the text as it is; the result is written once at the end.
  std::vector<std::pair<strsize, strsize>> spans;
  // The position may equal the length, so that an expression matching the empty string can still
  // match at the very end.
  while (position <= length) {
    regexp_matches record{};
    record.count = 0;
    if (!parse(text, position, -1, &record, nullptr, 0, -1)) {
      if (limit_hit) return false;
      break;
    }
    if (group >= record.count) break;
    const strsize s = record.start[group];
    const strsize e = record.end[group];
    if (s < position) {  // the group took no part: look again after where this match began
      // Taking the larger value keeps the search from going backwards. From position 2, with a
      // match that began at 4 on an ASCII character, the next search starts at 5.
      const strsize from = m_match_position > position ? m_match_position : position;
      if (from >= length) break;
      position = from + step_at(text, from);
      continue;
    }
    spans.emplace_back(s, e);
    // The search resumes after the group and not after the whole match, so matched text behind the
    // group is searched again. Together with the test of s above, this keeps the spans in order
    // and apart, which the copying below relies on.
    position = e;
    // After an empty group the search moves on by one character, so it cannot insert forever.
    if (e == s) {
      if (position >= length) break;
      position += step_at(text, position);
    }
  }
  if (spans.empty()) return true;
  const strsize insert = replacement.get_length();
  // Summed in 64 bits because many insertions can outgrow a string length. For "a-b-c" with "-"
  // replaced by "::", the length 5 grows by 1 for each of two spans, giving 7.
  int64 total = length;
  for (const auto& [s, e] : spans) total += insert - (e - s);
  string result;
  // The total goes through checked_length before the buffer is requested. The copies below write
  // exactly that many bytes, so a change to them must also change the sum.
  char* out = result.get_buffer_set_length(string_failure::checked_length(total, 0, string::max_capacity));
  const char* in = text.c_str();
  strsize copied = 0;  // the text before this is in result
  for (const auto& [s, e] : spans) {
    // Copies the untouched text between the previous span and this one. In the "a-b-c" example the
    // loop writes "a", "::", "b", "::" and the copy after it adds "c".
    std::memcpy(out, in + copied, static_cast<std::size_t>(s - copied));
    out += s - copied;
    std::memcpy(out, replacement.c_str(), static_cast<std::size_t>(insert));
    out += insert;
    copied = e;
  }
  std::memcpy(out, in + copied, static_cast<std::size_t>(length - copied));
  // Assigned last because in points into the buffer of text until the final copy is done.
  text = result;
  return true;
}

// Replaces in a private copy, so out keeps its old value on failure and may be the same object as
// in.
bool cregexp::replace_copy(string& out, const string& in, int group, const string& replacement, strsize start,
                           int ignored) {
  string copy = in;
  if (!replace(copy, group, replacement, start, ignored)) return false;
  out = copy;
  return true;
}

// Fills three parallel arrays. starts and ends give the separator that follows each piece, not the
// piece itself: "a,b" split at "," gives "a" with 1 and 2, then "b" with 3 and 3, the text's
// length standing in for a separator.
bool cregexp::split_positions(string_array<>& out, numeric_array<int>& starts, numeric_array<int>& ends,
                              const string& text, int, bool keep_empty, bool include_separator) {
  limit_hit = false;
  const strsize length = text.get_length();
  // Results are gathered locally so that hitting the limit adds nothing to the caller's arrays.
  string_array<> pieces;
  numeric_array<int> piece_starts;
  numeric_array<int> piece_ends;
  strsize previous = 0;  // end of the previous separator
  strsize position = 0;
  auto piece = [&](strsize from, strsize to, strsize sep_start, strsize sep_end) {
    // An unwanted empty piece is dropped together with its positions, which keeps the three arrays
    // aligned.
    if (to <= from && !keep_empty) return;
    pieces.add(to > from ? text.mid(from, to - from) : string());
    piece_starts.add(static_cast<int>(sep_start));
    piece_ends.add(static_cast<int>(sep_end));
  };
  while (position <= length) {
    regexp_matches record{};
    record.count = 0;
    if (!parse(text, position, -1, &record, nullptr, 0, -1)) {
      if (limit_hit) return false;
      break;
    }
    const strsize s = record.start[0];
    const strsize e = record.end[0];
    if (s < position) break;
    if (e == s) {
      if (s >= length) break;
      // An empty match cuts only where there is text since the last cut. With an empty expression,
      // "abc" is cut at 1 and 2, and the tail supplies "c"; no empty piece appears at 0.
      if (s > previous) {
        piece(previous, s, s, e);
        previous = s;
      }
      position = s + step_at(text, s);
      continue;
    }
    // With include_separator the separator stays at the end of the piece before it, so "a,b" gives
    // "a," and "b".
    piece(previous, include_separator ? e : s, s, e);
    previous = e;
    position = e;
  }
  // The text after the last separator is the last piece.
  piece(previous, length, length, length);
  for (int i = 0; i < pieces.get_size(); ++i) {
    out.add(pieces[i]);
    starts.add(piece_starts[i]);
    ends.add(piece_ends[i]);
  }
  // False can also mean that no piece was left, as for an empty text without keep_empty; limit_hit
  // tells the two cases apart.
  return pieces.get_size() > 0;
}

bool cregexp::split(string_array<>& out, const string& text, int ignored, bool keep_empty, bool include_separator) {
  numeric_array<int> starts;
  numeric_array<int> ends;
  return split_positions(out, starts, ends, text, ignored, keep_empty, include_separator);
}

// ---- cregexp_util -------------------------------------------------------------------------------

namespace {
smart_pointer<cregexp> make(const string& pattern) { return smart_pointer<cregexp>(cregexp::create(pattern)); }
// For the operations over every match of a text: an expression that compiled, in search mode.
smart_pointer<cregexp> make_search(const string& pattern) {
  smart_pointer<cregexp> re = make(pattern);
  // A missing object and a failed compilation both become a null pointer, so callers need only one
  // test.
  if (re.get() == nullptr || !re->is_ok()) return smart_pointer<cregexp>();
  re->set_position_moves(true);
  return re;
}
}  // namespace

// False means that the pattern did not compile or the limit was hit. A pattern that matches
// nothing returns true and leaves text alone.
bool cregexp_util::replace(string& text, const string& pattern, int group, const string& replacement,
                           strsize start, int ignored) {
  smart_pointer<cregexp> re = make_search(pattern);
  return re.get() != nullptr && re->replace(text, group, replacement, start, ignored);
}

bool cregexp_util::replace_copy(string& out, const string& in, const string& pattern, int group,
                                const string& replacement, strsize start, int ignored) {
  smart_pointer<cregexp> re = make_search(pattern);
  return re.get() != nullptr && re->replace_copy(out, in, group, replacement, start, ignored);
}

// Placeholders count from zero: with the arguments "x" and "y", "%1 %0 %2" becomes "y x %2", since
// a number without an argument stays as written.
bool cregexp_util::substitute_args(string& text, const string_array<>& args) {
  // One pass over the template: text taken from an argument is never read again, so user
  // text holding "%1" stays as it is.
  const strsize length = text.get_length();
  const char* t = text.c_str();
  string result;
  strsize i = 0;
  while (i < length) {
    if (t[i] == '%' && i + 1 < length && t[i + 1] >= '0' && t[i + 1] <= '9') {
      strsize j = i + 1;
      int64 index = 0;
      // Takes all the digits as one number, so "%12" means argument 12 and never argument 1
      // followed by "2".
      while (j < length && t[j] >= '0' && t[j] <= '9') {
        // Once the index reaches a billion, further digits are skipped without being added, so it
        // stays below ten billion and cannot overflow 64 bits.
        if (index < 1'000'000'000) index = index * 10 + (t[j] - '0');
        ++j;
      }
      // Leading zeros are refused: "%0" passes because its single digit ends at i + 2, while "%01"
      // is copied unchanged.
      const bool canonical = t[i + 1] != '0' || j == i + 2;
      if (canonical && index < args.get_size()) {
        result += args[static_cast<int>(index)];
        i = j;
        continue;
      }
      result.append(t + i, j - i);
      i = j;
      continue;
    }
    // Copying byte by byte keeps multi-byte characters whole, because "%" and the digits never
    // occur inside a UTF-8 sequence.
    result.append_char(t[i]);
    ++i;
  }
  text = result;
  return true;
}

bool cregexp_util::test(const string& text, const string& pattern, bool* limit_hit) {
  smart_pointer<cregexp> re = make(pattern);
  const bool r = re.get() != nullptr && re->test(text);
  if (limit_hit != nullptr) *limit_hit = re.get() != nullptr && re->hit_limit();
  return r;
}

// Appends one entry for each match that has the group, and only after the whole text was searched,
// so hitting the limit leaves out unchanged. A group that took no part gives an empty string.
bool cregexp_util::find_all(const string& text, string_array<>& out, const string& pattern, int group) {
  smart_pointer<cregexp> re = make_search(pattern);
  if (re.get() == nullptr) return false;
  if (group < 0) group = 0;
  const strsize length = text.get_length();
  // An empty text yields no entries, even for a pattern that could match the empty string.
  if (length == 0) return true;
  string_array<> found;
  strsize position = 0;
  while (position <= length) {
    regexp_matches record{};
    record.count = 0;
    if (!re->parse(text, position, -1, &record, nullptr, 0, -1)) {
      if (re->hit_limit()) return false;
      break;
    }
    if (group < record.count) {
      const int32 s = record.start[group];
      const int32 e = record.end[group];
      found.add(s < 0 || e < s ? string() : text.mid(s, e - s));
    }
    // The next search starts where the whole match ended; an empty match moves on one character.
    const strsize match_start = record.start[0];
    const strsize match_end = record.end[0];
    if (match_end > match_start) {
      position = match_end;
    } else {
      if (match_end >= length) break;
      position = match_end + step_at(text, match_end);
    }
    // Stops after a non-empty match that reaches the end, so no extra empty match is reported
    // there: "a*" on "aa" gives just "aa".
    if (position >= length && match_end > match_start) break;
  }
  for (int i = 0; i < found.get_size(); ++i) out.add(found[i]);
  return true;
}

bool cregexp_util::split(string_array<>& out, const string& text, const string& pattern, bool keep_empty,
                         bool include_separator) {
  smart_pointer<cregexp> re = make_search(pattern);
  if (re.get() == nullptr) return false;
  return re->split(out, text, 0, keep_empty, include_separator);
}

bool cregexp_util::split_positions(string_array<>& out, numeric_array<int>& starts, numeric_array<int>& ends,
                                   const string& text, const string& pattern, bool keep_empty,
                                   bool include_separator) {
  smart_pointer<cregexp> re = make_search(pattern);
  if (re.get() == nullptr) return false;
  return re->split_positions(out, starts, ends, text, 0, keep_empty, include_separator);
}

bool cregexp_util::find_group(const string& text, const string& pattern, int group, strsize* start, strsize* end,
                              bool* limit_hit) {
  smart_pointer<cregexp> re = make(pattern);
  const bool r = re.get() != nullptr && re->find_group(text, group, start, end);
  if (limit_hit != nullptr) *limit_hit = re.get() != nullptr && re->hit_limit();
  return r;
}

bool cregexp_util::find_group_text(string& out, const string& text, const string& pattern, int group,
                                   strsize* start, strsize* end, bool* limit_hit) {
  smart_pointer<cregexp> re = make(pattern);
  const bool r = re.get() != nullptr && re->find_group_text(out, text, group, start, end);
  if (limit_hit != nullptr) *limit_hit = re.get() != nullptr && re->hit_limit();
  return r;
}

// Clears out before matching, unlike cregexp::match, which appends. count acts only as a switch:
// any positive value runs the same single match. A null expression returns -1, the value also used
// for a limit hit, and leaves out as it was.
int cregexp_util::match(string_array<>& out, const string& text, cregexp* expression, int count) {
  if (expression == nullptr) return -1;
  out.remove_all();
  if (count <= 0) return 0;
  return expression->match(out, text);
}

int cregexp_util::match(string_array<>& out, const string& text, const string& pattern, int count) {
  smart_pointer<cregexp> re = make(pattern);
  return match(out, text, re.get(), count);
}
