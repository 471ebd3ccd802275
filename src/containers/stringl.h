// stringl: a string list that writes itself to a stream and reads itself back.
#pragma once

#include "containers/string_list.h"
#include "streams/serializable.h"

class stringl : virtual public string_list, virtual public file::serializable {
public:
  stringl() = default;
  stringl(const stringl& other) : object(other), list<string, const string&>(other), string_list(other), file::serializable() {}
  stringl& operator=(const stringl& other) {
    string_list::operator=(other);
    return *this;
  }
  ~stringl() override = default;

  // The element count as an int, then each string from head to tail.
  void write(file::ostream& stream) const override;
  // An int count (checked against the bytes left), then that many strings, each appended at the
  // tail; the strings read before a failure stay.
  void read(file::istream& stream) override;
};
