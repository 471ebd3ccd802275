// Message records and message tables: records from queue messages, results and flags, the
// message kinds, routing with its first-use set-up, and records carried inside a message.
#include "multithreading/message_base.h"
#include "multithreading/message_carry.h"
#include "multithreading/message_dispatch.h"
#include "object_model/module.h"
#include "platform/user/user_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <vector>

namespace {

// gtest still calls TearDown after a fatal failure in SetUp, so module_term() also runs when
// module_init() returned false; the test body is then skipped.
class Dispatch : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(module_init()); }
  void TearDown() override { module_term(); }
};

using strings = std::vector<std::string>;

// A dispatcher that installs its handlers on first use and logs what runs.
class window_like : virtual public signalizable, virtual public message::dispatch {
public:
  // The order of the calls matters: both WM_SIZE handlers land in one entry, and the one added
  // last runs first, so on_size_second can stop on_size_first or change the record before it.
  void install_message_routing() override {
    ++m_installs;
    add_message_handler(WM_SIZE, this, &window_like::on_size_first);
    add_message_handler(WM_SIZE, this, &window_like::on_size_second);
    add_message_handler(WM_MOVE, this, &window_like::on_move);
  }
  void pre_install_message_routing() override { ++m_pre_installs; }

  void on_size_first(signal_details* pobj) { m_log.push_back("size1 " + std::to_string(pobj->wparam)); }
  void on_size_second(signal_details* pobj) {
    m_log.push_back("size2");
    // Marking the record handled ends the emission, so on_size_first no longer runs and
    // route_message returns true.
    if (m_second_handles) pobj->handled = true;
    if (m_second_moves) pobj->message = WM_MOVE;
  }
  void on_move(signal_details*) { m_log.push_back("move"); }

  // Plain ints without a lock: the set-up has to run the install hooks on one thread, or the
  // counts in the threaded test would race.
  int m_installs = 0;
  int m_pre_installs = 0;
  bool m_second_handles = false;
  bool m_second_moves = false;
  strings m_log;
};

TEST_F(Dispatch, RecordFromAQueueMessage) {
  MSG msg{};
  msg.message = WM_MOUSEMOVE;
  msg.wParam = 100;
  // A negative value shows that the signed lparam comes through unchanged.
  msg.lParam = -5;
  message::base record(nullptr, msg);
  EXPECT_EQ(record.message, WM_MOUSEMOVE);
  EXPECT_EQ(record.wparam, 100u);
  EXPECT_EQ(record.lparam, -5);
  EXPECT_EQ(record.get_target(), nullptr);
  EXPECT_FALSE(record.handled);
  EXPECT_EQ(record.index, 0);
  EXPECT_EQ(record.get_signal(), nullptr);
  EXPECT_FALSE(record.get_message_flag(2));
  EXPECT_TRUE(record.get_message_flag(3));
  // Without a result pointer the record writes to its own result.
  record.set_lresult(42);
  EXPECT_EQ(record.get_own_result(), 42);
  EXPECT_EQ(record.get_lresult(), record.get_lresult());
}

