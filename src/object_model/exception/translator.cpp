// exception::translator: attach and detach of the per-thread fault routine, and the mapping.
#include "object_model/exception/translator.h"

#include "object_model/exception/standard_exception.h"

namespace exception {

bool translator::attach() {
  // A second attach would save translate as its own predecessor, and detach would then reinstall
  // it instead of the earlier routine.
  if (m_attached) return false;
  m_previous = _set_se_translator(&translator::translate);
  m_attached = true;
  return true;
}

bool translator::detach() {
  if (!m_attached) return false;
  _set_se_translator(m_previous);
  m_previous = nullptr;
  m_attached = false;
  return true;
}

// The code parameter stays unnamed because the exception record behind pointers carries the same
// value.
void translator::translate(unsigned int, EXCEPTION_POINTERS* pointers) {
  throw_standard_exception(get_thread_app(), pointers, true);
}

void translator::filter(EXCEPTION_POINTERS* pointers) { throw_standard_exception(get_app(), pointers, false); }

}  // namespace exception
