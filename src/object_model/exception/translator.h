// exception::translator: turns the processor faults of the thread that attaches it into
// standard_exception kinds thrown on that thread.
#pragma once

#include "object_model/object.h"
#include "platform/debug/fault.h"

namespace exception {

class translator : virtual public ::object {
public:
  translator() = default;
  // Destruction does not detach: the thread's ending sequence detaches first.
  ~translator() override = default;

  // Installs translate on the calling thread; false (and no change) when already attached.
  bool attach();
  // Puts back the routine that attach replaced; false when not attached. Call it on the
  // thread that attached.
  bool detach();
  bool is_attached() const { return m_attached; }

  // The thread's translator routine: throws the fault's exception for the thread's
  // application. Never returns.
  [[noreturn]] static void translate(unsigned int code, EXCEPTION_POINTERS* pointers);
  // The same mapping for this translator's own application, without the winrt row.
  [[noreturn]] void filter(EXCEPTION_POINTERS* pointers);

private:
  bool m_attached = false;
  _se_translator_function m_previous = nullptr;
};

}  // namespace exception
