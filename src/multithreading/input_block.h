// A guard that blocks the user's keyboard and mouse input while it lives.
#pragma once

#include "multithreading/mutex.h"
#include "object_model/object.h"

class block_input : virtual public object {
public:
  explicit block_input(quelm::application* app);
  ~block_input() override;

  block_input(const block_input&) = delete;
  block_input& operator=(const block_input&) = delete;

  // True when blocking was granted (and is undone by the destructor).
  bool is_blocked() const { return m_blocked; }

  ::mutex m_mutex;
  bool m_blocked = false;
};
