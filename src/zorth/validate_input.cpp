// Integer input validation.
#include "zorth/validate_input.h"

#include "values/property_set.h"

namespace user {

// Checks an entered value against the owner's property set and adds one message for each rule it
// breaks. The rules don't stop one another, so a single value can collect several messages.
string_array<string> validate_integer_input(::object& owner, const var& value) {
  string_array<string> messages;
  const property_set* options = owner.get_property_set();
  if (options == nullptr) return messages;
  if (options->has("natural")) {
    const string text = value.get_string();
    bool digits = !text.is_empty();
    // An empty text fails because digits starts false; the loop stops at the first character
    // outside 0 to 9.
    for (strsize i = 0; digits && i < text.get_length(); ++i) digits = text[i] >= '0' && text[i] <= '9';
    if (!digits) messages.add(string("You should enter non negative integer."));
  }
  const int64 entered = value.int64();
  if (options->has("m_iMin")) {
    // Both bounds are inclusive: with m_iMin 3, 3 passes and 2 does not.
    const var& bound = options->find("m_iMin")->m_element2;
    if (entered < bound.int64()) messages.add(string("You should enter an integer greater or equal ") + bound.get_string());
  }
  if (options->has("m_iMax")) {
    const var& bound = options->find("m_iMax")->m_element2;
    if (entered > bound.int64()) messages.add(string("You should enter an integer lesser or equal ") + bound.get_string());
  }
  return messages;
}

}  // namespace user
