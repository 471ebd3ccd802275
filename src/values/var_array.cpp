// var_array: construction, adding, set operators, searches, removal and joining.
#include "values/var_array.h"

#include <cstring>

#include "object_model/exception/dump_context.h"
#include "text/parse/msvc_runtime.h"

var_array::var_array(const var_array& a) : object(), base() { operator=(a); }

var_array::var_array(const numeric_array<int>& a) {
  for (int i = 0; i < a.get_size(); ++i) add(var(a.get_data()[i]));
}

var_array::var_array(const string_array<>& a) {
  for (int i = 0; i < a.get_size(); ++i) add(var(a.get_data()[i]));
}

namespace {
// The first elements tell whether the array's values were cut in order from an arena's chunks.
bool in_arena_order(const var* p, int n) {
  for (int i = 0; i < n && i < 8; ++i)
    if (p[i].held_in_arena()) return true;
  return false;
}
}  // namespace

var_array::~var_array() {
  // The elements go front to back as the array would free them. What each one's free touches
  // is asked for level by level ahead of it (prefetch_level), each level a few elements after
  // the one it reads, so the waits on memory overlap instead of following one another. Values
  // read from text into an arena lie in that order already: the processor's prefetching keeps
  // ahead of their frees, and asking again would only wait on the same memory sooner.
  var* const p = get_data();
  const int n = get_count();
  // A short array is freed as it stands: whoever freed it asked for it ahead of time, and its
  // elements lie together in the block that holds them.
  if (n <= 8) return;
  if (in_arena_order(p, n)) return;
  constexpr int levels = 3;
  constexpr int spacing = 4;
  for (int i = 0; i < n + levels * spacing; ++i) {
    for (int level = 0; level < levels; ++level) {
      const int k = i - level * spacing;
      if (k >= 0 && k < n) p[k].prefetch_level(level);
    }
    const int done = i - levels * spacing;
    if (done >= 0) p[done].release_for_teardown();
  }
}

var_array& var_array::operator=(const var_array& a) {
  if (&a == this) return *this;
  remove_all();
  for (int i = 0; i < a.get_size(); ++i) add(a.get_data()[i]);
  return *this;
}

int var_array::add(var value) {
  if (value.get_type() == var::type_skip) return -1;
  return base::add(value);
}

int var_array::append(const var_array& a) {
  append(static_cast<const array_base&>(a));
  return get_size();
}

int var_array::append(const array_base& a) {
  const int old = get_size();
  // A copy first: appending an array to itself reads elements that growth moves.
  const int n = a.get_size();
  if (&a == this) {
    var_array copy(*this);
    for (int i = 0; i < n; ++i) add(copy.get_data()[i]);
  } else {
    for (int i = 0; i < n; ++i) add(a.get_data()[i]);
  }
  return old;
}

int var_array::add_unique(const var_array& a) {
  const var_array source(a);
  int added = 0;
  for (int i = 0; i < source.get_size(); ++i) {
    if (find(source.get_data()[i]) < 0 && add(source.get_data()[i]) >= 0) ++added;
  }
  return added;
}

var_array var_array::operator+(var_array a) const {
  var_array r(*this);
  r.append(a);
  return r;
}

var_array var_array::operator+(var v) const {
  var_array r(*this);
  r.add(std::move(v));
  return r;
}

var_array& var_array::operator+=(var_array a) {
  append(a);
  return *this;
}

var_array& var_array::operator+=(var v) {
  add(std::move(v));
  return *this;
}

var_array var_array::operator-(var_array a) const {
  var_array r(*this);
  r.remove(a);
  return r;
}

var_array var_array::operator-(var v) const {
  var_array r(*this);
  r.remove(v);
  return r;
}

var_array& var_array::operator-=(var_array a) {
  remove(a);
  return *this;
}

var_array& var_array::operator-=(var v) {
  remove(v);
  return *this;
}

int var_array::start_index(int start) const {
  if (start < 0) start += get_size();
  if (start < 0) container_error::index_out_of_bounds(error_app());
  return start;
}

