// Signals: emission order and stop, changes of the delegate list during an emission, the
// connection bookkeeping on both sides, the details record, and emission from several threads.
#include "multithreading/signal.h"
#include "object_model/module.h"
#include "values/property_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The C library's signal() hides the class name wherever <signal.h> is seen (GoogleTest includes it).
using sig = class signal;

// The signal mutex exists only while the module runs.
class Signals : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(module_init()); }
  void TearDown() override { module_term(); }
};

// A receiver that logs its tag and runs an optional action inside its handler.
class receiver : virtual public signalizable {
public:
  receiver(std::string tag, std::vector<std::string>* log) : m_tag(std::move(tag)), m_log(log) {}
  ~receiver() override {
    if (m_destroyed != nullptr) *m_destroyed = true;
  }

  void on_signal(signal_details* details) {
    m_log->push_back(m_tag);
    m_last_index = details == nullptr ? -100 : details->index;
    if (m_action) m_action(details);
    if (m_handles && details != nullptr) details->handled = true;
    m_log->push_back(m_tag + ".");
  }
  void on_other(signal_details*) { m_log->push_back(m_tag + "*"); }

  std::string m_tag;
  std::vector<std::string>* m_log;
  std::function<void(signal_details*)> m_action;
  bool m_handles = false;
  int m_last_index = -1;
  bool* m_destroyed = nullptr;
};

// Only the opening entries: the order in which handlers were entered.
std::vector<std::string> entered(const std::vector<std::string>& log) {
  std::vector<std::string> result;
  for (const std::string& s : log)
    if (!s.empty() && s.back() != '.') result.push_back(s);
  return result;
}

using strings = std::vector<std::string>;

TEST_F(Signals, WithoutDelegatesNothingIsCalled) {
  sig s;
  EXPECT_FALSE(s.has_handlers());
  signal_details details(&s);
  s.emit(&details);
  s.emit(nullptr);
  EXPECT_FALSE(details.handled);
  EXPECT_EQ(details.index, -1);
}

TEST_F(Signals, DelegatesRunFromTheLastConnectedToTheFirstAndStopAtHandled) {
  strings log;
  receiver a("A", &log), b("B", &log), c("C", &log);
  sig s;
  s.connect(&a, &receiver::on_signal);
  s.connect(&b, &receiver::on_signal);
  s.connect(&c, &receiver::on_signal);
  EXPECT_TRUE(s.has_handlers());

  signal_details details(&s);
  s.emit(&details);
  EXPECT_EQ(entered(log), (strings{"C", "B", "A"}));
  EXPECT_EQ(c.m_last_index, 2);
  EXPECT_EQ(a.m_last_index, 0);
  EXPECT_FALSE(details.handled);

  log.clear();
  b.m_handles = true;
  signal_details stopping(&s);
  EXPECT_TRUE(stopping.emit());
  EXPECT_EQ(entered(log), (strings{"C", "B"}));

  // Without a record every delegate runs once with null, handled or not.
  log.clear();
  s.emit(nullptr);
  EXPECT_EQ(entered(log), (strings{"C", "B", "A"}));
  EXPECT_EQ(b.m_last_index, -100);
}

// Each case: the delegates A B C D are connected in that order (emitted D C B A); one handler
// changes the list while it runs. Expected: the order handlers were entered in.
struct change_case {
  const char* name;
  const char* actor;                                     // whose handler acts
  std::function<void(sig&, receiver* r[4])> change;  // what it does
  strings expected;
};

