// Parallel loops over an index range, thread tools driving jobs on their tool threads, and the
// tool sets made from the tools' value list.
// First: the thread's bases name the class `signal`, which <csignal> (through the test framework)
// would hide behind the C function of that name.
#include "multithreading/tool_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "multithreading/forking_thread.h"
#include "multithreading/forking_thread_remote_call.h"
#include "multithreading/thread_registry.h"
#include "multithreading/tool_thread.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "tests/support/waits.h"

namespace {


// Runs the body on a framework thread and waits for it.
template <class F>
void on_framework_thread(F body) {
  // Waiting here is what lets bodies capture the caller's locals by reference. A failed ASSERT in
  // this helper, or in a body, only leaves that function; the calling test goes on.
  auto forked = fork(nullptr, std::move(body));
  ASSERT_TRUE(forked.is_set());
  ASSERT_EQ(forked->wait(bound).code(), 0);
}

struct index_hits {
  // The array is sized from the parameter because hits is declared, and so initialised, before
  // size. One element is allocated even for count 0, and the loop stores the zeros because new
  // does not set them before C++20.
  explicit index_hits(int count) : hits(new std::atomic<int>[count > 0 ? count : 1]), size(count) {
    for (int i = 0; i < (count > 0 ? count : 1); ++i) hits[i] = 0;
  }
  std::unique_ptr<std::atomic<int>[]> hits;
  int size;
  std::atomic<int> total{0};
};

// Waits (bounded) until every index was hit, then checks each once.
void expect_each_once(index_hits& h) {
  // Loop bodies raise total after the hit, so once total reaches size the hits can be read. An
  // index taken twice in place of another would still give the right total; the per-index check
  // catches that.
  for (int spin = 0; spin < 10000 && h.total.load() < h.size; ++spin) Sleep(1);
  ASSERT_EQ(h.total.load(), h.size);
  for (int i = 0; i < h.size; ++i) EXPECT_EQ(h.hits[i].load(), 1) << "index " << i;
}

TEST(ParallelLoop, EveryIndexOnceForCountsAroundTheProcessorCount) {
  const int processors = get_process_affinity_count();
  ASSERT_GT(processors, 0);
  // With 8 processors this runs 0, 1, 7, 8, 11 and 1000, covering fewer items than threads, an
  // equal number and more.
  for (const int count : {0, 1, processors > 1 ? processors - 1 : 1, processors, processors + 3, 1000}) {
    index_hits h(count);
    int32 threads = -1;
    on_framework_thread([&] {
      threads = fork_count(nullptr, count, [&h](int32 i) {
        h.hits[i].fetch_add(1);
        h.total.fetch_add(1);
      });
    });
    // fork_count does not promise that the indexes are done when it returns, and its threads use h
    // by reference, so the wait must come before h goes out of scope.
    expect_each_once(h);
    // On 8 processors, 11 items report 8 threads and 7 items report 7; an empty range still
    // reports 1.
    EXPECT_EQ(threads, count <= 0 ? 1 : std::min(count, processors)) << "count " << count;
  }
  EXPECT_TRUE(wait_threads_quit(bound));
}

TEST(ParallelLoop, OffFrameworkThreadsOrWithToolsDisabledOneThreadTakesEveryIndex) {
  index_hits h(9);
  std::atomic<uint32> single_thread{0};
  std::atomic<bool> one_thread{true};
  auto body = [&](int32 i) {
    uint32 expected = 0;
    const uint32 me = GetCurrentThreadId();
    // The first call swaps its thread id in for 0. Later calls fail the exchange, which loads the
    // stored id into expected, so a second thread shows up as a mismatch.
    if (!single_thread.compare_exchange_strong(expected, me) && expected != me) one_thread = false;
    h.hits[i].fetch_add(1);
    h.total.fetch_add(1);
  };
  // Called directly on the test's own thread, which is not a framework thread, so the work is not
  // split.
  EXPECT_EQ(fork_count(nullptr, 9, body), 1);
  expect_each_once(h);
  EXPECT_TRUE(one_thread.load());

  index_hits disabled(5);
  int32 threads = -1;
  on_framework_thread([&] {
    // The switch is set on the forked thread that makes the call, not on the test's thread.
    get_thread()->set_tools_disabled(true);
    threads = fork_count(nullptr, 5, [&disabled](int32 i) {
      disabled.hits[i].fetch_add(1);
      disabled.total.fetch_add(1);
    });
  });
  EXPECT_EQ(threads, 1);
  expect_each_once(disabled);
  EXPECT_TRUE(wait_threads_quit(bound));
}

TEST(ParallelLoop, AJoinableForkCountWaitsUntilEveryThreadHasEnded) {
  const int processors = get_process_affinity_count();
  // Three more items than processors, so at least one thread has to take more than one index.
  const int count = processors + 3;
  index_hits h(count);
  std::atomic<int> running{0};
  std::vector<smart_pointer<thread>> started;
  int32 threads = -1;
  on_framework_thread([&] {
    fork_count_group group = fork_count_joinable(nullptr, count, [&](int32 i) {
      running.fetch_add(1);
      Sleep(20);  // still at work when the wait begins
      h.hits[i].fetch_add(1);
      h.total.fetch_add(1);
      // Lowered last, so a zero after the wait shows that each body got past its final step.
      running.fetch_sub(1);
    });
    threads = group.size();
    // Copied before the wait because wait empties the group's list; the copies let the test ask
    // each thread afterwards whether it ended.
    started = group.m_threads;
    group.wait();
    EXPECT_TRUE(group.m_threads.empty());
  });
  // No polling: the wait itself saw every index and every thread end.
  EXPECT_EQ(h.total.load(), count);
  for (int i = 0; i < count; ++i) EXPECT_EQ(h.hits[i].load(), 1) << "index " << i;
  EXPECT_EQ(running.load(), 0);
  EXPECT_EQ(threads, std::min(count, processors));
  ASSERT_EQ(static_cast<int>(started.size()), threads);
  // A zero timeout gives code 0 only for a thread that has already ended, so this cannot hide a
  // late one by waiting for it.
  for (const smart_pointer<thread>& t : started) EXPECT_EQ(t->wait(duration::milliseconds(0)).code(), 0);
  started.clear();
  EXPECT_TRUE(wait_threads_quit(bound));
}

class recording_tool : public thread_tool {
public:
  // object is a virtual base, so the most derived class has to initialise it; the initialiser in
  // thread_tool is not used for it here.
  explicit recording_tool(quelm::application* app) : object(app), thread_tool(app) {}
  void run() override {
    ran_on = GetCurrentThreadId();
    runs.fetch_add(1);
  }
  std::atomic<uint32> ran_on{0};
  std::atomic<int> runs{0};
};

TEST(ThreadTools, AJobRunsOnTheActiveToolThreadsOnlyAndTheToolsEndWithTheirOwner) {
  const int processors = get_process_affinity_count();
  std::atomic<bool> checked{false};
  on_framework_thread([&] {
    // The tools belong to the calling thread, so this has to run inside the forked body.
    thread_tools* tools = get_thread()->tools();
    ASSERT_NE(tools, nullptr);
    ASSERT_EQ(tools->get_count(), processors);
    smart_pointer<thread_toolset> toolset = create_thread_toolset<recording_tool>(tools);
    // The active set supplies the objects that run: tool thread i uses element i, as the thread id
    // check below confirms.
    tools->set_active_toolset(toolset.get());

    // Fewer items than tool threads: only that many take part, one item each.
    const int span = processors > 1 ? processors - 1 : 1;
    ASSERT_TRUE(tools->prepare(span));
    EXPECT_EQ(tools->m_active_count, span);
    EXPECT_EQ(tools->m_chunk, 1);
    ASSERT_TRUE(tools->start());
    ASSERT_TRUE(tools->wait());
    for (int i = 0; i < toolset->get_size(); ++i) {
      auto* tool = dynamic_cast<recording_tool*>(toolset->element_at(i).get());
      EXPECT_EQ(tool->runs.load(), i < span ? 1 : 0) << i;
      if (i < span) {
        EXPECT_EQ(tool->ran_on.load(), tools->m_tool_threads[i]->get_os_int());
      }
    }
    // A second job on the same team.
    ASSERT_TRUE(tools->prepare(processors * 4));
    EXPECT_EQ(tools->m_active_count, processors);
    // run covers both start and wait, so the counter can be read straight after it. It counts
    // calls of the tool, not items: element 0 goes from 1 to 2 although it has several items to
    // cover.
    ASSERT_TRUE(tools->run());
    EXPECT_EQ(dynamic_cast<recording_tool*>(toolset->element_at(0).get())->runs.load(), 2);

    // Nothing to do: nothing starts.
    ASSERT_TRUE(tools->prepare(0));
    // Preparing an empty job succeeds; it is start that answers false, so a caller must not go on
    // to wait for it.
    EXPECT_FALSE(tools->start());
    // Set last: a failed ASSERT returns from the lambda early, and the flag then stays false for
    // the check outside.
    checked = true;
  });
  EXPECT_TRUE(checked.load());
  // The owner is gone and so are its tools: the tool threads end.
  EXPECT_TRUE(wait_threads_quit(bound));
  EXPECT_EQ(get_thread_count(), 0);
}

TEST(ThreadTools, AssignGivesOneCallablePerToolThreadAndAFailingJobStillReportsDone) {
  on_framework_thread([] {
    thread_tools* tools = get_thread()->tools();
    ASSERT_NE(tools, nullptr);
    std::atomic<int> ran{0};
    for (int i = 0; i < tools->get_count(); ++i) {
      smart_pointer<pred_holder_base> callable(adopt_new(new pred_holder(nullptr, [&ran] { ran.fetch_add(1); })));
      EXPECT_TRUE(tools->assign(callable.get()));
    }
    smart_pointer<pred_holder_base> extra(adopt_new(new pred_holder(nullptr, [] {})));
    // The places are used up, one per tool thread, and a further callable is refused, not queued.
    EXPECT_FALSE(tools->assign(extra.get()));
    tools->prepare(tools->get_count());
    // Chosen after prepare and before run, this makes the tool threads call the assigned callables
    // and not the objects of a set.
    tools->m_mode = thread_tools::mode_callable;
    ASSERT_TRUE(tools->run());
    EXPECT_EQ(ran.load(), tools->get_count());

    // Job objects beyond the set: the tool throws, but the owner is not left waiting.
    smart_pointer<thread_toolset> empty(adopt_new(new thread_toolset(tools)));
    tools->set_active_toolset(empty.get());
    tools->prepare(tools->get_count());
    // The result is still true: run reports that the job is over, not that each tool succeeded.
    ASSERT_TRUE(tools->run());
  });
  EXPECT_TRUE(wait_threads_quit(bound));
}

TEST(ThreadTools, ToolSetsFollowTheValueListAndPointBackToTheirSet) {
  on_framework_thread([] {
    thread_tools* tools = get_thread()->tools();
    ASSERT_NE(tools, nullptr);
    // The list must be filled before the set is made, since its length fixes the number of tools
    // and its entries their values: 3 + 2 * i gives 3, 5 and 7.
    tools->m_tool_values = {3, 5, 7};
    smart_pointer<thread_toolset> toolset = create_thread_toolset(tools);
    ASSERT_EQ(toolset->get_size(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(toolset->element_at(i)->m_value, 3 + 2 * i);
      EXPECT_EQ(toolset->element_at(i)->m_toolset, toolset.get());
    }
    EXPECT_EQ(toolset->m_tools, tools);
    // The thread's own set, made the active one.
    thread_toolset* own = thread_get_toolset();
    ASSERT_NE(own, nullptr);
    // A second call returns the same set, so repeated calls do not replace the one already active.
    EXPECT_EQ(own, thread_get_toolset());
    EXPECT_EQ(tools->m_active_toolset.get(), own);
  });
  // The test's own thread is not a framework thread and gets null, so callers have to check the
  // result.
  EXPECT_EQ(thread_get_toolset(), nullptr);
  EXPECT_TRUE(wait_threads_quit(bound));
}

// Stands in for the instance interface: records what a call would send.
struct recording_interface {
  // ipi_call accepts this type without a common base, so name, parameter order and result type
  // must fit the call it makes.
  std::map<int32, var> call_all_with(const string& app_id, const string& object_name, const string& member,
                                     const var_array& arguments, const std::vector<int32>& ids) {
    seen_app = app_id;
    seen_call = object_name + "." + member;
    seen_ids = ids;
    for (int i = 0; i < arguments.get_size(); ++i) seen_arguments.push_back(arguments.element_at(i));
    // Only one entry comes back however many ids were passed, keyed by the first id, or by 0 when
    // the list is empty.
    return {{ids.empty() ? 0 : ids.front(), var("done")}};
  }
  string seen_app;
  string seen_call;
  std::vector<int32> seen_ids;
  std::vector<var> seen_arguments;
};

TEST(RemoteCall, ArgumentsTravelAsStringValuesInArgumentOrder) {
  recording_interface target;
  const std::vector<int32> ids{41, 42};
  // The ids come second here but last in call_all_with; what follows the member name is packed
  // into the argument array in the same order.
  auto results = quelm::ipi_call(target, string("app"), ids, string("object"), string("member"), string("x"),
                                 string("y"));
  EXPECT_EQ(target.seen_app, string("app"));
  EXPECT_EQ(target.seen_call, string("object.member"));
  EXPECT_EQ(target.seen_ids, ids);
  ASSERT_EQ(target.seen_arguments.size(), 2u);
  EXPECT_EQ(target.seen_arguments[0].get_type(), var::type_string);
  EXPECT_EQ(target.seen_arguments[0].get_string(), string("x"));
  EXPECT_EQ(target.seen_arguments[1].get_string(), string("y"));
  // 41 is the first id, so finding it shows that the target's map is handed back to the caller.
  ASSERT_EQ(results.count(41), 1u);

  // A fresh recorder is needed because seen_arguments is appended to and would still hold "x" and
  // "y".
  recording_interface one;
  quelm::ipi_call(one, string("app"), ids, string("object"), string("member"), string("only"));
  ASSERT_EQ(one.seen_arguments.size(), 1u);
  EXPECT_EQ(one.seen_arguments[0].get_string(), string("only"));
}

}  // namespace
