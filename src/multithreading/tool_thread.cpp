// Tool threads, their team and the job sets.
#include "multithreading/tool_thread.h"

#include <algorithm>

#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/kernel/kernel_sync.h"

// ---- tool sets ----

void thread_toolset::add(thread_tool* tool) {
  if (tool == nullptr) return;
  // The set's own index in the array decides which tool thread runs the tool; this back link lets
  // the tool reach its set.
  tool->m_toolset = this;
  smart_pointer_array<thread_tool>::add(tool);
}

bool thread_toolset::prepare(int32 span) { return m_tools != nullptr && m_tools->prepare(span); }

// ---- tool threads ----

tool_thread::tool_thread(thread_tools* tools, quelm::application* app)
    : object(app), thread(app), m_tools(tools), m_start_event(app), m_done_event(app) {
  // Both events begin unsignalled: run must not take up a job before resume, and a wait on the
  // done event must not pass before a job has ended.
  m_start_event.reset_event();
  m_done_event.reset_event();
}

bool tool_thread::resume() { return m_start_event.set_event(); }

bool tool_thread::post_quit() {
  thread::post_quit();
  // The base call comes first, so that run, woken here from its wait, finds get_run false and
  // leaves the loop instead of taking one more job.
  m_start_event.set_event();
  return true;
}

int32 tool_thread::run() {
  for (;;) {
    m_start_event.wait();
    // Uses up the wake, so the next pass waits for a new resume; two resumes before the thread
    // wakes count as one job.
    m_start_event.reset_event();
    // Asked to end (the owning tools are going): the tools are not touched any more.
    if (!get_run()) break;
    try {
      if (m_tools->m_mode == thread_tools::mode_toolset) {
        thread_toolset* toolset = m_tools->m_active_toolset.get();
        // A set smaller than the team, or none at all, ends in the catch below, so the done event
        // is still signalled.
        if (toolset == nullptr || m_index < 0 || m_index >= toolset->get_size())
          throw index_out_of_bounds(get_app());
        toolset->element_at(m_index)->run();
      } else if (m_pred.is_set()) {
        m_pred->run();
      }
    } catch (...) {
      // A failing job still reports done, or its owner would wait for ever.
      debug_output("tool_thread: the job of a tool thread failed\n");
    }
    m_done_event.set_event();
  }
  return m_exit_code;
}

// ---- the team ----

thread_tools::thread_tools(thread*, quelm::application* app) : object(app) {
  const int32 count = get_process_affinity_count();
  while (m_tool_threads.get_size() < count) {
    smart_pointer<tool_thread> tool(adopt_new(new tool_thread(this, app)));
    const int32 index = m_tool_threads.get_size();
    tool->m_index = index;
    m_done_events.push_back(&tool->m_done_event);
    const uint32 bit = get_process_affinity_bit(index);
    tool->set_affinity_mask(bit);
    // The mask becomes a processor number: 0x8 gives 3. A zero mask is taken out first because
    // __builtin_ctz(0) is undefined.
    m_tool_values.push_back(bit == 0 ? -1 : __builtin_ctz(bit));
    m_tool_threads.add(tool.get());
    // Started last, when index, done event and affinity are in place.
    tool->begin(52, 0, 0, nullptr);
  }
}

thread_tools::~thread_tools() {
  for (int i = 0; i < m_tool_threads.get_size(); ++i) {
    try {
      // Caught one by one, so that a throw from one thread does not keep the others from being
      // asked.
      m_tool_threads[i]->post_quit();
    } catch (...) {
    }
  }
}

thread_toolset* thread_tools::create_toolset() {
  thread_toolset* toolset = adopt_new(new thread_toolset(this, get_app()));
  for (int i = 0; i < m_tool_threads.get_size(); ++i) {
    thread_tool* tool = adopt_new(new thread_tool(get_app()));
    tool->m_value = i;
    toolset->add(tool);
  }
  return toolset;
}

bool thread_tools::prepare(int32 span) {
  for (int i = 0; i < m_tool_threads.get_size(); ++i) {
    // A done event left set by the previous round would let wait return before the new jobs end,
    // so prepare comes before every start and after the previous wait.
    m_tool_threads[i]->m_start_event.reset_event();
    m_tool_threads[i]->m_done_event.reset_event();
  }
  const int32 count = m_tool_threads.get_size();
  m_span = span;
  m_mode = mode_toolset;
  // With 8 threads, a span of 3 uses 3 of them and a span of 100 uses all 8; a span of zero or
  // less uses none.
  m_active_count = std::max(0, std::min(count, span));
  // Without tool threads no job runs on one: nothing is divided and start answers false.
  m_chunk = count > 0 ? std::max(1, span / count) : 0;
  return true;
}

bool thread_tools::start() {
  if (m_active_count <= 0) return false;
  // Whole division over the threads in use, never by zero after the check above: span 10 on 4
  // threads gives 2, and the remainder of 2 is not in it.
  m_chunk = m_span / m_active_count;
  for (int i = 0; i < m_active_count; ++i) m_tool_threads[i]->resume();
  return true;
}

bool thread_tools::wait() {
  // One wait on all the events at a time, at most 64 of them per wait.
  for (int first = 0; first < m_active_count; first += static_cast<int>(MAXIMUM_WAIT_OBJECTS)) {
    // 100 active threads are waited for as 64, then 36.
    const int count = std::min(m_active_count - first, static_cast<int>(MAXIMUM_WAIT_OBJECTS));
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    for (int i = 0; i < count; ++i) handles[i] = m_done_events[static_cast<std::size_t>(first + i)]->get_os_handle();
    const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(count), handles, TRUE, INFINITE);
    // Success lies below WAIT_OBJECT_0 + count; WAIT_FAILED and the abandoned results lie above
    // it.
    if (result >= WAIT_OBJECT_0 + static_cast<DWORD>(count)) return false;
  }
  return true;
}

bool thread_tools::run() {
  start();
  // When start found no active thread, this returns at once, as its loop has nothing to wait for.
  wait();
  return true;
}

// Set before start: the woken threads read the active set in run.
void thread_tools::set_active_toolset(thread_toolset* toolset) { m_active_toolset = toolset; }

bool thread_tools::assign(pred_holder_base* callable) {
  if (m_next_tool >= m_tool_threads.get_size()) return false;
  m_tool_threads[m_next_tool]->m_pred = callable;
  ++m_next_tool;
  return true;
}

// ---- the thread side ----

thread_tools* thread::tools() {
  if (m_tools_disabled) return nullptr;
  // The team is made at first use, under the mutex so that two callers cannot each start one.
  single_lock guard(get_mutex());
  if (m_tools.is_null()) m_tools = adopt_new(new thread_tools(this, get_thread_app()));
  return m_tools.get();
}

thread_toolset* thread_get_toolset() {
  thread* current = get_thread();
  if (current == nullptr || current->tools_disabled()) return nullptr;
  thread_tools* tools = current->tools();
  if (tools == nullptr) return nullptr;
  // Made once per thread; later calls hand out the same first set and make it active again.
  if (current->toolsets().is_empty()) {
    smart_pointer<thread_toolset> made(tools->create_toolset());
    current->toolsets().add(made.get());
  }
  thread_toolset* first = current->toolsets().first().get();
  tools->set_active_toolset(first);
  return first;
}
