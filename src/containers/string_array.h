// string_array: the array of texts, with exact and case-insensitive search, adding without
// duplicates, removal by value, line splitting, trimming, filtering and the bracketed text form.
#pragma once

#include <initializer_list>

#include "containers/array.h"
#include "containers/numeric_array.h"
#include "text/string.h"

class var;

template <class TYPE = string, class RAW = string>
class string_array : public array<TYPE, const TYPE&, allocator::def> {
  using base = array<TYPE, const TYPE&, allocator::def>;

public:
  string_array() = default;
  // The object part is copied from the source too; every element shares the source's block.
  string_array(const string_array& a) : object(a), base(a) {}
  string_array(string_array&& a) noexcept : object(), base(std::move(a)) {}
  string_array(std::initializer_list<TYPE> texts);
  ~string_array() override = default;

  string_array& operator=(const string_array& a) {
    base::operator=(a);
    return *this;
  }
  string_array& operator=(string_array&& a) {
    base::operator=(std::move(a));
    return *this;
  }

  // ---- adding ----
  TYPE& add(const TYPE& text);
  int add(const char* text);  // null appends an empty text
  int add(const char16_t* text);
  // Appends every element of the other; returns the old size.
  int add(const string_array& a) { return this->append(a); }
  // Appends the texts a variant holds: nothing for an empty one, the elements of a string
  // array (also one held as an object), the element texts of a var array, the decimal numbers
  // of an int array, the value texts of a property set, else the variant's own text.
  void add(const var& value);
  using base::set_at_grow;
  TYPE& set_at_grow(int i, const char* text);
  // -1 when an equal element exists, else the new index.
  int add_unique(const TYPE& text);
  int add_unique_ci(const TYPE& text);
  // Appends each element of the other not yet present (including those just appended);
  // returns how many were appended.
  int add_unique(const string_array& a);
  string_array& operator+=(const string_array& a) {
    this->append(a);
    return *this;
  }
  string_array operator+(const string_array& a) const;
  // Lines end at LF, CR, "\r\n" or "\n\r"; the text after the last line end is the last line.
  void add_lines(const RAW& text, bool add_empty);
  // The pieces between occurrences of the separator text, the last one included; empty pieces
  // only with add_empty. An empty separator gives the whole text as one piece.
  void add_tokens(const char* text, const char* separator, bool add_empty);

  // ---- searching (negative bounds have the size added once; -1 for a miss) ----
  int find_first(const char* text, int first = 0, int last = -1) const;
  int find_first_ci(const char* text, int first = 0, int last = -1) const;
  bool contains(const char* text, int first = 0, int last = -1) const { return find_first(text, first, last) >= 0; }
  bool contains_ci(const char* text, int first = 0, int last = -1) const { return find_first_ci(text, first, last) >= 0; }
  // The first element whose leading bytes are the text.
  int find_first_begins(const RAW& text) const;
  template <class PRED>
  int find_first_if(PRED&& pred, int start = 0) const {
    const int n = this->get_size();
    if (start < 0) start += n;
    if (start < 0) container_error::index_out_of_bounds(this->error_app());
    for (int i = start; i < n; ++i)
      if (pred(this->get_data()[i])) return i;
    return -1;
  }
  // Unchecked: callers keep the index inside the array.
  TYPE element_copy(int i) const { return this->get_data()[i]; }
  TYPE get_at(int i) const { return this->element_at(i); }
  // _stricmp of the two texts (null counts as empty): the order of case-insensitive sorting.
  static int compare_ci(const char* a, const char* b);

  // ---- removing and filtering ----
  int remove(const char* text);
  int remove_ci(const char* text);
  // Removes the first equal element at or after first; its index or -1.
  int remove_first(const char* text, int first = 0);
  int remove_first_ci(const char* text, int first = 0);
  int remove(const string_array& a);
  int remove_ci(const string_array& a);
  string_array& operator-=(const string_array& a) {
    remove(a);
    return *this;
  }
  string_array operator-(const string_array& a) const;
  // Keeps only the elements the other array contains (case-insensitive), in their order.
  string_array& intersect_ci(const string_array& a);
  int remove_empty();
  // Keeps only the elements for which the predicate holds; returns how many were kept.
  template <class PRED>
  int keep_if(PRED&& pred) {
    int last = this->get_size() - 1;
    int kept = 0;
    int position = 0;
    for (int m; (m = find_first_if(pred, position)) >= 0;) {
      if (m > position) this->remove_at(position, m - position);
      last -= m - position;
      ++kept;
      ++position;
    }
    if (last >= position) this->remove_at(position, last - position + 1);
    return kept;
  }

  // ---- reshaping ----
  // Elements 0 to count - 1, or to size + count for a negative count (-1: all).
  string_array left(int count) const;
  void trim();
  void surround(const char* prefix, const char* suffix);
  // Both indexes are checked, then the two elements exchanged.
  void swap(int i, int j);
  // "<a><b><c>"; an empty array gives the empty text.
  RAW to_angle_text() const;
  static string_array from_angle_text(const RAW& text);
  // ["a", "b"], elements unescaped; with multi_line ", \r\n" between and "\r\n" before "]".
  RAW& to_text(RAW& out, bool multi_line) const;

  // The array dump, each element at depth above 0 as "\n\t[index] = text".
  dump_context& dump(dump_context& context) const override;
};

extern template class string_array<string, string>;

// The bracketed form of numeric arrays, laid out as string_array::to_text but unquoted.
string& to_text(const numeric_array<int>& a, string& out, bool multi_line);
string& to_text(const numeric_array<int64>& a, string& out, bool multi_line);
