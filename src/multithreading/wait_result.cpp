// Decoding of system wait results and the millisecond form of a wait limit.
#include "multithreading/wait_result.h"

#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"
#include "values/datetime.h"

wait_result::wait_result(uint32 os_result, uint32 count) noexcept {
  if (os_result == WAIT_TIMEOUT) {
    m_code = code_timed_out;
  } else if (os_result == WAIT_FAILED) {
    m_code = code_failed;
  } else if (os_result >= WAIT_ABANDONED_0 && os_result < WAIT_ABANDONED_0 + count) {
    m_code = code_abandoned_0 - static_cast<int32>(os_result - WAIT_ABANDONED_0);
  } else if (os_result < count) {
    m_code = static_cast<int32>(os_result);
  }
}

int32 wait_result::signaled_index() const {
  if (m_code < 0) throw range_error(get_thread_app(), "signaled index out of range");
  return m_code;
}

int32 wait_result::abandoned_index() const {
  if (m_code > code_abandoned_0) throw range_error(get_thread_app(), "abandoned index out of range");
  return code_abandoned_0 - m_code;
}

uint32 wait_milliseconds(const duration& limit) noexcept {
  if (limit.is_infinite()) return INFINITE;
  // Wide arithmetic: seconds near the int64 limits must not wrap into a short wait.
  const __int128 total = static_cast<__int128>(limit.get_nanoseconds() / 1000000) +
                         static_cast<__int128>(limit.get_seconds()) * 1000;
  if (total >= static_cast<__int128>(INFINITE)) return INFINITE - 1;
  // A negative length would otherwise pass on as a wait of nearly fifty days.
  if (total < 0) return 0;
  return static_cast<uint32>(total);
}
