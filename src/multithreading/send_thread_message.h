// The record of a message sent to another thread and waited for: the message and the event the
// receiver signals once it has processed it.
#pragma once

#include "object_model/object.h"
#include "platform/user/user.h"

class event;

class send_thread_message : virtual public object {
public:
  explicit send_thread_message(quelm::application* app);
  send_thread_message(const send_thread_message&) = delete;
  send_thread_message& operator=(const send_thread_message&) = delete;
  // Signals the event (a sender still waiting is let go) and destroys it.
  ~send_thread_message() override;

  MSG m_msg;
  int32 m_value = 0;
  event* m_done_event;
};
