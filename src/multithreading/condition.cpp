// Conditions: a condition variable slept on under the object's own critical section.
#include "multithreading/condition.h"

#include <new>

#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"
#include "values/datetime.h"

namespace {
quelm::application* required(quelm::application* app) {
  if (app == nullptr) throw invalid_argument_exception(get_thread_app());
  return app;
}
}  // namespace

condition::condition(quelm::application* app) : object(required(app)), m_variable(new CONDITION_VARIABLE) {
  InitializeConditionVariable(m_variable);
}

condition::~condition() { delete m_variable; }

HANDLE condition::get_os_handle() const { throw not_supported_exception(get_app()); }

bool condition::lock(const duration& limit) { return wait(limit).code() >= 0; }

wait_result condition::wait(const duration& limit) {
  // The system requires the sleeper to hold the section; the section is recursive, so a caller
  // that already holds it keeps its hold across the sleep.
  critical_section_lock hold(&m_section);
  if (SleepConditionVariableCS(m_variable, m_section, wait_milliseconds(limit)) != FALSE) return wait_result(0);
  return wait_result(GetLastError() == ERROR_TIMEOUT ? wait_result::code_timed_out : wait_result::code_failed);
}

wait_result condition::wait() { return wait(duration::infinite()); }

bool condition::wake_all() {
  WakeAllConditionVariable(m_variable);
  return true;
}

bool condition::wake_one() {
  WakeConditionVariable(m_variable);
  return true;
}