TEST_F(Signals, ChangesDuringAnEmissionNeverRepeatOrSkipADelegate) {
  const change_case cases[] = {
      {"itself", "B", [](sig& s, receiver* r[4]) { s.disconnect(r[1]); }, {"D", "C", "B", "A"}},
      {"the last connected while last runs", "D", [](sig& s, receiver* r[4]) { s.disconnect(r[3]); },
       {"D", "C", "B", "A"}},
      {"an earlier one not yet called", "D", [](sig& s, receiver* r[4]) { s.disconnect(r[0]); },
       {"D", "C", "B"}},
      {"the next one", "C", [](sig& s, receiver* r[4]) { s.disconnect(r[1]); }, {"D", "C", "A"}},
      {"one already called", "C", [](sig& s, receiver* r[4]) { s.disconnect(r[3]); },
       {"D", "C", "B", "A"}},
      {"itself and an earlier one", "C",
       [](sig& s, receiver* r[4]) {
         s.disconnect(r[2]);
         s.disconnect(r[0]);
       },
       {"D", "C", "B"}},
      {"every other receiver", "C", [](sig& s, receiver* r[4]) { s.disconnect_others(r[2]); }, {"D", "C"}},
      {"a new delegate is not called in this emission", "C",
       [](sig& s, receiver* r[4]) { s.connect(r[3], &receiver::on_other); }, {"D", "C", "B", "A"}},
  };
  for (const change_case& test : cases) {
    SCOPED_TRACE(test.name);
    strings log;
    receiver a("A", &log), b("B", &log), c("C", &log), d("D", &log);
    receiver* r[4] = {&a, &b, &c, &d};
    sig s;
    for (receiver* x : r) s.connect(x, &receiver::on_signal);
    for (receiver* x : r)
      if (x->m_tag == test.actor) x->m_action = [&](signal_details*) { test.change(s, r); };
    signal_details details(&s);
    s.emit(&details);
    EXPECT_EQ(entered(log), test.expected);
  }
}

TEST_F(Signals, SelfDisconnectingHandlerIsGoneForTheNextEmission) {
  strings log;
  receiver a("A", &log), b("B", &log), c("C", &log);
  sig s;
  s.connect(&a, &receiver::on_signal);
  s.connect(&b, &receiver::on_signal);
  s.connect(&c, &receiver::on_signal);
  b.m_action = [&](signal_details*) { s.disconnect(&b); };
  s.emit(nullptr);
  EXPECT_EQ(entered(log), (strings{"C", "B", "A"}));
  EXPECT_FALSE(b.is_registered(&s));
  log.clear();
  s.emit(nullptr);
  EXPECT_EQ(entered(log), (strings{"C", "A"}));
}

TEST_F(Signals, PreviousRunsTheEarlierHandlerInsideTheCurrentOneAndOnlyThere) {
  strings log;
  receiver a("A", &log), b("B", &log), c("C", &log);
  sig s;
  s.connect(&a, &receiver::on_signal);
  s.connect(&b, &receiver::on_signal);
  s.connect(&c, &receiver::on_signal);
  c.m_action = [](signal_details* details) { details->previous(); };
  signal_details details(&s);
  details.emit();
  EXPECT_EQ(log, (strings{"C", "B", "B.", "C.", "A", "A."}));

  // remaining: every earlier one inside, up to one that handles.
  log.clear();
  c.m_action = [](signal_details* details) { details->remaining(); };
  signal_details all(&s);
  all.emit();
  EXPECT_EQ(log, (strings{"C", "B", "B.", "A", "A.", "C."}));

  log.clear();
  b.m_handles = true;
  signal_details stopped(&s);
  EXPECT_TRUE(stopped.emit());
  EXPECT_EQ(log, (strings{"C", "B", "B.", "C."}));
}

TEST_F(Signals, PreviousPastTheEndOfTheListIsAnIndexError) {
  strings log;
  receiver a("A", &log);
  sig s;
  s.connect(&a, &receiver::on_signal);
  signal_details details(&s);
  details.index = 5;
  EXPECT_ANY_THROW(s.emit_previous(&details));
  // Index 0 has no previous delegate: nothing happens.
  details.index = 0;
  s.emit_previous(&details);
  EXPECT_TRUE(log.empty());
}

