// The plain-named map instances; their pointer values are not owned.
#pragma once

#include "containers/map.h"
#include "text/string.h"

// A map reached through a virtual base, adding nothing.
template <class MAP>
class named_map : virtual public MAP {
public:
  explicit named_map(int block_size = 10) : object(), MAP(block_size) {}
  named_map(const named_map& other) : object(), MAP(other) {}
  named_map& operator=(const named_map& other) {
    MAP::operator=(other);
    return *this;
  }
};

using map_word_to_ptr = named_map<map<unsigned short, unsigned short, void*, void*>>;
using map_word_to_ob = named_map<map<unsigned short, unsigned short, object*, object*>>;
using map_string_to_ptr = named_map<map<string, const string&, void*, void*>>;
using map_string_to_ob = named_map<map<string, const string&, object*, object*>>;
using map_ptr_to_word = named_map<map<void*, void*, unsigned short, unsigned short>>;
using map_ptr_to_ptr = named_map<map<void*, void*, void*, void*>>;
