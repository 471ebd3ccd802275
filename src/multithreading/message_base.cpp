// Message records.
#include "multithreading/message_base.h"

#include "platform/user/user_messages.h"

namespace message {

// Holds a message's number, parameters, target and result slot as one record. The result pointer
// aims either at the record's own m_lresult or at a variable of the caller, and set_lresult writes
// through it. Since it may point into the record itself, copying has to re-aim it instead of
// taking the address over.
base::base(quelm::application* app) : ::signal_details(app), m_plresult(&m_lresult) {}

base::base(quelm::application* app, object* ptarget, UINT umessage, WPARAM w, LPARAM l, LRESULT* presult)
    : ::signal_details(app), m_ptarget(ptarget), m_plresult(presult != nullptr ? presult : &m_lresult) {
  message = umessage;
  wparam = w;
  lparam = l;
}

base::base(quelm::application* app, const MSG& msg) : base(app, nullptr, msg.message, msg.wParam, msg.lParam) {}

// The source's result value is not taken over: the copy starts at 0, and writing to it leaves the
// source's result alone.
base::base(const base& source)
    : ::signal_details(source.get_app()), m_ptarget(source.m_ptarget), m_plresult(&m_lresult) {
  message = source.message;
  wparam = source.wparam;
  lparam = source.lparam;
  m_flags[0] = source.m_flags[0];
  m_flags[1] = source.m_flags[1];
  m_flags[2] = false;
  m_flags[3] = source.m_flags[3];
}

// A pointer to a caller's variable is shared afterwards, so that variable must outlive both
// records.
base& base::operator=(const base& source) {
  if (&source == this) return *this;
  m_ptarget = source.m_ptarget;
  for (int i = 0; i < 4; ++i) m_flags[i] = source.m_flags[i];
  m_lresult = source.m_lresult;
  // Pointing into the source would outlive it.
  m_plresult = source.m_plresult == &source.m_lresult ? &m_lresult : source.m_plresult;
  return *this;
}

base::~base() = default;

void base::set_lresult(LRESULT value) {
  if (m_plresult != nullptr) *m_plresult = value;
}

LRESULT* base::get_lresult() { return m_plresult; }

void base::set(object* ptarget, UINT umessage, WPARAM w, LPARAM l) { set(ptarget, umessage, w, l, &m_lresult); }

void base::set(object* ptarget, UINT umessage, WPARAM w, LPARAM l, LRESULT* presult) {
  m_ptarget = ptarget;
  message = umessage;
  wparam = w;
  lparam = l;
  m_plresult = presult != nullptr ? presult : &m_lresult;
}

// The cast yields null for a null pointer or another kind of record, and both answer false.
bool base::is_input_message(const ::signal_details* pobj) {
  const auto* pbase = dynamic_cast<const base*>(pobj);
  return pbase != nullptr && pbase->message != WM_PAINT && pbase->message != WM_SYSTIMER;
}

bool base::is_input_message(const MSG* pmsg) {
  return pmsg != nullptr && pmsg->message != WM_PAINT && pmsg->message != WM_SYSTIMER;
}

}  // namespace message
