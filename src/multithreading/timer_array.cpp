// Timers by id: creation replaces, deletion never leaves a timer behind unreleased.
#include "multithreading/timer_array.h"

#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "text/string_format.h"

namespace quelm {

namespace {
// Below this elapse a timer is announced in the debug output.
constexpr uint32 fast_timer_limit_ms = 884;
}  // namespace

timer_array::timer_array(quelm::application* app) : object(app), m_mutex(app) {}

timer_array::~timer_array() {
  delete_all_timers();
  while (m_ticking_orphans.load(std::memory_order_acquire) > 0) Sleep(1);
}

bool timer_array::create_timer(uint32 timer_id, uint32 elapse_ms, timer::tick_function_type tick, bool periodic,
                               int32 user_value) {
  if (elapse_ms < fast_timer_limit_ms) {
    debug_output(format("creating fast timer: %d\n", static_cast<int>(elapse_ms)).c_str());
  }
  delete_timer(timer_id);
  timer* created;
  {
    single_lock lock(&m_mutex);
    created = new timer(get_app(), timer_id, std::move(tick), user_value, &m_mutex);
    created->adopt_creation_reference();
    created->add_ref();  // the map's
    created->add_ref();  // held here until started, whatever happens to the id meanwhile
    created->callback_target = this;
    m_map.set_at(timer_id, created);
  }
  const bool started = created->start(elapse_ms, periodic);
  if (!started) {
    timer* mapped = nullptr;
    bool drop_map_reference = false;
    {
      single_lock lock(&m_mutex);
      if (m_map.lookup(timer_id, mapped) && mapped == created) {
        m_map.remove_key(timer_id);
        drop_map_reference = true;
      }
    }
    if (drop_map_reference) created->release();
  }
  created->release();
  return started;
}

bool timer_array::delete_timer(uint32 timer_id) {
  timer* found = nullptr;
  {
    single_lock lock(&m_mutex);
    if (!m_map.lookup(timer_id, found)) return true;
    m_map.remove_key(timer_id);
    if (found->in_callback) {
      found->stopping = true;
      m_ticking_orphans.fetch_add(1, std::memory_order_acq_rel);
      found->release_after_tick(&m_ticking_orphans);
      return true;
    }
    found->finished = true;
  }
  // The destructor stops the timer and waits for a tick that is still returning.
  found->release();
  return true;
}

void timer_array::delete_all_timers() {
  for (;;) {
    uint32 first;
    {
      single_lock lock(&m_mutex);
      auto* node = m_map.get_first_assoc();
      if (node == nullptr) return;
      first = node->m_element1;
    }
    delete_timer(first);
  }
}

int timer_array::get_count() {
  single_lock lock(&m_mutex);
  return m_map.get_count();
}

bool timer_array::has_timer(uint32 timer_id) {
  single_lock lock(&m_mutex);
  return m_map.contains(timer_id);
}

}  // namespace quelm