template <class MATCH>
int var_array::find_if(MATCH&& match, int start) const {
  const int n = get_size();
  for (int i = start_index(start); i < n; ++i)
    if (match(get_data()[i])) return i;
  return -1;
}

template <class MATCH>
int var_array::count_in(MATCH&& match, int first, int last) const {
  const int n = get_size();
  first = start_index(first);
  if (last < 0 || last >= n) last = n - 1;
  int count = 0;
  for (int i = first; i <= last; ++i)
    if (match(get_data()[i])) ++count;
  return count;
}

namespace {

auto equal_to(const var& value) {
  return [&value](const var& e) { return e.compare(value) == 0; };
}
auto text_equal(const char* text) {
  return [t = text == nullptr ? "" : text](const var& e) { return std::strcmp(e.get_string(), t) == 0; };
}
auto text_equal_ci(const char* text) {
  return [t = text == nullptr ? "" : text](const var& e) { return msvc::stricmp(e.get_string(), t) == 0; };
}

}  // namespace

int var_array::find(const var& value, int start) const { return find_if(equal_to(value), start); }
int var_array::find(const char* text, int start) const { return find_if(text_equal(text), start); }
int var_array::find_ci(const char* text, int start) const { return find_if(text_equal_ci(text), start); }

bool var_array::contains(const var& value, int, int, int count) const {
  // Each further search starts past the previous hit, so count occurrences are needed.
  int at = -1;
  for (int run = 0; run < count; ++run) {
    at = find(value, at + 1);
    if (at < 0) return false;
  }
  return true;
}

bool var_array::contains(const char* text, int first, int last, int count) const {
  return count_in(text_equal(text), first, last) >= (count < 1 ? 1 : count);
}

bool var_array::contains_ci(const char* text, int first, int last, int count) const {
  return count_in(text_equal_ci(text), first, last) >= (count < 1 ? 1 : count);
}

int var_array::remove(const var& value) {
  const var keep(value);  // the value may be one of the elements
  int removed = 0;
  for (int i = find(keep, 0); i >= 0; i = find(keep, i)) {
    remove_at(i);
    ++removed;
  }
  return removed;
}

int var_array::remove(const var_array& a) {
  if (&a == this) {
    const int old = get_size();
    remove_all();
    return old;
  }
  int removed = 0;
  for (int i = 0; i < a.get_size(); ++i) removed += remove(a.get_data()[i]);
  return removed;
}

int var_array::remove_first(const var& value, int start) {
  const int i = find(value, start);
  if (i >= 0) remove_at(i);
  return i;
}

int var_array::remove_first(const char* text, int start) {
  const int i = find(text, start);
  if (i >= 0) remove_at(i);
  return i;
}

int var_array::remove_first_ci(const char* text, int start) {
  const int i = find_ci(text, start);
  if (i >= 0) remove_at(i);
  return i;
}

int var_array::remove(const char* text, int start, int min_count, int limit) {
  if (!contains(text, start, -1, min_count)) return 0;
  const string t(text == nullptr ? "" : text);
  int removed = 0;
  for (int i = find(t.c_str(), start); i >= 0 && (limit < 0 || removed < limit); i = find(t.c_str(), i)) {
    remove_at(i);
    ++removed;
  }
  return removed;
}

int var_array::remove_ci(const char* text, int start, int min_count, int limit) {
  if (!contains_ci(text, start, -1, min_count)) return 0;
  const string t(text == nullptr ? "" : text);
  int removed = 0;
  for (int i = find_ci(t.c_str(), start); i >= 0 && (limit < 0 || removed < limit); i = find_ci(t.c_str(), i)) {
    remove_at(i);
    ++removed;
  }
  return removed;
}

string var_array::implode(const char* glue) const {
  string s;
  const char* g = glue == nullptr ? "" : glue;
  for (int i = 0; i < get_size(); ++i) {
    if (i > 0) s += g;
    s += get_data()[i].get_string();
  }
  return s;
}

dump_context& var_array::dump(dump_context& context) const {
  object::dump(context);
  for (int i = 0; i < get_size(); ++i) {
    context << "\n\t[" << i << "] = " << get_data()[i].dump().c_str();
  }
  return context;
}
