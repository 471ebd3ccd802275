// Forking threads: a closure run once on a new thread (fork), a closure run over an index range
// split across one thread per processor (fork_count), and the application's forked call.
#pragma once

#include <utility>
#include <vector>

#include "multithreading/thread.h"

template <class CLOSURE>
class forking_thread : virtual public thread {
public:
  forking_thread(quelm::application* app, CLOSURE closure) : object(app), thread(app), m_closure(std::move(closure)) {}

  int32 run() override {
    m_closure();
    return 0;
  }

  CLOSURE m_closure;
  int32 m_value = 0;
};

template <class CLOSURE>
class forking_count_thread : virtual public thread {
public:
  forking_count_thread(quelm::application* app, CLOSURE closure, int32 index, int32 first, int32 step, int32 end)
      : object(app), thread(app), m_closure(std::move(closure)), m_index(index), m_first(first), m_step(step), m_end(end) {}

  int32 run() override {
    for (int32 i = m_first; i < m_end; i += m_step) m_closure(i);
    return 0;
  }

  CLOSURE m_closure;
  int32 m_index;
  int32 m_first;
  int32 m_step;
  int32 m_end;
  int32 m_value = 0;
};

// How many threads a fork count from the calling thread uses for `count` indices: the processors
// of the process (one on threads the framework did not start or with tools disabled), at most
// count, at least one.
int32 fork_count_threads(int32 count);
// The processor bit of the i-th thread of a fork count (0 for none).
uint32 fork_count_affinity(int32 i);

// Runs the closure once on a new forking thread started at the priority (the framework's scale,
// normal unless given); the running thread holds itself, the returned pointer is the caller's to
// keep (to stop it with post_quit_thread, or to wait for it) or drop. Null when the thread could
// not start.
template <class CLOSURE>
smart_pointer<forking_thread<CLOSURE>> fork(quelm::application* app, CLOSURE closure,
                                            int32 priority = thread_priority_normal) {
  smart_pointer<forking_thread<CLOSURE>> made(adopt_new(new forking_thread<CLOSURE>(app, std::move(closure))));
  if (!made->begin(priority, 0, 0, nullptr)) return nullptr;
  return made;
}

// The threads of one fork count, kept by a starter that must wait for them before what their
// closure uses goes away. Dropping the group leaves the threads running on their own.
class fork_count_group {
public:
  // The number of threads the fork count asked for (those that could not start included).
  int32 size() const { return m_size; }
  // Waits until every started thread of the group has ended, then forgets them.
  void wait();

  int32 m_size = 0;
  std::vector<smart_pointer<thread>> m_threads;
};

// Runs closure(i) for i in 0 .. count-1 on n threads (thread k takes k, k + n, k + 2n, ...), each
// pinned to one processor and started at the framework's normal priority; returns the group of
// them without waiting. A count of 0 or less still starts one thread, which runs no index.
template <class CLOSURE>
fork_count_group fork_count_joinable(quelm::application* app, int32 count, CLOSURE closure) {
  fork_count_group group;
  group.m_size = fork_count_threads(count);
  const int32 n = group.m_size;
  for (int32 i = 0; i < n; ++i) {
    smart_pointer<forking_count_thread<CLOSURE>> made(
        adopt_new(new forking_count_thread<CLOSURE>(app, closure, i, i, n, count)));
    made->set_affinity_mask(fork_count_affinity(i));
    if (made->begin(thread_priority_normal, 0, 0, nullptr)) group.m_threads.emplace_back(made);
  }
  return group;
}

// The same without waiting for the threads: returns n.
template <class CLOSURE>
int32 fork_count(quelm::application* app, int32 count, CLOSURE closure) {
  return fork_count_joinable(app, count, std::move(closure)).size();
}

// The closure an application forks: the application and three texts, run by the application
// framework's call routine (nothing runs while none is installed).
struct application_fork_closure {
  using call_routine = void (*)(quelm::application* app, const string& a, const string& b, const string& c);

  quelm::application* m_app = nullptr;
  string m_text1;
  string m_text2;
  string m_text3;
  call_routine m_call = nullptr;

  void operator()() const {
    if (m_call != nullptr) m_call(m_app, m_text1, m_text2, m_text3);
  }
};

smart_pointer<forking_thread<application_fork_closure>> fork_application_call(quelm::application* app,
                                                                               application_fork_closure closure);
