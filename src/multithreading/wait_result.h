// The outcome of every wait: the index of the signalled object, a time-out, a failure or an
// abandoned mutex, in one signed 32-bit code.
#pragma once

#include "object_model/types.h"

class duration;

class wait_result {
public:
  static constexpr int32 code_timed_out = -1;
  static constexpr int32 code_failed = -3;
  static constexpr int32 code_abandoned_0 = -10;

  constexpr wait_result() noexcept = default;
  constexpr explicit wait_result(int32 code) noexcept : m_code(code) {}
  // Decodes a system wait result for a wait on `count` objects; a value that is none of the
  // known ones leaves the code as it was (failed).
  wait_result(uint32 os_result, uint32 count) noexcept;

  int32 code() const noexcept { return m_code; }
  bool succeeded() const noexcept { return m_code >= 0; }
  bool signaled() const noexcept { return m_code >= 0; }
  bool timed_out() const noexcept { return m_code == code_timed_out; }
  bool failed() const noexcept { return m_code == code_failed; }
  bool abandoned() const noexcept { return m_code <= code_abandoned_0; }
  // range_error "signaled index out of range" unless an object was signalled.
  int32 signaled_index() const;
  // range_error "abandoned index out of range" unless a mutex was abandoned.
  int32 abandoned_index() const;

  bool operator==(const wait_result&) const noexcept = default;

private:
  int32 m_code = code_failed;
};

// Milliseconds for a system wait: INFINITE only for the infinite duration; a finite length of
// 0xFFFFFFFF ms or more waits 0xFFFFFFFE ms, and a length already past (negative) waits no time.
uint32 wait_milliseconds(const duration& limit) noexcept;
