// message::base: a window or thread message as a signal_details record, with the object it is
// for and where its result goes.
#pragma once

#include "multithreading/signal_details.h"

namespace message {

// The number of the message that carries a record to the thread owning a dispatcher (the
// record in lParam, see message_carry.h).
constexpr UINT message_carry_details = 14000;

class base : public ::signal_details {
public:
  explicit base(quelm::application* app = nullptr);
  // The target is held; a null result pointer means the record's own result.
  base(quelm::application* app, object* ptarget, UINT umessage, WPARAM w, LPARAM l, LRESULT* presult = nullptr);
  // A message taken from a thread's queue: no target (window handles are not objects).
  base(quelm::application* app, const MSG& msg);
  // Takes the target, the message, both parameters and the first, second and fourth flag; the
  // third is cleared and the result goes to the copy's own result.
  base(const base& source);
  // Copies the target, the four flags and the result; a source writing to its own result makes
  // this record write to its own as well.
  base& operator=(const base& source);
  ~base() override;

  virtual void set_lresult(LRESULT value);
  virtual LRESULT* get_lresult();
  virtual void set(object* ptarget, UINT umessage, WPARAM w, LPARAM l);
  virtual void set(object* ptarget, UINT umessage, WPARAM w, LPARAM l, LRESULT* presult);

  // A message record that is not WM_PAINT nor the system timer.
  static bool is_input_message(const ::signal_details* pobj);
  static bool is_input_message(const MSG* pmsg);

  object* get_target() const { return m_ptarget.get(); }
  LRESULT get_own_result() const { return m_lresult; }
  bool get_message_flag(int i) const { return i >= 0 && i < 4 && m_flags[i]; }
  void set_message_flag(int i, bool value) {
    if (i >= 0 && i < 4) m_flags[i] = value;
  }

private:
  smart_pointer<object> m_ptarget;
  bool m_flags[4] = {false, false, false, true};
  LRESULT* m_plresult;
  LRESULT m_lresult = 0;
};

}  // namespace message
