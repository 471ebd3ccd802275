// string_list: a linked list of strings that splits a text into its elements, joins a range of
// them into one text, finds a text and dumps its texts.
#pragma once

#include "containers/list.h"
#include "text/string.h"

class string_list : virtual public list<string, const string&> {
  using base = list<string, const string&>;

public:
  string_list() = default;
  string_list(const string_list& other) : object(other), base(other) {}
  string_list& operator=(const string_list& other) {
    base::operator=(other);
    return *this;
  }
  ~string_list() override = default;

  // The first node whose string has the text's length and bytes, from the head or from the node
  // after the start node.
  node* find(const char* text, node* start = nullptr) const;
  node* find(const string& text, node* start = nullptr) const;

  // Replaces the elements with the pieces of the text between occurrences of the separator
  // text; empty pieces stay. An empty separator gives the whole text as one piece.
  void explode(const char* separator, const string& text);
  // The elements from index start to the end index joined with the separator. A negative start
  // counts from the end; a negative count gives the end index count + size (-1: the last
  // element), otherwise start + count - 1. Indexes outside the list are left out.
  string& join(string& out, const char* separator, int start = 0, int count = -1) const;
  string& join_reverse(string& out, const char* separator, int start = 0, int count = -1) const;

  // The object line, "with N elements", at depth above 0 "\n\t" and every text, then "\n".
  dump_context& dump(dump_context& context) const override;

private:
  string& join_range(string& out, const char* separator, int start, int count, bool reverse) const;
};