TEST_F(Dispatch, ResultPointersAndTargetsOfCopiesAndAssignments) {
  LRESULT outside = 0;
  // The smart pointer owns the first reference and the record adds its own while it has this
  // target, which makes the count of 2 expected below.
  smart_pointer<object> target(adopt_new(new object));
  message::base record(nullptr, target.get(), WM_SIZE, 1, 2, &outside);
  EXPECT_EQ(target->get_ref_count(), 2);
  record.set_lresult(7);
  EXPECT_EQ(outside, 7);
  record.set_message_flag(0, true);
  record.set_message_flag(2, true);

  // The copy takes target, message, parameters and flags 1, 2 and 4; its result is its own.
  message::base copy(record);
  EXPECT_EQ(copy.get_target(), target.get());
  EXPECT_EQ(copy.message, WM_SIZE);
  EXPECT_EQ(copy.lparam, 2);
  EXPECT_TRUE(copy.get_message_flag(0));
  EXPECT_FALSE(copy.get_message_flag(2));
  // The copy was made from a record that writes to `outside`; since it has a result of its own,
  // `outside` stays at 7 while the copy holds 9.
  copy.set_lresult(9);
  EXPECT_EQ(outside, 7);
  EXPECT_EQ(copy.get_own_result(), 9);

  // Assigning from a record that writes to its own result: the target writes to its own too.
  {
    message::base assigned;
    {
      // The source dies at the end of this inner block. Had the assignment taken over the pointer
      // to the source's own result, `assigned` would read and write a dead object below.
      message::base source;
      source.set(target.get(), WM_MOVE, 0, 0);
      source.set_lresult(5);
      assigned = source;
    }
    EXPECT_EQ(assigned.get_own_result(), 5);
    assigned.set_lresult(6);
    EXPECT_EQ(assigned.get_own_result(), 6);
    EXPECT_EQ(assigned.get_target(), target.get());
    // One result pointer that points elsewhere is kept.
    assigned = record;
    // `record` writes to `outside`, and after the assignment `assigned` does too, so 11 replaces
    // the 7 stored there earlier.
    assigned.set_lresult(11);
    EXPECT_EQ(outside, 11);
  }
  // Setting a null target gives up the reference to the old one. `assigned` has already gone out
  // of scope, so after these two calls just the smart pointer's reference is left.
  copy.set(nullptr, WM_PAINT, 0, 0);
  record.set(nullptr, WM_PAINT, 0, 0);
  EXPECT_EQ(target->get_ref_count(), 1);
}

TEST_F(Dispatch, InputMessages) {
  message::base paint(nullptr, nullptr, WM_PAINT, 0, 0);
  message::base system_timer(nullptr, nullptr, WM_SYSTIMER, 0, 0);
  message::base mouse(nullptr, nullptr, WM_LBUTTONDOWN, 0, 0);
  // It carries a mouse message number but is no message::base, and that alone makes the answer
  // false.
  signal_details plain;
  plain.message = WM_LBUTTONDOWN;
  EXPECT_FALSE(message::base::is_input_message(&paint));
  EXPECT_FALSE(message::base::is_input_message(&system_timer));
  EXPECT_TRUE(message::base::is_input_message(&mouse));
  EXPECT_FALSE(message::base::is_input_message(&plain));
  // The cast picks the overload: a bare nullptr would fit both the record and the MSG version and
  // not compile.
  EXPECT_FALSE(message::base::is_input_message(static_cast<const signal_details*>(nullptr)));
  MSG msg{};
  msg.message = WM_KEYDOWN;
  EXPECT_TRUE(message::base::is_input_message(&msg));
  msg.message = WM_PAINT;
  EXPECT_FALSE(message::base::is_input_message(&msg));
  EXPECT_FALSE(message::base::is_input_message(static_cast<const MSG*>(nullptr)));
}

// The rows probe the edges of the number ranges, such as 162 giving 1 but 163 giving 0, and 264
// giving 0 between 263 and 265, which both give 16. For 273 the code decides as well: 0 gives 22,
// 23 gives 18.
TEST_F(Dispatch, MessageKinds) {
  struct kind_case {
    UINT message;
    UINT code;
    int kind;
  };
  const kind_case cases[] = {
      {1, 0, 6},    {129, 0, 6},  {3, 0, 4},    {5, 0, 3},    {6, 0, 7},    {7, 0, 21},   {20, 0, 9},
      {24, 0, 10},  {32, 0, 11},  {44, 0, 5},   {70, 0, 23},  {71, 0, 23},  {78, 0, 17},  {131, 0, 24},
      {132, 0, 15}, {134, 0, 8},  {160, 0, 1},  {162, 0, 1},  {163, 0, 0},  {512, 0, 1},  {521, 0, 1},
      {522, 0, 13}, {256, 0, 16}, {263, 0, 16}, {264, 0, 0},  {265, 0, 16}, {273, 0, 22}, {273, 23, 18},
      {275, 0, 12}, {276, 0, 2},  {277, 0, 2},  {279, 0, 14}, {2, 0, 0},    {15, 0, 0},   {14000, 0, 0},
  };
  // Asking for a kind needs no handlers and no routing set-up, so a bare table is enough.
  message::dispatch table;
  for (const kind_case& c : cases) EXPECT_EQ(table.get_message_kind(c.message, c.code), c.kind) << c.message;
}

