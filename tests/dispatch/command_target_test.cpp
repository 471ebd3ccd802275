// Command targets: keys by id and by id range, routing of commands and update-UI requests, and
// the visited-target list of one request.
#include "multithreading/command_target.h"
#include "object_model/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how a command id finds its handlers. Handlers are connected under a key, either one id or
// an inclusive range, and on_command first lets update handlers disable the command, then runs the
// handlers whose keys match. Its answer comes from the handled flag the handlers set, not from
// whether one ran. Update requests take the same route with an item to enable or check, and each
// request remembers the targets it has visited. The fixture starts the module before each routing
// test and ends it afterwards; the action context test runs without it.
class CommandTargets : public ::testing::Test {
protected:
  // A failed ASSERT here keeps the test body from running on a module that did not start.
  void SetUp() override { ASSERT_TRUE(module_init()); }
  void TearDown() override { module_term(); }
};

using strings = std::vector<std::string>;
using range = command_target_interface::command_signalrange;
using key = command_target_interface::command_signalid;

// Logs each handler call in order, so the tests can compare which handlers ran and with which id.
// A logged -1 means the record was not of the expected class.
class target : virtual public command_target {
public:
  void on_save(signal_details* pobj) {
    auto* record = dynamic_cast<quelm::command*>(pobj);
    m_log.push_back("save " + std::to_string(record == nullptr ? -1 : record->m_id.as_int64()));
    pobj->handled = true;
  }
  // Leaves handled unset, so a command that reaches this handler alone is logged and still
  // answered with false.
  void on_range(signal_details* pobj) {
    auto* record = dynamic_cast<quelm::command*>(pobj);
    m_log.push_back("range " + std::to_string(record == nullptr ? -1 : record->m_id.as_int64()));
  }
  // Disabling the item is what stops the command; setting handled only tells the router that an
  // update handler has answered.
  void on_update_disable(signal_details* pobj) {
    auto* record = dynamic_cast<quelm::cmd_ui*>(pobj);
    m_log.push_back("update");
    if (record != nullptr && record->m_pcmdui != nullptr) record->m_pcmdui->enable(false);
    pobj->handled = true;
  }
  void on_update_check(signal_details* pobj) {
    auto* record = dynamic_cast<quelm::cmd_ui*>(pobj);
    if (record != nullptr && record->m_pcmdui != nullptr) record->m_pcmdui->set_check(1);
    pobj->handled = true;
  }

  strings m_log;
};

TEST_F(CommandTargets, RangeKeysAcceptTheirNumericIdsOnly) {
  // Both ends belong to the range: 100 and 110 match, 99 and 111 do not.
  const range r(100, 110);
  struct probe_case {
    id value;
    bool accepted;
  };
  const probe_case cases[] = {
      {id(100), true}, {id(105), true}, {id(110), true}, {id(99), false}, {id(111), false},
      {id(int64(100) + (int64(1) << 32)), false},  // compared as 64-bit numbers, not cut to 32
      {id(-1), false},
  };
  for (const probe_case& c : cases) {
    const key probe(c.value);
    EXPECT_EQ(r.matches(&probe), c.accepted) << c.value.as_int64();
  }
  // Ids and bounds are compared as signed numbers, so -3 lies between -5 and -1.
  const range negative(-5, -1);
  const key minus_three(id(-3));
  EXPECT_TRUE(negative.matches(&minus_three));
  // A text id and a probe of another class are never accepted.
  const key text(get_id_space().get_id("save"));
  EXPECT_FALSE(r.matches(&text));
  EXPECT_FALSE(r.matches(&r));
  // An id key accepts exactly its id, a text one included.
  EXPECT_TRUE(text.matches(&text));
  EXPECT_FALSE(key(id(105)).matches(&text));
}

