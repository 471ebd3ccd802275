// The text operations of string_array, compiled once for the string instance.
#include "containers/string_array.h"

#include <charconv>
#include <cstring>

#include "object_model/exception/dump_context.h"
#include "text/parse/msvc_runtime.h"

namespace {

// Lets a null text stand for the empty string, so that the strcmp, strlen and strstr calls below
// always get a readable pointer.
const char* or_empty(const char* text) { return text == nullptr ? "" : text; }

bool equal_exact(const string& element, const char* text) { return std::strcmp(element.c_str(), text) == 0; }
bool equal_ci(const string& element, const char* text) { return msvc::stricmp(element.c_str(), text) == 0; }

// Walks first to last inclusive; negative bounds count from the end. With 5 elements, last = -1
// becomes 4. On an empty array 0 and -1 become 0 and -1, so the loop does not run and the result
// is -1. The parameter takes one type twice, so callers must be arrays whose TYPE and RAW are the
// same.
template <class TYPE, class EQUAL>
int ranged_find(const string_array<TYPE, TYPE>& a, const char* text, int first, int last, EQUAL equal) {
  const int n = a.get_size();
  if (first < 0) first += n;
  if (last < 0) last += n;
  text = or_empty(text);
  // Each index is checked as the walk reaches it: a bound past the end only matters when
  // nothing before it matches.
  for (int i = first; i <= last; ++i)
    if (equal(a.element_at(i), text)) return i;
  return -1;
}

// Appends to out without clearing it. The values 1 and 2 give "[1, 2]", or with multi_line "[1,
// \r\n2\r\n]"; an empty array gives "[]", or a line break between the brackets.
template <class T>
string& numbers_to_text(const numeric_array<T>& a, string& out, bool multi_line) {
  out += "[";
  for (int i = 0; i < a.get_size(); ++i) {
    if (i > 0) out += multi_line ? ", \r\n" : ", ";
    // The longest 64-bit value, the smallest negative one, takes 20 characters. to_chars writes no
    // terminator, which is why the length is passed to append.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, a.get_data()[i]);
    out.append(digits, static_cast<strsize>(result.ptr - digits));
  }
  if (multi_line) out += "\r\n";
  out += "]";
  return out;
}

}  // namespace

template <class TYPE, class RAW>
string_array<TYPE, RAW>::string_array(std::initializer_list<TYPE> texts) {
  for (const TYPE& text : texts) add(text);
}