TEST_F(Dispatch, FirstMessageInstallsOnceAndHandlersShareOneEntryLastAddedFirst) {
  window_like window;
  EXPECT_FALSE(window.is_routing_set_up());
  message::base size(nullptr, nullptr, WM_SIZE, 3, 0);
  // Routing runs the pre-install hook and the install hook before it looks for entries, so this
  // very first message already reaches both handlers. Neither marks it handled, hence false.
  EXPECT_FALSE(window.route_message(&size));
  EXPECT_TRUE(window.is_routing_set_up());
  EXPECT_EQ(window.m_installs, 1);
  EXPECT_EQ(window.m_pre_installs, 1);
  // Three handlers were added but two numbers, WM_SIZE and WM_MOVE, so there are two entries.
  EXPECT_EQ(window.get_entry_count(), 2);
  EXPECT_EQ(window.m_log, (strings{"size2", "size1 3"}));
  ASSERT_NE(window.find_entry(WM_SIZE), nullptr);
  // WM_SIZE is 5, and its kind 3 is the one that MessageKinds expects in the row {5, 0, 3}.
  EXPECT_EQ(window.find_entry(WM_SIZE)->m_emessage, 3);
  EXPECT_EQ(window.find_entry(WM_SIZE)->m_psignal->get_delegate_count(), 2);

  // A second message does not install again; adding a handler twice keeps one connection.
  window.install_message_routing();
  EXPECT_EQ(window.find_entry(WM_SIZE)->m_psignal->get_delegate_count(), 2);
  window.m_log.clear();
  window.m_second_handles = true;
  message::base again(nullptr, nullptr, WM_SIZE, 4, 0);
  EXPECT_TRUE(window.route_message(&again));
  EXPECT_EQ(window.m_installs, 2);  // only the direct call above
  EXPECT_EQ(window.m_log, (strings{"size2"}));

  // Nobody wants the message: not handled.
  message::base other(nullptr, nullptr, WM_ACTIVATE, 0, 0);
  EXPECT_FALSE(window.route_message(&other));
}

