// A wait set of up to 64 events; members with a callback are served inside the wait, which goes
// on until a member without one is signalled.
#pragma once

#include <vector>

#include "multithreading/wait_result.h"
#include "object_model/object.h"
#include "platform/kernel/win_types.h"

class duration;
class event_base;

class waitable_callback {
public:
  virtual ~waitable_callback() = default;
  virtual void callback(event_base* waitable) = 0;
};

class event_collection : public object {
public:
  static constexpr int32 maximum_count = 64;

  struct waitable_element {
    event_base* waitable = nullptr;
    waitable_callback* callback = nullptr;
    bool operator==(const waitable_element&) const = default;
  };

  explicit event_collection(quelm::application* app = nullptr);
  // void_implementation_exception: a wait set is never copied.
  event_collection(const event_collection& source);
  event_collection& operator=(const event_collection& source);

  // False when the set is full (64 members).
  bool add(event_base* waitable);
  bool add(event_base* waitable, waitable_callback* callback);
  // Merges another set; false when the two together reach 64.
  bool add(const event_collection& other);
  // range_error "event_collection::remove: index out of bounds" past the last member.
  void remove(int32 index);
  void remove(event_base* waitable);
  void clear();
  bool is_empty() const { return get_count() < 1; }
  int32 get_count() const { return static_cast<int32>(m_elements.size()); }
  int32 get_callback_count() const { return m_callback_count; }

  virtual wait_result wait(const duration& limit);
  virtual wait_result wait();
  // The next member without callback after the previous result's member that is signalled now
  // (polled, so an auto-reset member is consumed); -3 when none. range_error "no element
  // signaled" after a time-out or failure.
  wait_result find_next(const wait_result& previous);

private:
  std::vector<HANDLE> m_handles;
  std::vector<waitable_element> m_elements;
  int32 m_callback_count = 0;
};
