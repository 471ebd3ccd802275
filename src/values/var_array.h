// var_array: the ordered list of variants, with set-like operators, searches, removals and
// the joining of its elements into text.
#pragma once

#include "containers/array.h"
#include "values/var.h"

class var_array : public array<var, const var&, allocator::def> {
  using base = array<var, const var&, allocator::def>;

public:
  var_array() = default;
  var_array(const var_array& a);
  explicit var_array(const numeric_array<int>& a);
  explicit var_array(const string_array<>& a);
  ~var_array() override;
  var_array& operator=(const var_array& a);

  // ---- adding (a var of the skip kind is never stored) ----
  // The new element's index, or -1 for a skip var.
  int add(var value);
  // Answers the new count.
  int append(const var_array& a);
  // The array slot: answers the old count.
  int append(const array_base& a) override;
  // Appends each element of the other not held yet; answers how many were appended.
  int add_unique(const var_array& a);

  var_array operator+(var_array a) const;
  var_array operator+(var v) const;
  var_array& operator+=(var_array a);
  var_array& operator+=(var v);
  var_array operator-(var_array a) const;
  var_array operator-(var v) const;
  var_array& operator-=(var_array a);
  var_array& operator-=(var v);

  // ---- searches: a negative start counts from the end; -1 for a miss ----
  int find(const var& value, int start = 0) const;
  int find(const char* text, int start = 0) const;
  int find_ci(const char* text, int start = 0) const;
  // True when the value occurs at least count times (first and last are not used).
  bool contains(const var& value, int first = 0, int last = -1, int count = 1) const;
  // True when at least count elements in [first, last] (last < 0: to the end) have the text.
  bool contains(const char* text, int first = 0, int last = -1, int count = 1) const;
  bool contains_ci(const char* text, int first = 0, int last = -1, int count = 1) const;

  // ---- removal ----
  int remove(const var& value);
  int remove(const var_array& a);
  int remove_first(const var& value, int start = 0);
  int remove_first(const char* text, int start = 0);
  int remove_first_ci(const char* text, int start = 0);
  // Removes matches from start on, at most limit of them (all when limit < 0), but only when
  // at least min_count elements match; answers the number removed.
  int remove(const char* text, int start, int min_count, int limit);
  int remove_ci(const char* text, int start, int min_count, int limit);

  string implode(const char* glue) const;

  dump_context& dump(dump_context& context) const override;

  // JSON text (values/json.h); `end` points at the last character of the text.
  void parse_json(const char*& cursor, const char* end);
  void parse_json(const char*& cursor);
  string& write_json(string& out, bool multi_line = false) const;
  // The element count, then each var in its binary form; reading appends the vars read.
  void write(file::ostream& stream) const;
  void read(file::istream& stream);

private:
  int start_index(int start) const;
  template <class MATCH>
  int find_if(MATCH&& match, int start) const;
  template <class MATCH>
  int count_in(MATCH&& match, int first, int last) const;
};