TEST_F(CommandTargets, RegisteringAnEqualKeyReturnsTheRegisteredOne) {
  signalid_array keys;
  // The key passed in is a temporary that is gone after this statement, so the array must keep its
  // own clone and later find it by value, not by address.
  signalid* first = keys.get(&static_cast<const signalid&>(range(1, 5)));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(keys.get(&static_cast<const signalid&>(range(1, 5))), first);
  EXPECT_NE(keys.get(&static_cast<const signalid&>(range(1, 6))), first);
  const key k(id(3));
  signalid* by_id = keys.get(&k);
  EXPECT_NE(by_id, &k);  // a clone is kept
  EXPECT_EQ(keys.get(&k), by_id);
  // Five lookups leave three keys: the two ranges and the single id.
  EXPECT_EQ(keys.get_size(), 3);
  // The array holds the one reference to its clone; the pointers get returns add none.
  EXPECT_EQ(by_id->get_ref_count(), 1);
}

TEST_F(CommandTargets, CommandsRouteByIdAndByRange) {
  target t;
  t.connect_command(id(7), &t, &target::on_save);
  t.connect_command_range(100, 110, &t, &target::on_range);
  EXPECT_TRUE(t.on_command(id(7)));
  EXPECT_FALSE(t.on_command(id(105)));  // the range handler does not set handled
  EXPECT_FALSE(t.on_command(id(111)));
  EXPECT_FALSE(t.on_command(id(8)));
  // 105 ran its handler although on_command answered false; 111 and 8 matched no key and left no
  // entry.
  EXPECT_EQ(t.m_log, (strings{"save 7", "range 105"}));
  EXPECT_TRUE(t.has_command_handler(id(100)));
  EXPECT_FALSE(t.has_command_handler(id(99)));
}

TEST_F(CommandTargets, ACommandMatchedByAnIdKeyAndARangeKeyRunsEachHandlerOnce) {
  target t;
  t.connect_command(id(105), &t, &target::on_save);
  t.connect_command_range(100, 110, &t, &target::on_range);
  // Connecting the same handler under the same key again changes nothing.
  t.connect_command(id(105), &t, &target::on_save);
  EXPECT_TRUE(t.on_command(id(105)));
  // The id handler had already set handled, yet the range handler still ran: the flag does not end
  // the round.
  EXPECT_EQ(t.m_log, (strings{"save 105", "range 105"}));
  ::dispatch::signal_item_ptr_array items;
  t.get_signal_items(quelm::cmd_msg::kind_command, items, id(105));
  // Two items, not three, because the repeated connection was not added.
  EXPECT_EQ(items.get_size(), 2);
}

TEST_F(CommandTargets, AnUpdateHandlerThatDisablesTheCommandKeepsItFromRunning) {
  target t;
  t.connect_command(id(7), &t, &target::on_save);
  t.connect_command(id(8), &t, &target::on_save);
  t.connect_update_cmd_ui(id(7), &t, &target::on_update_disable);
  EXPECT_FALSE(t.on_command(id(7)));
  // The log holds no save entry: the update handler was asked first, and its disabling ended the
  // command with a false answer.
  EXPECT_EQ(t.m_log, (strings{"update"}));
  // Without an update handler the command runs.
  t.m_log.clear();
  EXPECT_TRUE(t.on_command(id(8)));
  EXPECT_EQ(t.m_log, (strings{"save 8"}));
}

TEST_F(CommandTargets, UpdateRequests) {
  target t;
  t.connect_command(id(8), &t, &target::on_save);
  t.connect_update_cmd_ui_range(20, 29, &t, &target::on_update_check);

  // A command handler without update handler: the item is enabled and the request answered.
  CTestCmdUI item(nullptr, &t);
  item.m_id = id(8);
  // Starts disabled, so the true seen below can only come from the request.
  item.enabled = false;
  EXPECT_TRUE(t.on_update_cmd_ui(&item));
  EXPECT_TRUE(item.enable_changed);
  EXPECT_TRUE(item.enabled);

  // An update handler answers by itself.
  CTestCmdUI checked(nullptr, &t);
  checked.m_id = id(25);
  EXPECT_TRUE(t.on_update_cmd_ui(&checked));
  EXPECT_EQ(checked.check, 1);
  // The default enabling is skipped once an update handler has answered, even though a command
  // handler could be missing, as it is for 25.
  EXPECT_FALSE(checked.enable_changed);

  // No handler of either kind: not handled and the item untouched.
  CTestCmdUI unknown(nullptr, &t);
  unknown.m_id = id(9);
  EXPECT_FALSE(t.on_update_cmd_ui(&unknown));
  EXPECT_FALSE(unknown.enable_changed);
  EXPECT_FALSE(t.on_update_cmd_ui(nullptr));
}

