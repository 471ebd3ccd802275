// Arrays of numbers: division in place and whole-array difference and concatenation.
#pragma once

#include "containers/comparable_array.h"

template <class TYPE>
class numeric_array
    : public comparable_array<TYPE, const TYPE&,
                              comparable_eq_array<TYPE, const TYPE&, raw_array<TYPE, const TYPE&, allocator::nodef>>> {
  using base = comparable_array<TYPE, const TYPE&,
                                comparable_eq_array<TYPE, const TYPE&, raw_array<TYPE, const TYPE&, allocator::nodef>>>;

public:
  numeric_array() = default;
  // Each value of [first, last) appended in order.
  numeric_array(const TYPE* first, const TYPE* last) {
    for (; first < last; ++first) this->add(*first);
  }
  numeric_array(const numeric_array& a) : object(), base(a) {}
  // Takes over the buffer; the source is left empty without one.
  numeric_array(numeric_array&& a) noexcept : object(), base(std::move(a)) {}
  numeric_array& operator=(const numeric_array& a) {
    base::operator=(a);
    return *this;
  }
  numeric_array& operator=(numeric_array&& a) {
    base::operator=(std::move(a));
    return *this;
  }

  // Every element divided in place (integer division for integers).
  void divide(TYPE divisor) {
    TYPE* p = this->get_data();
    for (int i = 0; i < this->get_size(); ++i) p[i] /= divisor;
  }

  numeric_array operator+(const numeric_array& a) const {
    numeric_array result(*this);
    result.append(a);
    return result;
  }
  numeric_array operator-(const numeric_array& a) const {
    numeric_array result(*this);
    result.remove(a);
    return result;
  }
};
