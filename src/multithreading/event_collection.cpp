// Waits on a set of events with callbacks served inside the wait.
#include "multithreading/event_collection.h"

#include "multithreading/event_base.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_sync.h"
#include "values/datetime.h"

// Keeps two parallel arrays, the handles given to the system and the members with their callbacks,
// so that one index names the same event in both; adding and removing must change both alike. wait
// blocks on the handles, serves callbacks itself and goes on until a member without a callback is
// signalled, the time runs out or the wait fails. find_next then polls the members behind that
// result, so events signalled together can be taken one after another. Members are plain pointers
// that are not deleted here.
event_collection::event_collection(quelm::application* app) : object(app) {}

event_collection::event_collection(const event_collection& source) : object(source) {
  throw void_implementation_exception(source.get_app());
}

event_collection& event_collection::operator=(const event_collection&) {
  throw void_implementation_exception(get_app());
}

bool event_collection::add(event_base* waitable) { return add(waitable, nullptr); }

bool event_collection::add(event_base* waitable, waitable_callback* callback) {
  if (get_count() >= maximum_count) return false;
  // The handle is read once, here. A member that attaches another handle later must be removed and
  // added again, or the wait goes on using the old one.
  m_handles.push_back(waitable->get_event_handle());
  m_elements.push_back({waitable, callback});
  if (callback != nullptr) ++m_callback_count;
  return true;
}

// With 60 members here, a set of 3 is merged, while one of 4 is refused and changes nothing.
bool event_collection::add(const event_collection& other) {
  // A merge may give at most 63 members.
  if (get_count() + other.get_count() >= maximum_count) return false;
  m_handles.insert(m_handles.end(), other.m_handles.begin(), other.m_handles.end());
  m_elements.insert(m_elements.end(), other.m_elements.begin(), other.m_elements.end());
  m_callback_count += other.m_callback_count;
  return true;
}

void event_collection::remove(int32 index) {
  if (index < 0 || index >= get_count()) throw range_error(get_app(), "event_collection::remove: index out of bounds");
  if (m_elements[static_cast<std::size_t>(index)].callback != nullptr) --m_callback_count;
  m_handles.erase(m_handles.begin() + index);
  m_elements.erase(m_elements.begin() + index);
}

// Takes out the first entry only, so an event added twice stays in once; an unknown pointer
// changes nothing.
void event_collection::remove(event_base* waitable) {
  for (int32 i = 0; i < get_count(); ++i) {
    if (m_elements[static_cast<std::size_t>(i)].waitable == waitable) {
      remove(i);
      return;
    }
  }
}

void event_collection::clear() {
  std::vector<HANDLE>().swap(m_handles);
  std::vector<waitable_element>().swap(m_elements);
  m_callback_count = 0;
}

wait_result event_collection::wait() { return wait(duration::infinite()); }

wait_result event_collection::wait(const duration& limit) {
  if (is_empty()) return wait_result(wait_result::code_failed);
  const uint32 total = wait_milliseconds(limit);
  for (int32 i = 0; i < get_count(); ++i) m_elements[static_cast<std::size_t>(i)].waitable->before_wait();
  const uint64 start = get_millis();
  bool handled = false;
  DWORD result = WAIT_TIMEOUT;
  // Members are read anew on every pass: a callback may remove members.
  for (;;) {
    const DWORD count = static_cast<DWORD>(get_count());
    if (count == 0) {
      result = WAIT_FAILED;
      break;
    }
    if (total != 0) {
      const uint64 elapsed = get_millis() - start;
      if (total != INFINITE && elapsed >= total) {
        result = WAIT_TIMEOUT;
      } else {
        // The limit covers the whole call, callbacks included: with 500 ms given and 200 ms gone,
        // the next pass waits at most 300 ms.
        const DWORD left = total == INFINITE ? INFINITE : static_cast<DWORD>(total - elapsed);
        // The wait is alertable, and WAIT_IO_COMPLETION only says that a queued routine ran. No
        // member was signalled, so the wait is taken up again.
        do {
          result = WaitForMultipleObjectsEx(count, m_handles.data(), FALSE, left, TRUE);
        } while (result == WAIT_IO_COMPLETION);
      }
    } else {
      result = WaitForMultipleObjectsEx(count, m_handles.data(), FALSE, 0, FALSE);
    }
    if (m_callback_count == 0 || result == WAIT_TIMEOUT || result == WAIT_FAILED) {
      if (m_callback_count == 0) handled = true;
      break;
    }
    DWORD index;
    if (result < count) {
      index = result - WAIT_OBJECT_0;
    } else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) {
      index = result - WAIT_ABANDONED_0;
    } else {
      throw range_error(get_app(), "signaled index out of range");
    }
    // Copied, because the callback may remove members and so move or destroy the array element.
    const waitable_element signalled = m_elements[index];
    if (signalled.callback != nullptr) {
      signalled.callback->callback(signalled.waitable);
    } else {
      handled = true;
    }
    // Later members signalled meanwhile: callbacks are served, the first plain member is the result.
    for (DWORD j = index + 1; j < static_cast<DWORD>(get_count()); ++j) {
      const waitable_element member = m_elements[j];
      // Once a plain member is the result, further plain ones are not even polled: the poll would
      // consume an auto-reset signal that find_next can still report.
      if (member.callback == nullptr && handled) continue;
      const DWORD polled = WaitForSingleObjectEx(m_handles[j], 0, FALSE);
      // A poll that fails is no signal: its code would name no member.
      if (polled == WAIT_TIMEOUT || polled == WAIT_FAILED) continue;
      if (member.callback != nullptr) {
        member.callback->callback(member.waitable);
      } else {
        // Builds the code the system's wait would have given: WAIT_OBJECT_0 or WAIT_ABANDONED_0
        // plus the index, so member 5 gives 5 when signalled normally.
        result = polled + j;
        handled = true;
      }
    }
    if (handled) break;
  }
  for (int32 i = 0; i < get_count(); ++i) m_elements[static_cast<std::size_t>(i)].waitable->after_wait();
  return wait_result(result, static_cast<uint32>(get_count()));
}

wait_result event_collection::find_next(const wait_result& previous) {
  const int32 code = previous.code();
  int32 after;
  if (code <= wait_result::code_abandoned_0) {
    // Abandoned members count downwards from code_abandoned_0, so a code 2 below it means member 2
    // and the search starts at member 3.
    after = wait_result::code_abandoned_0 - code;
  } else if (code < 0) {
    throw range_error(get_app(), "no element signaled");
  } else {
    after = code;
  }
  for (int32 j = after + 1; j < get_count(); ++j) {
    if (m_elements[static_cast<std::size_t>(j)].callback != nullptr) continue;
    if (WaitForSingleObjectEx(m_handles[static_cast<std::size_t>(j)], 0, FALSE) != WAIT_TIMEOUT) return wait_result(j);
  }
  return wait_result(wait_result::code_failed);
}