template <class TYPE, class RAW>
TYPE& string_array<TYPE, RAW>::add(const TYPE& text) {
  return base::set_at_grow(this->get_size(), text);
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::add(const char* text) {
  // The size before growing is the index the new element will get, so it is read first and
  // returned.
  const int i = this->get_size();
  base::set_at_grow(i, TYPE(or_empty(text)));
  return i;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::add(const char16_t* text) {
  const int i = this->get_size();
  // or_empty handles only char texts, so a null wide text gets its own branch and is stored as an
  // empty string.
  if (text == nullptr)
    base::set_at_grow(i, TYPE());
  else
    base::set_at_grow(i, TYPE(text));
  return i;
}

template <class TYPE, class RAW>
TYPE& string_array<TYPE, RAW>::set_at_grow(int i, const char* text) {
  return base::set_at_grow(i, TYPE(or_empty(text)));
}

// Returns the new index, or -1 when an exactly equal text is already there; the existing element's
// index is not returned. Each call is a linear search.
template <class TYPE, class RAW>
int string_array<TYPE, RAW>::add_unique(const TYPE& text) {
  if (find_first(text) >= 0) return -1;
  const int i = this->get_size();
  add(text);
  return i;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::add_unique_ci(const TYPE& text) {
  if (find_first_ci(text) >= 0) return -1;
  const int i = this->get_size();
  add(text);
  return i;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::add_unique(const string_array& a) {
  // Every text of the array is already in it, so nothing could be added.
  if (&a == this) return 0;
  int added = 0;
  // Each add is seen by the next search, so a text repeated in a goes in once: adding "x", "x" to
  // an empty array returns 1.
  for (int i = 0; i < a.get_size(); ++i)
    if (add_unique(a.get_data()[i]) >= 0) ++added;
  return added;
}

template <class TYPE, class RAW>
string_array<TYPE, RAW> string_array<TYPE, RAW>::operator+(const string_array& a) const {
  string_array result(*this);
  result.append(a);
  return result;
}

// Splits at LF, CR, or the two side by side in either order, which count as one line end. "a\r\nb"
// gives "a" and "b"; "a\n\nb" gives an empty line between them when add_empty is set. Text after
// the last line end is the final line, so with add_empty "a\n" gives "a" and "", and an empty text
// gives one empty string.
template <class TYPE, class RAW>
void string_array<TYPE, RAW>::add_lines(const RAW& text, bool add_empty) {
  const strsize length = text.get_length();
  strsize position = 0;
  // The next LF and CR found so far; a hit still at or after the position is reused instead of
  // searched again, so the walk stays linear whatever the mix of line ends.
  strsize lf = -2, cr = -2;
  while (position < length) {
    // The start value -2 means not searched yet and forces the first search; -1 means none is
    // left, and that character is not looked for again.
    if (lf != -1 && lf < position) lf = text.find('\n', position);
    if (cr != -1 && cr < position) cr = text.find('\r', position);
    if (lf < 0 && cr < 0) break;
    strsize end;
    strsize next;
    if (lf >= 0 && cr >= 0) {
      const strsize earlier = lf < cr ? lf : cr;
      const strsize later = lf < cr ? cr : lf;
      // Adjacent positions are a pair and both are skipped. Otherwise only the earlier one is
      // consumed, and the later one stays cached for the next round.
      end = earlier;
      next = later == earlier + 1 ? later + 1 : earlier + 1;
    } else {
      end = lf >= 0 ? lf : cr;
      next = end + 1;
    }
    if (end > position)
      add(text.mid(position, end - position));
    else if (add_empty)
      add(TYPE());
    position = next;
  }
  if (position < length)
    add(text.mid(position));
  else if (add_empty)
    add(TYPE());
}

// The separator is matched as a whole string, not as a set of characters. With "," the text "a,,b"
// gives "a", "", "b" when add_empty is set and "a", "b" when it is not.
template <class TYPE, class RAW>
void string_array<TYPE, RAW>::add_tokens(const char* text, const char* separator, bool add_empty) {
  text = or_empty(text);
  separator = or_empty(separator);
  const std::size_t separator_length = std::strlen(separator);
  auto take = [&](const char* piece, std::size_t count) {
    if (count > 0)
      add(TYPE(piece, static_cast<strsize>(count)));
    else if (add_empty)
      add(TYPE());
  };
  // strstr finds an empty separator at once without moving on, so the loop below would never end;
  // the whole text is taken as one piece instead.
  if (separator_length == 0) {
    take(text, std::strlen(text));
    return;
  }
  for (const char* p = text;;) {
    const char* hit = std::strstr(p, separator);
    if (hit == nullptr) {
      take(p, std::strlen(p));
      return;
    }
    take(p, static_cast<std::size_t>(hit - p));
    p = hit + separator_length;
  }
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::find_first(const char* text, int first, int last) const {
  return ranged_find(*this, text, first, last, equal_exact);
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::find_first_ci(const char* text, int first, int last) const {
  return ranged_find(*this, text, first, last, equal_ci);
}

// Compares only as many characters as the prefix has. An empty prefix therefore matches the first
// element, giving 0 on any array that is not empty.
template <class TYPE, class RAW>
int string_array<TYPE, RAW>::find_first_begins(const RAW& text) const {
  const std::size_t count = static_cast<std::size_t>(text.get_length());
  for (int i = 0; i < this->get_size(); ++i)
    if (std::strncmp(this->get_data()[i].c_str(), text.c_str(), count) == 0) return i;
  return -1;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::compare_ci(const char* a, const char* b) {
  return msvc::stricmp(or_empty(a), or_empty(b));
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::remove(const char* text) {
  // The text may be an element's own characters, which the first removal can free.
  const TYPE keep(or_empty(text));
  int removed = 0;
  // The search resumes at the removed index because the next element has moved into that slot. For
  // "a", "a", "b" both hits are at 0. After the last element is removed, first lies beyond last
  // and the search ends with -1.
  for (int i = 0; (i = find_first(keep.c_str(), i, -1)) >= 0; ++removed) this->remove_at(i);
  return removed;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::remove_ci(const char* text) {
  const TYPE keep(or_empty(text));
  int removed = 0;
  for (int i = 0; (i = find_first_ci(keep.c_str(), i, -1)) >= 0; ++removed) this->remove_at(i);
  return removed;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::remove_first(const char* text, int first) {
  const int i = find_first(text, first, -1);
  if (i >= 0) this->remove_at(i);
  return i;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::remove_first_ci(const char* text, int first) {
  const int i = find_first_ci(text, first, -1);
  if (i >= 0) this->remove_at(i);
  return i;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::remove(const string_array& a) {
  // Removing an array's own texts from it would shrink the list being walked.
  if (&a == this) return remove(string_array(a));
  int removed = 0;
  // A text repeated in a finds nothing the second time, so every removed element is counted once.
  for (int i = 0; i < a.get_size(); ++i) removed += remove(a.get_data()[i].c_str());
  return removed;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::remove_ci(const string_array& a) {
  if (&a == this) return remove_ci(string_array(a));
  int removed = 0;
  for (int i = 0; i < a.get_size(); ++i) removed += remove_ci(a.get_data()[i].c_str());
  return removed;
}

template <class TYPE, class RAW>
string_array<TYPE, RAW> string_array<TYPE, RAW>::operator-(const string_array& a) const {
  // Working on a copy leaves both operands unchanged, and subtracting an array from itself never
  // walks the list being shrunk.
  string_array result(*this);
  result.remove(a);
  return result;
}

template <class TYPE, class RAW>
string_array<TYPE, RAW>& string_array<TYPE, RAW>::intersect_ci(const string_array& a) {
  // The index advances only when the element stays, since a removal brings the next element to the
  // same index.
  for (int i = 0; i < this->get_size();) {
    if (a.contains_ci(this->get_data()[i].c_str()))
      ++i;
    else
      this->remove_at(i);
  }
  return *this;
}

template <class TYPE, class RAW>
int string_array<TYPE, RAW>::remove_empty() {
  int removed = 0;
  for (int i = 0; i < this->get_size();) {
    if (this->get_data()[i].is_empty()) {
      this->remove_at(i);
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

template <class TYPE, class RAW>
string_array<TYPE, RAW> string_array<TYPE, RAW>::left(int count) const {
  // A negative count names the last index to copy, counted from the end and included: with 5
  // elements -1 copies all five and -2 copies four. A count of 0 gives last = -1 and an empty
  // result.
  const int last = count >= 0 ? count - 1 : this->get_size() + count;
  string_array result;
  for (int i = 0; i <= last; ++i) result.add(this->element_at(i));
  return result;
}

template <class TYPE, class RAW>
void string_array<TYPE, RAW>::trim() {
  for (int i = 0; i < this->get_size(); ++i) {
    TYPE& element = this->get_data()[i];
    element.trim_right();
    element.trim_left();
  }
}

template <class TYPE, class RAW>
void string_array<TYPE, RAW>::surround(const char* prefix, const char* suffix) {
  // Either text may be an element's own characters, which replacing that element frees.
  const TYPE before(or_empty(prefix));
  const TYPE after(or_empty(suffix));
  for (int i = 0; i < this->get_size(); ++i) {
    TYPE& element = this->get_data()[i];
    element = before + element + after;
  }
}

template <class TYPE, class RAW>
void string_array<TYPE, RAW>::swap(int i, int j) {
  const int n = this->get_size();
  // Both indexes are checked before anything moves, because the exchange below goes through the
  // raw data pointer.
  if (i < 0 || i >= n || j < 0 || j >= n) container_error::index_out_of_bounds(this->error_app());
  TYPE* p = this->get_data();
  TYPE keep = p[i];
  p[i] = p[j];
  p[j] = keep;
}

template <class TYPE, class RAW>
RAW string_array<TYPE, RAW>::to_angle_text() const {
  RAW text;
  for (int i = 0; i < this->get_size(); ++i) {
    text += "<";
    text += this->get_data()[i];
    text += ">";
  }
  return text;
}

// Turns "<a><b>" into "<a,b>", drops the outer brackets and splits "a,b" at the commas, so a comma
// inside the input divides it too. An empty text gives an empty array, while "<>" gives one empty
// string, matching what to_angle_text writes for each.
template <class TYPE, class RAW>
string_array<TYPE, RAW> string_array<TYPE, RAW>::from_angle_text(const RAW& text) {
  string_array result;
  if (text.is_empty()) return result;
  RAW inner(text);
  inner.replace("><", ",");
  const strsize length = inner.get_length();
  inner = length > 2 ? inner.mid(1, length - 2) : RAW();
  result.add_tokens(inner.c_str(), ",", true);
  return result;
}

// Appends to out in the layout used for numbers, with each text in quotes. The characters are
// copied as they are, without escaping.
template <class TYPE, class RAW>
RAW& string_array<TYPE, RAW>::to_text(RAW& out, bool multi_line) const {
  out += "[";
  for (int i = 0; i < this->get_size(); ++i) {
    if (i > 0) out += multi_line ? ", \r\n" : ", ";
    out += "\"";
    out += this->get_data()[i];
    out += "\"";
  }
  if (multi_line) out += "\r\n";
  out += "]";
  return out;
}

template <class TYPE, class RAW>
dump_context& string_array<TYPE, RAW>::dump(dump_context& context) const {
  object::dump(context);
  const int n = this->get_size();
  context << "with " << n << " elements";
  // The elements are listed only at a depth above 0; otherwise the count alone is written.
  if (context.get_depth() > 0) {
    context << "\n";
    if (n != 0 && this->get_data() == nullptr) container_error::invalid_argument(container_error::thread_app());
    for (int i = 0; i < n; ++i) context << "\n\t[" << i << "] = " << this->get_data()[i].c_str();
  }
  context << "\n";
  return context;
}

// The member bodies are in this source file, so this line is what makes them available to other
// sources; another pair of types would need its own instantiation here.
template class string_array<string, string>;

string& to_text(const numeric_array<int>& a, string& out, bool multi_line) {
  return numbers_to_text(a, out, multi_line);
}

string& to_text(const numeric_array<int64>& a, string& out, bool multi_line) {
  return numbers_to_text(a, out, multi_line);
}
