// The second-layer session: zones and conversions over its own lists, key states, the keyboard
// focus, its providers and start-up steps.
#include <gtest/gtest.h>

#include "text/locale_schema.h"
#include "text/string_table.h"
#include "net/ftp/command.h"

#include <string>

#include "filesystem/fs/link.h"
#include "filesystem/fs/native.h"
#include "object_model/exception/exception.h"
#include "account/department.h"
#include "zorth/dorv.h"
#include "zorth/providers.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"

namespace {

// Tests a second-layer session on lists, keys and focus elements that the tests set themselves,
// then its providers from process start to exit, and last the FTP command catalogue, which needs
// no session. The rectangle queries share one path: the best area for the window is chosen, its
// index is returned, and the zone, corner or shift is worked out from that area. The fixture makes
// the session without starting it, so a test that needs providers has to call the steps itself, in
// order.
class session_app : virtual public zorth::simple_app {};

struct session_fixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(dorv::init_dorv());
    app = adopt_new(new session_app());
    session = adopt_new(new zorth::session(app.get()));
    // With this off the session answers from its own monitor_rects and work_area_rects, which the
    // tests fill, and not from the displays of the machine.
    session->use_system_monitors = false;
  }
  // The session was made on the application, so it goes first, and both go before term_dorv.
  void TearDown() override {
    session.release();
    app.release();
    dorv::term_dorv();
  }
  smart_pointer<session_app> app;
  smart_pointer<zorth::session> session;
};

bool same(const RECT& r, int32 l, int32 t, int32 rt, int32 b) {
  return r.left == l && r.top == t && r.right == rt && r.bottom == b;
}

TEST_F(session_fixture, ZonesAreHalvesAndQuartersOfTheBestWorkArea) {
  // The odd width 1921 is deliberate: half of it is 960 in whole numbers, and the right zone runs
  // from 960 to 1920, so one column at the far edge belongs to no zone.
  session->work_area_rects = {::rect(0, 0, 1921, 1080), ::rect(2000, 100, 2800, 701)};
  const RECT window{10, 10, 200, 200};
  const struct {
    user::EAppearance zone;
    RECT expected;
  } cases[] = {
      {user::AppearanceZoneLeft, {0, 0, 960, 1080}},
      {user::AppearanceZoneTop, {0, 0, 1921, 540}},
      {user::AppearanceZoneRight, {960, 0, 1920, 1080}},
      {user::AppearanceZoneBottom, {0, 540, 1921, 1080}},
      {user::AppearanceZoneTopLeft, {0, 0, 960, 540}},
      {user::AppearanceZoneTopRight, {960, 0, 1920, 540}},
      {user::AppearanceZoneBottomLeft, {0, 540, 960, 1080}},
      {user::AppearanceZoneBottomRight, {960, 540, 1920, 1080}},
  };
  for (const auto& c : cases) {
    RECT io{};
    // The result is the index of the chosen area. The window lies in the first area, so it is 0
    // for each zone.
    EXPECT_EQ(session->get_zone_rect(&io, &window, c.zone), 0) << c.zone;
    EXPECT_TRUE(same(io, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom)) << c.zone;
  }
  // The second area's zones are moved by its corner.
  const RECT on_second{2100, 200, 2200, 300};
  RECT io{};
  // The area is 800 by 601, so a quarter is 400 by 300. The bottom right one starts at (400, 300)
  // inside the area, and moved by the corner (2000, 100) it becomes 2400, 400 to 2800, 700.
  EXPECT_EQ(session->get_zone_rect(&io, &on_second, user::AppearanceZoneBottomRight), 1);
  EXPECT_TRUE(same(io, 2400, 400, 2800, 700));
  // No zone: -1, the work area left in io; an empty window: -1.
  EXPECT_EQ(session->get_zone_rect(&io, &window, user::AppearanceZoneNone), -1);
  EXPECT_TRUE(same(io, 0, 0, 1921, 1080));
  // Top and bottom are equal: a height of 0 is enough to make the window empty, whatever its
  // width.
  const RECT flat{10, 10, 200, 10};
  EXPECT_EQ(session->get_zone_rect(&io, &flat, user::AppearanceZoneLeft), -1);
}

