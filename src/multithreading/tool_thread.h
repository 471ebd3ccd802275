// Thread tools: a fixed team of tool threads (one per processor, pinned, at the highest priority
// below time-critical) that an owning thread drives through start and done events to run one job
// in parallel; the job objects (thread_tool) and their sets (thread_toolset).
#pragma once

#include <vector>

#include "containers/smart_pointer_array.h"
#include "multithreading/event.h"
#include "multithreading/thread.h"

class thread_tools;
class thread_toolset;

// A job object bound to one tool thread; job classes override run.
class thread_tool : virtual public object {
public:
  explicit thread_tool(quelm::application* app = nullptr) : object(app) {}
  virtual void run() {}

  thread_toolset* m_toolset = nullptr;
  int32 m_value = 0;
};

class thread_toolset : public smart_pointer_array<thread_tool> {
public:
  explicit thread_toolset(thread_tools* tools, quelm::application* app = nullptr) : object(app), m_tools(tools) {}

  // Binds the tool to this set and appends it.
  void add(thread_tool* tool);
  // Forwards to the tools.
  bool prepare(int32 span);

  thread_tools* m_tools;
};

class tool_thread : virtual public thread {
public:
  tool_thread(thread_tools* tools, quelm::application* app);

  // Lets the tool loop run one job.
  bool resume() override;
  // Also wakes the tool loop so that it sees the cleared run flag and ends.
  bool post_quit() override;
  int32 run() override;

  thread_tools* m_tools;
  int32 m_index = 0;
  event m_start_event;
  event m_done_event;
  smart_pointer<pred_holder_base> m_pred;
};

class thread_tools : virtual public object {
public:
  enum e_mode : int32 { mode_toolset = 1, mode_callable = 2, mode_callable2 = 3 };

  // Starts one tool thread per processor of the process (none when the mask cannot be read).
  thread_tools(thread* owner, quelm::application* app);
  // Tells every tool thread to end; they are not waited for.
  ~thread_tools() override;

  int32 get_count() const { return m_tool_threads.get_size(); }
  thread_toolset* create_toolset();
  // Resets the events of every tool thread and sizes the job: true.
  bool prepare(int32 span);
  // False when no tool thread takes part; else lets the first active tool threads run.
  bool start();
  // Waits until the active tool threads are done; true when the wait succeeded.
  bool wait();
  bool run();
  void set_active_toolset(thread_toolset* toolset);
  // Gives the callable to the next tool thread; false when every one has one.
  bool assign(pred_holder_base* callable);

  smart_pointer_array<tool_thread> m_tool_threads;
  std::vector<event*> m_done_events;
  // The processor number each tool thread is pinned to, in tool order.
  std::vector<int32> m_tool_values;
  int32 m_next_tool = 0;
  int32 m_span = 0;
  int32 m_chunk = 0;
  int32 m_mode = mode_toolset;
  smart_pointer<thread_toolset> m_active_toolset;
  int32 m_active_count = 0;
};

// The calling thread's first tool set (made through its tools on first use), made the active one;
// null on threads the framework did not start and on threads with tools disabled.
thread_toolset* thread_get_toolset();

// A tool set bound to the tools with one TOOL per entry of their value list, in order, each
// holding its value and pointing back to the set.
template <class TOOL = thread_tool>
smart_pointer<thread_toolset> create_thread_toolset(thread_tools* tools) {
  smart_pointer<thread_toolset> toolset(adopt_new(new thread_toolset(tools, tools != nullptr ? tools->get_app() : nullptr)));
  if (tools == nullptr) return toolset;
  for (const int32 value : tools->m_tool_values) {
    TOOL* tool = adopt_new(new TOOL(tools->get_app()));
    tool->m_value = value;
    toolset->add(tool);
  }
  return toolset;
}
