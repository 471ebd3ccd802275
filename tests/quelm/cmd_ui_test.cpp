// Update requests for menu items and control windows, and the probe that only records them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "multithreading/command_target.h"
#include "object_model/exception/exception.h"
#include "quelm/application.h"

namespace {

// An application whose window operations record what they were asked; window 1 is a button.
class windowed_app : public quelm::application {
public:
  bool enable_window(void* window, bool enable) override {
    m_log.push_back("enable " + name(window) + (enable ? " on" : " off"));
    return true;
  }
  intptr_t send_window_message(void* window, uint32 message, uintptr_t wparam, intptr_t) override {
    // Message 0x87 is answered before the log line is written, so this query leaves no trace in
    // m_log. Only m_button gets the reply 0x2000; the edit, answered 0x8, is then sent nothing by
    // set_check.
    if (message == 0x87) return window == &m_button ? 0x2000 : 0x8;
    m_log.push_back("send " + name(window) + " " + std::to_string(message) + " " + std::to_string(wparam));
    return 0;
  }
  bool set_window_text(void* window, const char* text) override {
    m_log.push_back("text " + name(window) + " " + text);
    return true;
  }
  std::string name(void* window) const { return window == &m_button ? "button" : "edit"; }

  int m_button = 0;
  int m_edit = 0;
  std::vector<std::string> m_log;
};

using strings = std::vector<std::string>;

class ui_target : virtual public command_target {
public:
  // The handler receives the record as a signal_details, so it casts back to cmd_ui and reaches
  // the element through m_pcmdui. It sets handled whether or not the cast succeeds; the radio mark
  // is the trace the last probe looks for.
  void on_update(signal_details* pobj) {
    auto* record = dynamic_cast<quelm::cmd_ui*>(pobj);
    if (record != nullptr && record->m_pcmdui != nullptr) record->m_pcmdui->set_radio(true);
    pobj->handled = true;
  }
};

TEST(CmdUi, ControlWindowsGetTheirRequestsThroughTheApplication) {
  windowed_app app;
  cmd_ui button(&app);
  button.other = &app.m_button;
  button.enable(false);
  EXPECT_TRUE(button.enable_changed);
  button.set_check(1);
  button.set_radio(false);
  button.set_text("Save");
  cmd_ui edit(&app);
  edit.other = &app.m_edit;
  edit.set_check(1);  // not a button: nothing is sent
  // set_check(1) and set_radio(false) both arrive as message 241 with wparam 1, hence the repeated
  // entry. Comparing the whole vector also fixes the order of the calls.
  EXPECT_EQ(app.m_log, (strings{"enable button off", "send button 241 1", "send button 241 1", "text button Save"}));

  // With neither a window nor a menu there is nothing to act on: enable and set_text throw, while
  // set_check passes quietly. A null text throws even though button has its window.
  cmd_ui bare(&app);
  EXPECT_THROW(bare.enable(true), invalid_argument_exception);
  EXPECT_THROW(bare.set_text("x"), invalid_argument_exception);
  EXPECT_THROW(button.set_text(nullptr), invalid_argument_exception);
  EXPECT_NO_THROW(bare.set_check(1));
}

TEST(CmdUi, MenuItemsAreTestedAgainstTheirMenu) {
  windowed_app app;
  int menu = 0, sub = 0;
  cmd_ui item(&app);
  item.menu = &menu;
  // Positions count from zero, so index_max is the first one outside: 3 of 3 throws in each of the
  // three calls, while 2 of 3 is accepted below.
  item.index = 3;
  item.index_max = 3;
  EXPECT_THROW(item.enable(true), invalid_argument_exception);
  EXPECT_THROW(item.set_check(1), invalid_argument_exception);
  EXPECT_THROW(item.set_selected(true), invalid_argument_exception);
  item.index = 2;
  item.enable(true);
  EXPECT_TRUE(item.enable_changed);
  // An item opening a sub-menu is left alone whatever its position.
  cmd_ui opener(&app);
  opener.menu = &menu;
  opener.sub_menu = &sub;
  opener.index = 9;
  EXPECT_NO_THROW(opener.enable(false));
  EXPECT_FALSE(opener.enable_changed);
  EXPECT_TRUE(app.m_log.empty());
}

TEST(CmdUi, TheProbeRecordsAndUpdatesDisableWhatNoTargetAnswers) {
  ui_target target;
  CTestCmdUI probe(nullptr, &target);
  EXPECT_TRUE(probe.enabled);
  probe.set_radio(true);
  EXPECT_EQ(probe.check, 2);
  probe.set_radio(false);
  EXPECT_EQ(probe.check, 1);
  probe.set_selected(true);
  EXPECT_TRUE(probe.selected && probe.selected_changed);
  probe.set_text("Open");
  EXPECT_EQ(std::string(probe.text.c_str()), "Open");

  // An empty id is not routed and the element keeps its state.
  CTestCmdUI empty(nullptr, &target);
  // Set beforehand so that an untouched flag can be told from a reset one: a routed and answered
  // update ends with it false. The null target is accepted because nothing is routed.
  empty.enable_changed = true;
  EXPECT_TRUE(empty.do_update(nullptr));
  EXPECT_TRUE(empty.enable_changed);

  CTestCmdUI unknown(nullptr, &target);
  // No handler is connected for id 31. With an id to route, a null target throws; with a target
  // that does not answer, do_update returns false and disables the element, which also sets
  // enable_changed.
  unknown.m_id = id(31);
  EXPECT_THROW(unknown.do_update(nullptr), invalid_argument_exception);
  EXPECT_FALSE(unknown.do_update(&target));
  EXPECT_FALSE(unknown.enabled);
  EXPECT_TRUE(unknown.enable_changed);

  // The handler's set_radio(true) shows up as check 2. As the request is handled without a call to
  // enable, the element stays enabled and enable_changed stays false.
  target.connect_update_cmd_ui(id(30), &target, &ui_target::on_update);
  CTestCmdUI known(nullptr, &target);
  known.m_id = id(30);
  EXPECT_TRUE(known.do_update(&target));
  EXPECT_TRUE(known.enabled);
  EXPECT_FALSE(known.enable_changed);
  EXPECT_EQ(known.check, 2);
}

}  // namespace

