// The resolve server: a thread with a handler of its own that listens on 127.0.0.1 at the given
// port and answers resolve sockets (resolv_socket.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "multithreading/go_thread.h"

namespace sockets {

class resolv_server final : public go_thread {
public:
  // Starts the thread at once.
  resolv_server(quelm::application* app, std::uint16_t port);

  void go() override;
  // Listening (the bind succeeded) and not yet told to quit.
  bool ready() const { return m_ready.load(); }
  // The loop ends within half a second.
  void quit() { m_quit.store(true); }

private:
  std::atomic<bool> m_quit{false};
  std::uint16_t m_port;
  std::atomic<bool> m_ready{false};
};

}  // namespace sockets
