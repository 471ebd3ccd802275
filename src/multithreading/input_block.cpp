// Input blocking: where the system refuses it, input stays untouched and nothing is undone.
#include "multithreading/input_block.h"

#include "platform/user/user.h"

block_input::block_input(quelm::application* app) : object(app), m_mutex(app, true) {
  m_mutex.lock();
  m_blocked = BlockInput(TRUE) != FALSE;
}

block_input::~block_input() {
  if (m_blocked) BlockInput(FALSE);
  m_mutex.unlock();
}
