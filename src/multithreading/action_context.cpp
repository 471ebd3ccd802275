// action::context: the objects an action came through.
#include "multithreading/action_context.h"

namespace action {

void context::add(::object* source) { m_objecta.add(source); }

int context::find(const ::object* source) const {
  if (source == nullptr) return -1;
  const int count = m_objecta.get_size();
  for (int i = 0; i < count; ++i) {
    if (m_objecta.get_data()[i].get() == source) return i;
  }
  return -1;
}

}  // namespace action
