// The text operations of string_list.
#include "containers/string_list.h"

#include <cstring>

// Searches, splits and joins a doubly linked list of strings. A search walks from the head or from
// behind a given node, so passing the last hit back in finds the next one. Splitting replaces the
// whole list, while joining copies an index range into the caller's string, forwards or backwards
// through one shared routine. Lengths are compared before the bytes, so memcmp stays inside both
// strings.
string_list::node* string_list::find(const string& text, node* start) const {
  const strsize length = text.get_length();
  for (node* n = start != nullptr ? start->next : m_head; n != nullptr; n = n->next)
    if (n->value.get_length() == length && std::memcmp(n->value.c_str(), text.c_str(), static_cast<std::size_t>(length)) == 0)
      return n;
  return nullptr;
}

string_list::node* string_list::find(const char* text, node* start) const {
  return find(string(text), start);
}

void string_list::explode(const char* separator, const string& source) {
  // Either argument may live in one of the elements that remove_all destroys.
  const string text(source);
  const string separator_text(separator);
  remove_all();
  const char* sep = separator_text.c_str();
  const strsize sep_length = static_cast<strsize>(std::strlen(sep));
  const strsize length = text.get_length();
  if (sep_length == 0) {
    add_tail(text);
    return;
  }
  strsize position = 0;
  // The <= allows one more round when the text ends with a separator: "a,b," (length 4) gives "a",
  // "b" and, from position 4, an empty piece. An empty text likewise gives one empty piece.
  while (position <= length) {
    const strsize hit = text.find(sep, position);
    if (hit < 0) {
      add_tail(text.mid(position));
      position = length + 1;
    } else {
      add_tail(text.mid(position, hit - position));
      position = hit + sep_length;
    }
  }
}

string& string_list::join_range(string& out, const char* separator, int start, int count, bool reverse) const {
  out.clear();
  const int n = m_element_count;
  if (start < 0) start += n;
  // The end is taken from start before start is cut to 0: with 5 elements, start -7 and count 4
  // become start -2 and end 1, so elements 0 and 1 are joined. A count of 0 ends before its start
  // and gives an empty text.
  const int end = count < 0 ? count + n : start + count - 1;
  // Only the indexes that name elements take part.
  const int first = start < 0 ? 0 : start;
  const int last = end >= n ? n - 1 : end;
  if (last < first) return out;
  const char* sep = separator == nullptr ? "" : separator;
  if (!reverse) {
    node* p = find_index(first);
    for (int i = first; i <= last; ++i, p = p->next) {
      if (i > first) out += sep;
      out += p->value;
    }
  } else {
    node* p = find_index(last);
    for (int i = last; i >= first; --i, p = p->prev) {
      if (i < last) out += sep;
      out += p->value;
    }
  }
  return out;
}

string& string_list::join(string& out, const char* separator, int start, int count) const {
  return join_range(out, separator, start, count, false);
}

string& string_list::join_reverse(string& out, const char* separator, int start, int count) const {
  return join_range(out, separator, start, count, true);
}

dump_context& string_list::dump(dump_context& context) const {
  object::dump(context);
  context << "with " << m_element_count << " elements";
  if (context.get_depth() > 0)
    for (node* n = m_head; n != nullptr; n = n->next) context << "\n\t" << n->value.c_str();
  context << "\n";
  return context;
}
