// Events and event-like objects (change notifications) keep their own handle, which waits on
// several objects take from get_event_handle.
#pragma once

#include "multithreading/sync_object.h"

class event_base : public sync_object {
public:
  // Adopts a handle (owned); INVALID_HANDLE_VALUE stands for none yet.
  explicit event_base(HANDLE handle);
  ~event_base() override;

  HANDLE get_os_handle() const override { return m_event_handle; }
  virtual HANDLE get_event_handle() const { return m_event_handle; }
  // Called on every member of a wait set before and after the wait.
  virtual void before_wait() {}
  virtual void after_wait() {}

  // Whether the event is unsignalled; unlike the trial lock of other kinds it leaves a pending
  // signal in place, so asking never loses a wake-up.
  bool is_locked() override;

  // A zero-time wait gives WAIT_OBJECT_0 (consumes the signal of an auto-reset event).
  bool is_signaled() const;
  // Closes an owned current handle, then owns the given one.
  void attach(HANDLE handle);
  // The handle stays but is no longer closed by this object.
  void detach() { m_owns_event = false; }

protected:
  // Shares the source's event handle without owning it.
  event_base(const event_base& source);
  void close_event_handle() noexcept;

  HANDLE m_event_handle;
  bool m_owns_event = true;
};