TEST_F(session_fixture, TheBestZoneIsTheCandidateTheWindowFillsMost) {
  session->monitor_rects = {::rect(0, 0, 1000, 800)};
  // The fit is measured against the candidate's size. The third window covers 300 x 200 = 60000,
  // which is 15% of a half (400000) but 30% of a quarter (200000), so the quarter wins. The first
  // window fills the top half and the top-left quarter alike, and the half comes earlier.
  const struct {
    RECT window;
    user::EAppearance zone;
    RECT expected;
  } cases[] = {
      {{0, 0, 1000, 400}, user::AppearanceZoneTop, {0, 0, 1000, 400}},
      {{0, 0, 500, 800}, user::AppearanceZoneLeft, {0, 0, 500, 800}},
      {{600, 500, 900, 700}, user::AppearanceZoneBottomRight, {500, 400, 1000, 800}},
      // Equal fits keep the earlier candidate: the top half comes before the top-left quarter.
      {{0, 0, 1000, 800}, user::AppearanceZoneTop, {0, 0, 1000, 400}},
  };
  for (const auto& c : cases) {
    // Starts as no zone, so the expected value can come just from the call. The empty window below
    // starts from a real zone for the same reason.
    user::EAppearance zone = user::AppearanceZoneNone;
    RECT io{};
    EXPECT_EQ(session->get_best_zone(&zone, &io, &c.window), 0);
    EXPECT_EQ(zone, c.zone) << c.window.left << "," << c.window.top;
    EXPECT_TRUE(same(io, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom));
  }
  // An empty window rectangle: no zone, still the monitor's index.
  user::EAppearance zone = user::AppearanceZoneTop;
  RECT io{};
  const RECT empty{5, 5, 5, 5};
  EXPECT_EQ(session->get_best_zone(&zone, &io, &empty), 0);
  EXPECT_EQ(zone, user::AppearanceZoneNone);
}

TEST_F(session_fixture, ConversionsMoveBetweenWorkAreaAndMonitorCorners) {
  session->monitor_rects = {::rect(0, 0, 1000, 800), ::rect(1000, 0, 2000, 800)};
  session->work_area_rects = {::rect(0, 30, 1000, 800), ::rect(1040, 0, 2000, 800)};
  RECT r{10, 10, 20, 20};
  // The target's index comes first, the source's second. The shift is the target corner less the
  // source corner: (1000, 0) - (0, 30) = (1000, -30), so (10, 10) becomes (1010, -20). The call
  // after it takes the same pair the other way round and undoes it.
  EXPECT_TRUE(session->work_area_to_monitor(&r, 1, 0));
  EXPECT_TRUE(same(r, 1010, -20, 1020, -10));
  EXPECT_TRUE(session->monitor_to_work_area(&r, 0, 1));
  EXPECT_TRUE(same(r, 10, 10, 20, 20));
  // A bad index leaves the rectangle as it was.
  EXPECT_FALSE(session->work_area_to_monitor(&r, 2, 0));
  EXPECT_FALSE(session->monitor_to_work_area(&r, 0, 5));
  EXPECT_TRUE(same(r, 10, 10, 20, 20));
  // The one-argument form takes the best area of the rectangle itself.
  RECT on_second{1100, 100, 1200, 200};
  // Work area 1 starts 40 to the right of monitor 1, so the rectangle moves from 1100 to 1140. It
  // is changed in place, and the last query of this test uses it as moved.
  EXPECT_TRUE(session->monitor_to_work_area(&on_second));
  EXPECT_TRUE(same(on_second, 1140, 100, 1240, 200));

  std::vector<::rect> monitors;
  std::vector<::rect> parts;
  // The two lists run in step: parts[i] is the piece of the rectangle on monitors[i]. The edge at
  // x = 1000 cuts 900 to 1100 into two pieces of 100.
  session->get_monitors_of_rect(monitors, parts, RECT{900, 100, 1100, 200});
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(parts[0], ::rect(900, 100, 1000, 200));
  EXPECT_EQ(parts[1], ::rect(1000, 100, 1100, 200));
  RECT origin{};
  // The corner comes back as a rectangle without size, its right and bottom equal to its left and
  // top.
  EXPECT_EQ(session->get_best_monitor_origin(&origin, &on_second), 1);
  EXPECT_TRUE(same(origin, 1000, 0, 1000, 0));
}

