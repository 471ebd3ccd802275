// string_array::add of a variant: lives with the variant, which the container layer below it
// does not know.
#include "containers/string_array.h"

#include <charconv>

#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

// Appends the content of a variant to a string array: string, variant and int arrays and property
// sets give one entry per element, other values a single entry of their text, and an empty variant
// nothing. Elements of a variant array go through get_string, so a nested array is not walked
// itself. A property set contributes its values without their names.
template <class TYPE, class RAW>
void string_array<TYPE, RAW>::add(const var& value) {
  const var& v = value.referenced();
  if (v.is_empty()) return;
  switch (v.get_type()) {
    case var::type_stra:
      this->append(v.stra());
      return;
    case var::type_vara: {
      const var_array& a = const_cast<var&>(v).vara();
      for (int i = 0; i < a.get_size(); ++i) add(a.get_data()[i].get_string());
      return;
    }
    case var::type_inta: {
      const numeric_array<int>& a = const_cast<var&>(v).inta();
      for (int i = 0; i < a.get_size(); ++i) {
        // The longest int, -2147483648, takes 11 characters, so 16 are enough; to_chars writes no
        // terminator, hence the explicit length below.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, a.get_data()[i]).ptr;
        add(TYPE(string(digits, static_cast<strsize>(end - digits))));
      }
      return;
    }
    case var::type_propset:
      for (property* p : const_cast<var&>(v).propset()) add(p->get_value().get_string());
      return;
    default:
      if (auto* held = dynamic_cast<string_array<string, string>*>(v.get_object())) {
        this->append(*held);
        return;
      }
      add(v.get_string());
      return;
  }
}

template void string_array<string, string>::add(const var&);