namespace {

TEST(CmdMsg, EmptyMessageAndCommandIdForms) {
  const quelm::cmd_msg empty;
  EXPECT_EQ(empty.m_ekind, quelm::cmd_msg::kind_command);
  EXPECT_TRUE(empty.m_id.is_null());
  const quelm::cmd_msg message(nullptr, 0x111u);
  EXPECT_EQ(message.m_ekind, quelm::cmd_msg::kind_window_message);
  EXPECT_EQ(message.m_message, 0x111u);
  const quelm::cmd_msg command(nullptr, 1u, 2u, 3u, 4u);
  EXPECT_EQ(command.m_ekind, quelm::cmd_msg::kind_command);
  // The four numbers are packed in pairs, the first of each pair in the low half: 1 and 2 give
  // 0x200000001 for kind(), 3 and 4 give 0x400000003 for body().
  EXPECT_EQ(command.m_id.kind(), static_cast<int64>((uint64{2} << 32) | 1));
  EXPECT_EQ(command.m_id.body(), static_cast<int64>((uint64{4} << 32) | 3));
  EXPECT_EQ(command.m_ptarget, nullptr);
}

}  // namespace

#include "quelm/session.h"

namespace {

class waiting_session : public quelm::session {
public:
  void wait_cursor(int32 change) override { changes.push_back(change); }
  std::vector<int> changes;
};

class plain_target : virtual public command_target {
public:
  // object is a virtual base, so this most derived class has to initialise it itself; the
  // application given here is the one whose session hears the wait cursor calls.
  explicit plain_target(quelm::application* app) : object(app) {}
};

TEST(CommandTargetWait, BeginEndAndRestoreReachTheSessionsApplication) {
  smart_pointer<waiting_session> session(adopt_new(new waiting_session()));
  quelm::application app;
  app.set_session(session.get());
  plain_target target(&app);
  target.begin_wait_cursor();
  target.end_wait_cursor();
  target.restore_wait_cursor();
  EXPECT_EQ(session->changes, (std::vector<int>{1, -1, 0}));
  // Without an application, or one without a session, nothing is asked.
  plain_target alone(nullptr);
  alone.begin_wait_cursor();
  quelm::application lone_app;
  plain_target lone(&lone_app);
  lone.end_wait_cursor();
  EXPECT_EQ(session->changes.size(), 3u);
}

}  // namespace