TEST_F(session_fixture, GenericKeysAreDownWhenEitherSideIs) {
  EXPECT_FALSE(session->is_key_pressed(user::key_a));
  // Just the right key is set. The generic shift has to follow from it, while the left key stays
  // up.
  session->set_key_pressed(user::key_rshift, true);
  EXPECT_TRUE(session->is_key_pressed(user::key_shift));
  EXPECT_FALSE(session->is_key_pressed(user::key_lshift));
  session->set_key_pressed(user::key_rshift, false);
  session->set_key_pressed(user::key_shift, false);
  EXPECT_FALSE(session->is_key_pressed(user::key_shift));
  session->set_key_pressed(user::key_lcontrol, true);
  session->set_key_pressed(user::key_ralt, true);
  EXPECT_TRUE(session->is_key_pressed(user::key_control));
  EXPECT_TRUE(session->is_key_pressed(user::key_alt));
}

// Its answers are plain fields, so a test can make a single party refuse: the old element by
// give_up, the new one by take, the new one's parent by parent_accepts.
struct element : user::elemental {
  bool give_up = true;
  bool take = true;
  element* parent = nullptr;
  bool parent_accepts = true;
  int32 keyboard_focus_has_parent() override { return parent != nullptr ? 1 : 0; }
  user::elemental* keyboard_focus_parent() override { return parent; }
  bool keyboard_focus_accept_child(user::elemental*) override { return parent_accepts; }
  bool keyboard_focus_OnSetFocus() override { return take; }
  bool keyboard_focus_OnKillFocus() override { return give_up; }
};

TEST_F(session_fixture, TheFocusMovesOnlyWhenBothElementsAgree) {
  element first;
  element second;
  element holder;
  EXPECT_TRUE(session->set_keyboard_focus(&first));
  EXPECT_EQ(session->keyboard_focus, &first);
  // The element that has the focus is asked as well, and its refusal keeps the focus where it is
  // even though the second one would take it.
  first.give_up = false;
  EXPECT_FALSE(session->set_keyboard_focus(&second));
  EXPECT_EQ(session->keyboard_focus, &first);
  first.give_up = true;
  second.take = false;
  EXPECT_FALSE(session->set_keyboard_focus(&second));
  second.take = true;
  // Both elements agree from here on, so the refusal that follows can come just from the parent.
  second.parent = &holder;
  holder.parent_accepts = false;
  EXPECT_FALSE(session->set_keyboard_focus(&second));
  EXPECT_EQ(session->keyboard_focus, &first);
  holder.parent_accepts = true;
  EXPECT_TRUE(session->set_keyboard_focus(&second));
  EXPECT_EQ(session->keyboard_focus, &second);
  // Null takes the focus away without a successor. The elements are locals that end before
  // TearDown, so the session must not be left pointing at one.
  EXPECT_TRUE(session->set_keyboard_focus(nullptr));
  EXPECT_EQ(session->keyboard_focus, nullptr);
}