TEST_F(Dispatch, FirstMessagesFromSeveralThreadsInstallOnce) {
  window_like window;
  constexpr int thread_count = 4;
  // The latch holds the threads until all four have arrived, so that their first calls to
  // route_message overlap as closely as possible.
  std::latch start(thread_count);
  std::vector<std::future<bool>> routers;
  for (int t = 0; t < thread_count; ++t) {
    // std::launch::async forces a real thread for each task. A deferred task would not start until
    // asked for its result, and the latch would never open for the others.
    routers.push_back(std::async(std::launch::async, [&] {
      start.arrive_and_wait();
      // No handler wants it, so the threads share nothing but the set-up.
      message::base activate(nullptr, nullptr, WM_ACTIVATE, 0, 0);
      return window.route_message(&activate);
    }));
  }
  // A task that is not finished within ten seconds fails the test. A ready future also orders the
  // thread's writes before the reads of the counters below.
  for (auto& r : routers) ASSERT_EQ(r.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(window.m_installs, 1);
  EXPECT_EQ(window.get_entry_count(), 2);
}

TEST_F(Dispatch, AHandlerThatChangesTheMessageGoesOnWithTheEntriesOfTheNewNumber) {
  window_like window;
  window.m_second_moves = true;
  message::base size(nullptr, nullptr, WM_SIZE, 1, 0);
  // on_size_second runs first and puts WM_MOVE into the record; on_size_first still logs "size1 1"
  // because wparam was not touched.
  window.route_message(&size);
  // The size entry is emitted whole (its signal does not re-read the number); the move entry
  // comes after it in the table.
  EXPECT_EQ(window.m_log, (strings{"size2", "size1 1", "move"}));
}

TEST_F(Dispatch, ClearHandlersEmptiesTheTableButStaysSetUp) {
  window_like window;
  message::base size(nullptr, nullptr, WM_SIZE, 1, 0);
  window.route_message(&size);
  window.clear_handlers();
  EXPECT_EQ(window.get_entry_count(), 0);
  EXPECT_TRUE(window.is_routing_set_up());
  window.m_log.clear();
  // Were the set-up mark cleared together with the entries, this message would install the
  // handlers again, fill the log and raise m_installs to 2.
  EXPECT_FALSE(window.route_message(&size));
  EXPECT_TRUE(window.m_log.empty());
  EXPECT_EQ(window.m_installs, 1);
}

TEST_F(Dispatch, DestroyingADispatcherLeavesNoConnectionBehind) {
  // Declared outside the block so that it outlives the table. It never routes a message itself, so
  // its own handlers are never installed and the count of 1 comes from the table alone.
  window_like receiver_side;
  {
    message::dispatch table;
    table.add_message_handler(WM_SIZE, &receiver_side, &window_like::on_size_first);
    EXPECT_EQ(receiver_side.get_signal_count(), 1);
  }
  EXPECT_EQ(receiver_side.get_signal_count(), 0);
}

TEST_F(Dispatch, CarriedRecordsAreRoutedAndAnythingElseIsNot) {
  window_like window;
  smart_pointer<message::base> inner(adopt_new(new message::base(nullptr, nullptr, WM_SIZE, 8, 0)));
  // carry() takes a reference for the journey, so the record survives even if the sender lets go
  // of it. The token is good for one delivery: routing the carrier uses it up and gives that
  // reference back.
  const LPARAM token = message::carry(inner.get());
  EXPECT_EQ(inner->get_ref_count(), 2);
  EXPECT_TRUE(message::is_carried(token));
  message::base carrier(nullptr, nullptr, message::message_carry_details, 0, token);
  window.route_message(&carrier);
  EXPECT_EQ(window.m_log, (strings{"size2", "size1 8"}));
  EXPECT_FALSE(message::is_carried(token));
  EXPECT_EQ(inner->get_ref_count(), 1);

  // The same value again, a forged number and an object that was never carried: nothing routes
  // and nothing is dereferenced.
  window.m_log.clear();
  message::base stale(nullptr, nullptr, message::message_carry_details, 0, token);
  EXPECT_FALSE(window.route_message(&stale));
  message::base forged(nullptr, nullptr, message::message_carry_details, 0, 0x1234);
  EXPECT_FALSE(window.route_message(&forged));
  // A real address of a live record is still refused, because being carried decides and not what
  // the number points to.
  message::base uncarried(nullptr, nullptr, message::message_carry_details, 0, reinterpret_cast<LPARAM>(inner.get()));
  EXPECT_FALSE(window.route_message(&uncarried));
  EXPECT_TRUE(window.m_log.empty());

  // A carried object that is not a record routes nothing and is released.
  smart_pointer<object> plain(adopt_new(new object));
  // carry() adds a second reference here; the count of 1 afterwards shows that routing released it
  // although the object was no record.
  message::base wrong(nullptr, nullptr, message::message_carry_details, 0, message::carry(plain.get()));
  EXPECT_FALSE(window.route_message(&wrong));
  EXPECT_EQ(plain->get_ref_count(), 1);
}

TEST_F(Dispatch, ACopiedDispatcherSharesTheEntries) {
  window_like window;
  message::base size(nullptr, nullptr, WM_SIZE, 1, 0);
  window.route_message(&size);
  message::dispatch copy(window);
  EXPECT_EQ(copy.get_entry_count(), 2);
  EXPECT_TRUE(copy.is_routing_set_up());
  window.m_log.clear();
  message::base moved(nullptr, nullptr, WM_MOVE, 0, 0);
  // The entries still point to `window` as the receiver, so the move is logged there. The set-up
  // mark was copied along, which keeps the copy from running its own install hooks.
  copy.route_message(&moved);
  EXPECT_EQ(window.m_log, (strings{"move"}));
}

}  // namespace
