// What the service tests share: how long they wait for the dispatcher, whether it ended well, and
// the states the services reported, in order.
#pragma once

#include <chrono>
#include <future>
#include <vector>

#include "platform/services/services.h"

constexpr DWORD bound_ms = 10000;

inline bool ended(std::future<BOOL>& dispatcher) {
  return dispatcher.wait_for(std::chrono::milliseconds(bound_ms)) == std::future_status::ready && dispatcher.get();
}

inline std::vector<DWORD> reported_states() {
  std::vector<DWORD> states;
  SERVICE_STATUS status;
  for (DWORD i = 0; platform::service_status_report(i, &status); ++i) states.push_back(status.dwCurrentState);
  return states;
}