TEST_F(session_fixture, AKeyboardThatCannotStartIsNotKeptAndEveryRequestRaises) {
  // A system that has not started has no matter: no key description to read. A half-made
  // keyboard handed out later would type raw key codes.
  for (int request = 0; request < 2; ++request) {
    try {
      session->keyboard();
      ADD_FAILURE() << "request " << request << ": the keyboard started without a key description";
    } catch (const simple_exception& e) {
      string text;
      e.get_error_message(text);
      // The message follows the call stack.
      EXPECT_TRUE(std::string(text.c_str()).ends_with("Could not initialize keyboard")) << text.c_str();
    }
    EXPECT_TRUE(session->keyboard_object.is_null()) << "request " << request;
  }
  EXPECT_EQ(session->exit_application(), 0);
}

TEST_F(session_fixture, DefaultColoursBySystemColourNumber) {
  // Numbers without an entry give 0x7F000000, as 0 does. The last case has 5 in its low 32 bits
  // and a bit above them; cut to 32 bits it would give the colour of 5.
  const struct {
    int64 index;
    uint32 colour;
  } cases[] = {{5, 0x7FFFFFFF}, {15, 0x7FB8C0C0}, {16, 0x7F828A8A}, {20, 0x7FE6EEEE},
               {21, 0x7F4D5454}, {22, 0x7FD2DADA}, {0, 0x7F000000},  {int64{1} << 32 | 5, 0x7F000000}};
  for (const auto& c : cases) EXPECT_EQ(zorth::session::get_default_color(c.index), c.colour) << c.index;
}