// An item that keeps the source of the context it was enabled with.
class recording_item : public cmd_ui {
public:
  // Calls the base first, so the item still changes as usual, then notes where the request came
  // from.
  void enable(bool on, const action::context& context) override {
    cmd_ui::enable(on, context);
    m_source = context.get_source();
  }
  int64 m_source = 0;
};

TEST_F(CommandTargets, RoutingEnablesAnItemWithTheRoutingSourceOnly) {
  target t;
  t.connect_command(id(8), &t, &target::on_save);
  recording_item item;
  int button = 0;
  item.other = &button;  // a window stands for the item
  item.m_id = id(8);
  EXPECT_TRUE(t.on_update_cmd_ui(&item));
  // Bit 27 is the source that routing passes along; the next two lines show that it tests as
  // source_command_routing and that a default context does not.
  EXPECT_EQ(item.m_source, int64{1} << 27);
  EXPECT_TRUE(action::context(item.m_source).is_source(action::context::source_command_routing));
  EXPECT_FALSE(action::context().is_source(action::context::source_command_routing));
}

TEST(ActionContext, DefaultSourceSignExtensionAndHeldObjects) {
  const action::context fresh;
  EXPECT_EQ(fresh.get_source(), 0x40000000);
  EXPECT_EQ(fresh.get_source(), action::context(int32{0x40000000}).get_source());
  // A 32-bit source is widened with its sign: -2 stays -2 and does not become 4294967294.
  EXPECT_EQ(action::context(int32{-2}).get_source(), int64{-2});
  EXPECT_EQ(fresh.objects().get_size(), 0);

  object a, b;
  // Later counts are compared with these, so the test does not depend on the count a new object
  // starts with.
  const int64 count_a = a.get_ref_count(), count_b = b.get_ref_count();
  {
    action::context context(int64{7});
    context.add(&a);
    context.add(nullptr);
    context.add(&b);
    // The null entry takes index 1, which puts b at 2.
    EXPECT_EQ(context.find(&b), 2);
    EXPECT_EQ(context.find(nullptr), -1);  // even with a null entry held
    EXPECT_FALSE(context.has(nullptr));
    EXPECT_EQ(a.get_ref_count(), count_a + 1);
    const action::context copy(context);
    EXPECT_EQ(copy.get_source(), 7);
    EXPECT_TRUE(copy.has(&a));
    // The copy holds a reference of its own, next to that of the original.
    EXPECT_EQ(a.get_ref_count(), count_a + 2);
  }
  // Leaving the block destroys both contexts, and each gives back the references it held.
  EXPECT_EQ(a.get_ref_count(), count_a);
  EXPECT_EQ(b.get_ref_count(), count_b);
}

TEST_F(CommandTargets, EnterRouteOncePerRequest) {
  target a, b;
  quelm::cmd_msg msg;
  EXPECT_TRUE(a.enter_route(&msg));
  // The visited list belongs to the message, so the same target is refused a second time, while
  // another target, or another message, starts afresh. This keeps targets that route to each other
  // from looping.
  EXPECT_FALSE(a.enter_route(&msg));
  EXPECT_TRUE(b.enter_route(&msg));
  quelm::cmd_msg other;
  EXPECT_TRUE(a.enter_route(&other));
}

TEST_F(CommandTargets, DestroyingATargetOrItsHandlerObjectLeavesNoConnection) {
  target handler_side;
  {
    target t;
    t.connect_command(id(1), &handler_side, &target::on_save);
    // The connection is recorded on the handler's side too, so destroying t must remove it there.
    EXPECT_EQ(handler_side.get_signal_count(), 1);
  }
  EXPECT_EQ(handler_side.get_signal_count(), 0);

  target t;
  {
    target other;
    t.connect_command(id(1), &other, &target::on_save);
  }
  // The handler object died before t, so the command must find nothing to call. A true answer from
  // has_command_handler therefore does not promise that a handler will run.
  EXPECT_FALSE(t.on_command(id(1)));
  EXPECT_TRUE(t.has_command_handler(id(1)));  // the entry stays, without handlers
}

}  // namespace