TEST_F(Signals, AThrowingHandlerEndsTheEmissionWithTheMutexReleased) {
  strings log;
  receiver a("A", &log), b("B", &log);
  sig s;
  s.connect(&a, &receiver::on_signal);
  s.connect(&b, &receiver::on_signal);
  b.m_action = [](signal_details*) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(s.emit(nullptr), std::runtime_error);
  EXPECT_EQ(entered(log), (strings{"B"}));
  // Another thread can emit: the signal mutex is not left held by this one.
  b.m_action = nullptr;
  log.clear();
  auto other = std::async(std::launch::async, [&] { s.emit(nullptr); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(entered(log), (strings{"B", "A"}));
}

TEST_F(Signals, ConnectingTwiceGivesTwoDelegates) {
  strings log;
  receiver a("A", &log);
  sig s;
  EXPECT_FALSE(s.is_connected(&a, &receiver::on_signal));
  s.connect(&a, &receiver::on_signal);
  s.connect(&a, &receiver::on_signal);
  EXPECT_TRUE(s.is_connected(&a, &receiver::on_signal));
  EXPECT_FALSE(s.is_connected(&a, &receiver::on_other));
  EXPECT_EQ(s.get_delegate_count(), 2);
  EXPECT_EQ(a.get_signal_count(), 1);
  auto* instance = signal::as_instance<receiver>(s.get_delegate(0).get());
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->m_preceiver, &a);
  EXPECT_EQ(instance->receiver(), static_cast<signalizable*>(&a));
  s.emit(nullptr);
  EXPECT_EQ(entered(log), (strings{"A", "A"}));
  // One disconnect takes every delegate of the receiver.
  s.disconnect(&a);
  EXPECT_EQ(s.get_delegate_count(), 0);
  EXPECT_EQ(a.get_signal_count(), 0);
  EXPECT_EQ(signal::as_instance<receiver>(nullptr), nullptr);
}

TEST_F(Signals, DestroyingAReceiverRemovesItsDelegatesFromEverySignal) {
  strings log;
  sig s1, s2;
  receiver keep("K", &log);
  s1.connect(&keep, &receiver::on_signal);
  {
    smart_pointer<receiver> r(adopt_new(new receiver("R", &log)));
    s1.connect(r.get(), &receiver::on_signal);
    s2.connect(r.get(), &receiver::on_signal);
    s2.connect(r.get(), &receiver::on_other);
    EXPECT_EQ(r->get_signal_count(), 2);
    EXPECT_EQ(s2.get_delegate_count(), 2);
  }
  EXPECT_EQ(s1.get_delegate_count(), 1);
  EXPECT_EQ(s2.get_delegate_count(), 0);
  s1.emit(nullptr);
  s2.emit(nullptr);
  EXPECT_EQ(entered(log), (strings{"K"}));
}

TEST_F(Signals, DestroyingASignalMakesItsReceiversForgetIt) {
  strings log;
  receiver a("A", &log), b("B", &log);
  sig other;
  other.connect(&a, &receiver::on_signal);
  {
    smart_pointer<sig> s(adopt_new(new sig));
    s->connect(&a, &receiver::on_signal);
    s->connect(&b, &receiver::on_signal);
    EXPECT_TRUE(a.is_registered(s.get()));
  }
  EXPECT_EQ(a.get_signal_count(), 1);
  EXPECT_TRUE(a.is_registered(&other));
  EXPECT_EQ(b.get_signal_count(), 0);
  // a and b end after the signal without touching it (the sanitizer would see it).
}

TEST_F(Signals, AnExplicitDisconnectForgetsTheSignalOnAReceiverHeldOnce) {
  strings log;
  smart_pointer<receiver> r(adopt_new(new receiver("R", &log)));
  ASSERT_EQ(r->get_ref_count(), 1);
  {
    smart_pointer<sig> s(adopt_new(new sig));
    s->connect(r.get(), &receiver::on_signal);
    s->disconnect(r.get());
    EXPECT_EQ(r->get_signal_count(), 0);
    // And the other way round: the receiver's unregister removes the delegates.
    s->connect(r.get(), &receiver::on_signal);
    r->unregister_signal(s.get());
    EXPECT_EQ(s->get_delegate_count(), 0);
    EXPECT_EQ(r->get_signal_count(), 0);
  }
  r.release();
}

TEST_F(Signals, ReceiverSideDisconnectsAndKeeps) {
  strings log;
  receiver hub("H", &log), a("A", &log), b("B", &log);
  sig s1, s2;
  // The hub's own list names the signals; a and b are connected to the same ones.
  for (sig* s : {&s1, &s2}) {
    s->connect(&hub, &receiver::on_signal);
    s->connect(&a, &receiver::on_signal);
    s->connect(&b, &receiver::on_signal);
  }
  hub.disconnect_receiver(&a);
  EXPECT_EQ(s1.get_delegate_count(), 2);
  EXPECT_EQ(a.get_signal_count(), 0);
  EXPECT_EQ(hub.get_signal_count(), 2);

  hub.keep_receiver(&b);
  EXPECT_EQ(s1.get_delegate_count(), 1);
  EXPECT_EQ(s2.get_delegate_count(), 1);
  EXPECT_EQ(hub.get_signal_count(), 0);
  EXPECT_EQ(b.get_signal_count(), 2);
  s1.emit(nullptr);
  EXPECT_EQ(entered(log), (strings{"B"}));
}

TEST_F(Signals, AHandlerThatDropsTheLastReferenceToItsReceiverRunsToItsEnd) {
  strings log;
  bool destroyed = false;
  smart_pointer<receiver> r(adopt_new(new receiver("R", &log)));
  r->m_destroyed = &destroyed;
  sig s;
  s.connect(r.get(), &receiver::on_signal);
  r->m_action = [&](signal_details*) {
    r.release();
    // Still alive: the emission holds it.
    EXPECT_FALSE(destroyed);
  };
  s.emit(nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(s.get_delegate_count(), 0);
  EXPECT_EQ(log, (strings{"R", "R."}));
}

TEST_F(Signals, AHandlerThatDropsTheLastReferenceToTheSignalEndsTheEmissionSafely) {
  strings log;
  receiver a("A", &log), b("B", &log);
  smart_pointer<sig> s(adopt_new(new sig));
  s->connect(&a, &receiver::on_signal);
  s->connect(&b, &receiver::on_signal);
  b.m_action = [&](signal_details*) { s.release(); };
  sig* raw = s.get();
  raw->emit(nullptr);
  EXPECT_EQ(entered(log), (strings{"B", "A"}));
  EXPECT_EQ(a.get_signal_count(), 0);
}

TEST_F(Signals, DetailsRecordHoldsTheSignalOnceAndOwnsItsPropertySet) {
  smart_pointer<sig> s(adopt_new(new sig));
  ASSERT_EQ(s->get_ref_count(), 1);
  {
    signal_details details(s.get());
    EXPECT_EQ(s->get_ref_count(), 2);
    EXPECT_EQ(details.get_signal(), s.get());
    property_set* set = details.get_property_set();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(details.get_property_set(), set);
    (*set)["a"] = 1;

    signal_details copy(details);
    EXPECT_EQ(s->get_ref_count(), 3);
    ASSERT_NE(copy.get_property_set(), set);
    EXPECT_EQ((*copy.get_property_set())["a"].int32(), 1);

    signal_details assigned;
    assigned.message = 7;
    assigned = details;
    EXPECT_EQ(assigned.get_signal(), s.get());
    EXPECT_NE(assigned.get_property_set(), set);
    EXPECT_EQ(s->get_ref_count(), 4);
  }
  // Each record released the signal once and deleted only its own set.
  EXPECT_EQ(s->get_ref_count(), 1);
}

TEST_F(Signals, CopiedSignalHasTheSameDelegatesAndEachReceiverKnowsBoth) {
  strings log;
  receiver a("A", &log), b("B", &log);
  sig s;
  s.connect(&a, &receiver::on_signal);
  s.connect(&b, &receiver::on_signal);
  {
    sig copy(s);
    EXPECT_EQ(copy.get_delegate_count(), 2);
    EXPECT_EQ(a.get_signal_count(), 2);
    copy.emit(nullptr);
    EXPECT_EQ(entered(log), (strings{"B", "A"}));
  }
  EXPECT_EQ(a.get_signal_count(), 1);
  EXPECT_EQ(s.get_delegate_count(), 2);
}

// Several threads connect their own receivers to one signal, emit it and disconnect again. Each
// thread's receiver is connected before its emissions, so each of them must reach it once.
TEST_F(Signals, ConcurrentConnectEmitAndDisconnect) {
  constexpr int thread_count = 6;
  constexpr int rounds = 200;
  sig shared;
  std::atomic<bool> failed{false};

  class counter : virtual public signalizable {
  public:
    void on_signal(signal_details*) { ++m_calls; }
    std::atomic<int> m_calls{0};
  };

  std::vector<std::future<void>> workers;
  for (int t = 0; t < thread_count; ++t) {
    workers.push_back(std::async(std::launch::async, [&] {
      for (int round = 0; round < rounds; ++round) {
        smart_pointer<counter> mine(adopt_new(new counter));
        shared.connect(mine.get(), &counter::on_signal);
        signal_details details(&shared);
        shared.emit(&details);
        shared.emit(nullptr);
        if (mine->m_calls.load() < 2) failed = true;
        if (round % 2 == 0) shared.disconnect(mine.get());
        // Odd rounds leave it to the receiver's destruction.
      }
    }));
  }
  for (auto& w : workers) ASSERT_EQ(w.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(shared.get_delegate_count(), 0);
}

}  // namespace