TEST_F(session_fixture, ProvidersAreMadeOnceInTheirOrder) {
  session->database_enabled = false;
  ASSERT_TRUE(session->process_initialize());
  ASSERT_TRUE(session->m_paccount.is_set());
  // Nobody is signed in: no session id for any address.
  EXPECT_TRUE(session->get_url_session_id("https://account.example/files").is_empty());
  ASSERT_NE(session->m_pifs, nullptr);
  ASSERT_TRUE(session->file_system_set.is_set());
  // Plain pointers kept to compare addresses after a second run. They are last used before
  // finalize, which lets these objects go.
  auto* account = session->m_paccount.get();
  auto* set = session->file_system_set.get();
  ::fs::data* remote = session->m_pifs;
  // A second run keeps what is there.
  ASSERT_TRUE(session->process_initialize());
  EXPECT_EQ(session->m_paccount.get(), account);
  EXPECT_EQ(session->file_system_set.get(), set);
  EXPECT_EQ(session->m_pifs, remote);
  // The process start puts two providers in the set. The other three come with initialize, and the
  // order checked below is part of what has to be kept.
  ASSERT_EQ(set->m_providers.size(), 2u);
  ASSERT_TRUE(session->initialize1());
  EXPECT_TRUE(session->file_system_department.is_set());
  EXPECT_TRUE(session->user_presence.is_set());
  // The application's locale and schema joined the session's text context.
  ASSERT_NE(session->get_text_context(), nullptr);
  // Locales and schemas are two lists read by the same index, so their sizes have to match. The
  // session's own pair was added last, hence count - 1.
  const auto& lists = session->get_text_context()->get_locale_schema();
  ASSERT_GE(lists.get_count(), 1);
  EXPECT_EQ(lists.m_schemas.get_size(), lists.m_locales.get_size());
  EXPECT_TRUE(lists.locale_at(lists.get_count() - 1) == id(session->get_locale().c_str()));
  EXPECT_TRUE(lists.schema_at(lists.get_count() - 1) == id(session->get_schema().c_str()));
  ASSERT_TRUE(session->initialize());
  ASSERT_EQ(set->m_providers.size(), 5u);
  EXPECT_NE(dynamic_cast<::fs::link*>(set->m_providers[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<::fs::native*>(set->m_providers[1].get()), nullptr);
  EXPECT_EQ(set->m_providers[2].get(), remote);
  // The casts bring the pointers to the base type the set stores, as an address seen as the
  // derived class may differ from the same object's address as its base.
  EXPECT_EQ(set->m_providers[3].get(), static_cast<::fs::data*>(session->remote_native_file_system.get()));
  EXPECT_EQ(set->m_providers[4].get(), static_cast<::fs::data*>(session->ftp_file_system.get()));
  // The session's finalisation gives every provider back, also those the set holds.
  session->set_key_pressed(user::key_a, true);
  ASSERT_NE(ftp::command::info(ftp::command::retr), nullptr);
  EXPECT_TRUE(session->finalize());
  EXPECT_FALSE(ftp::command::info2_exists());  // dropped; the next use makes it again
  EXPECT_EQ(session->m_pifs, nullptr);
  EXPECT_TRUE(session->file_system_set.is_null());
  EXPECT_TRUE(session->user_presence.is_null());
  EXPECT_TRUE(session->m_paccount.is_null());
  EXPECT_EQ(session->key_states, nullptr);
  // The copydesk can still be made after finalize, and then it is for exit_application to let it
  // go.
  EXPECT_TRUE(session->initialize_copydesk());
  EXPECT_NE(session->get_copydesk(), nullptr);
  EXPECT_EQ(session->exit_application(), 0);
  EXPECT_EQ(session->get_copydesk(), nullptr);
}

TEST(ftp_commands, TheCatalogueHoldsEveryCommandWithItsDataDirection) {
  using namespace ftp::command;
  const info_table& table = info2();
  ASSERT_EQ(table.size(), static_cast<std::size_t>(command_count));
  for (const auto& [command, entry] : table) ASSERT_TRUE(entry.is_set()) << command;
  // In these rows data is true exactly when read or write is. The optional arguments are counted
  // within the total: ALLO has 3, of which R and the second number are the 2 in brackets in its
  // syntax.
  const struct {
    e_command command;
    const char* name;
    int32 arguments, optional, kind;
    bool data, read, write;
  } rows[] = {{abor, "ABOR", 0, 0, 1, false, false, false}, {allo, "ALLO", 3, 2, 1, false, false, false},
              {appe, "APPE", 1, 0, 1, true, false, true},   {list, "LIST", 1, 1, 1, true, true, false},
              {mdtm, "MDTM", 1, 0, 2, false, false, false}, {ftp::command::open, "OPEN", 1, 0, 0, false, false, false},
              {retr, "RETR", 1, 0, 1, true, true, false},   {stou, "STOU", 0, 0, 1, true, false, true},
              {ftp::command::size, "SIZE", 1, 0, 2, false, false, false}, {prot, "PROT", 1, 0, 1, false, false, false}};
  for (const auto& row : rows) {
    const extended_info* entry = info(row.command);
    ASSERT_NE(entry, nullptr) << row.name;
    EXPECT_STREQ(entry->get_name().c_str(), row.name);
    EXPECT_EQ(entry->get_argument_count(), row.arguments) << row.name;
    EXPECT_EQ(entry->get_optional_argument_count(), row.optional) << row.name;
    EXPECT_EQ(entry->get_kind(), row.kind) << row.name;
    EXPECT_EQ(is_data_command(row.command), row.data) << row.name;
    EXPECT_EQ(is_data_read(row.command), row.read) << row.name;
    EXPECT_EQ(is_data_write(row.command), row.write) << row.name;
  }
  EXPECT_STREQ(info(allo)->get_syntax().c_str(), "ALLO <SP> <decimal-integer> [<SP> R <SP> <decimal-integer>] <CRLF>");
  // The commands are numbered from 0, so command_count is the first number past the end, and the
  // answer is null.
  EXPECT_EQ(info(static_cast<e_command>(command_count)), nullptr);
  // An entry held across the table's end stays valid; the table comes back whole.
  smart_pointer<extended_info> held(const_cast<extended_info*>(info(ftp::command::user)));
  destroy_info2();
  EXPECT_FALSE(info2_exists());
  EXPECT_STREQ(held->get_name().c_str(), "USER");
  EXPECT_EQ(info2().size(), static_cast<std::size_t>(command_count));
  // The old entry is still held, so its address cannot have been reused: a different address
  // proves that the catalogue was made anew.
  EXPECT_NE(info(ftp::command::user), held.get());
}

}  // namespace
