// The work-item pool: one detached thread per long item, a few shared workers for the rest.
#include "platform/kernel/kernel_work.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

struct work_item {
  LPTHREAD_START_ROUTINE function;
  LPVOID context;
};

void run_item(const work_item& item) {
  // An exception leaving a work item would end the process from a pool thread; Windows ends the
  // item there too, so it is dropped here.
  try {
    item.function(item.context);
  } catch (...) {
  }
}

class shared_pool {
public:
  bool queue(const work_item& item) {
    std::unique_lock lock(m_lock);
    m_items.push_back(item);
    if (m_idle == 0 && m_workers < kMaxWorkers) {
      try {
        std::thread(&shared_pool::work, this).detach();
        ++m_workers;
      } catch (const std::system_error&) {
        if (m_workers == 0) {
          m_items.pop_back();
          return false;
        }
      }
    }
    lock.unlock();
    m_ready.notify_one();
    return true;
  }

private:
  static constexpr int kMaxWorkers = 4;

  void work() {
    std::unique_lock lock(m_lock);
    for (;;) {
      ++m_idle;
      m_ready.wait(lock, [this] { return !m_items.empty(); });
      --m_idle;
      const work_item item = m_items.front();
      m_items.pop_front();
      lock.unlock();
      run_item(item);
      lock.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<work_item> m_items;
  int m_workers = 0;
  int m_idle = 0;
};

// Left to the process's end: its workers never return, and they may run while statics are torn down.
shared_pool& pool() {
  static shared_pool* const instance = new shared_pool();
  return *instance;
}

}  // namespace

BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, LPVOID context, ULONG flags) {
  if (function == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const work_item item{function, context};
  if ((flags & WT_EXECUTELONGFUNCTION) != 0) {
    try {
      std::thread([item] { run_item(item); }).detach();
      return TRUE;
    } catch (const std::system_error&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  if (!pool().queue(item)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}
