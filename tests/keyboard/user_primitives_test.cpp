// The user-interface bases: the focus search, texts and check states of an element, the
// clipboard and print interfaces, integer input validation, and the system's enumeration names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "object_model/exception/exception.h"
#include "values/property_set.h"
#include "zorth/dorv.h"
#include "zorth/elemental.h"
#include "zorth/keyboard.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"
#include "zorth/user_primitives.h"
#include "zorth/validate_input.h"

namespace {

class primitives_app : virtual public zorth::simple_app {};

struct primitives_fixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(dorv::init_dorv());
    app = adopt_new(new primitives_app());
    session = adopt_new(new zorth::session(app.get()));
  }
  void TearDown() override {
    session.release();
    app.release();
    dorv::term_dorv();
  }
  smart_pointer<primitives_app> app;
  smart_pointer<zorth::session> session;
};

// An element of a focus tree built by the test; `focusable` says whether it takes the focus.
struct node : user::elemental {
  explicit node(quelm::application* app) : object(app), user::elemental(app) {}
  bool focusable = false;
  node* first_child = nullptr;
  node* next_sibling = nullptr;
  node* parent = nullptr;
  std::string text;
  int32 state = 1;
  int asked = 0;
  user::elemental* keyboard_get_first_child() override { return first_child; }
  user::elemental* keyboard_get_next_sibling() override { return next_sibling; }
  int32 keyboard_focus_has_tree_parent() override { return parent != nullptr; }
  user::elemental* keyboard_focus_tree_parent() override { return parent; }
  bool keyboard_focus_is_focusable() override {
    ++asked;
    return focusable;
  }
  void get_text(string& out) override { out = string(text.c_str()); }
  int32 get_check() override { return state; }
  void set_check(int32 s, const ::action::context&) override { state = s; }
  using user::elemental::get_text;
  using user::elemental::set_check;
};

TEST_F(primitives_fixture, TheFocusSearchWalksChildrenSiblingsThenTheParent) {
  std::vector<smart_pointer<node>> held;
  auto make = [&](bool focusable) {
    held.push_back(adopt_new(new node(session.get())));
    held.back()->focusable = focusable;
    return held.back().get();
  };
  node* lone = make(false);
  EXPECT_EQ(lone->get_next_focusable(), nullptr);

  // root -> a (not focusable) -> a1 (focusable); root -> b (focusable) as a's sibling.
  node* root = make(false);
  node* a = make(false);
  node* a1 = make(true);
  node* b = make(true);
  root->first_child = a;
  a->next_sibling = b;
  a->parent = root;
  b->parent = root;
  a->first_child = a1;
  a1->parent = a;
  // A focusable child comes before any sibling is asked.
  EXPECT_EQ(root->get_next_focusable(), a1);
  EXPECT_EQ(b->asked, 0);
  // From a1: no children, no siblings; its parent's next sibling.
  EXPECT_EQ(a1->get_next_focusable(), b);
  // Children skipped: the sibling.
  EXPECT_EQ(a->get_next_focusable(nullptr, true), b);
  // The last walk stops at the stop element without asking it.
  node* c = make(false);
  node* c1 = make(false);
  node* c2 = make(true);
  c->first_child = c1;
  c1->next_sibling = c2;
  EXPECT_EQ(c->get_next_focusable(c2, true, false, true), nullptr);
  EXPECT_EQ(c2->asked, 0);
  EXPECT_EQ(c->get_next_focusable(nullptr, true, false, true), c2);
}

TEST_F(primitives_fixture, TakingTheFocusGoesThroughTheSessionAndStampsTheTime) {
  smart_pointer<node> element(adopt_new(new node(session.get())));
  EXPECT_TRUE(element->keyboard_set_focus());
  EXPECT_EQ(session->get_keyboard_focus(), element.get());
  EXPECT_NE(element->focus_time(), 0u);
  // The base element asks the session, which lets every element take the focus.
  smart_pointer<user::elemental> plain(adopt_new(new user::elemental(session.get())));
  EXPECT_TRUE(plain->keyboard_focus_is_focusable());
  EXPECT_TRUE(session->set_keyboard_focus(nullptr));
}

TEST_F(primitives_fixture, TextsAreCopiedWithTheirTerminatorAndChecksToggle) {
  smart_pointer<node> element(adopt_new(new node(session.get())));
  element->text = "hello";
  EXPECT_EQ(element->get_text_length(), 5);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  element->get_text(buffer, 8);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(buffer[7], 0);
  // Too short a buffer: cut, and still terminated (the text is never left open-ended).
  std::memset(buffer, 'x', sizeof buffer);
  element->get_text(buffer, 3);
  EXPECT_STREQ(buffer, "he");
  EXPECT_EQ(buffer[3], 'x');

  const ::action::context context;
  const struct {
    int32 before, after;
  } toggles[] = {{2, 1}, {1, 2}, {3, 1}};
  for (const auto& t : toggles) {
    element->state = t.before;
    element->toggle_check(context);
    EXPECT_EQ(element->state, t.after) << t.before;
  }
  element->set_check(true, context);
  EXPECT_EQ(element->state, 2);
  element->set_check(false, context);
  EXPECT_EQ(element->state, 1);
  smart_pointer<user::elemental> plain(adopt_new(new user::elemental(session.get())));
  EXPECT_EQ(plain->get_check(), 1);
  EXPECT_EQ(plain->get_text_length(), 0);
}

TEST_F(primitives_fixture, InterfacesRaiseUntilThePlatformOverrides) {
  smart_pointer<user::copydesk> desk(adopt_new(new user::copydesk(session.get())));
  EXPECT_TRUE(desk->initialize());
  EXPECT_TRUE(desk->finalize());
  string_array<string> paths;
  EXPECT_THROW(desk->get_file_count(), interface_only_exception);
  EXPECT_THROW(desk->get_filea(paths), interface_only_exception);
  EXPECT_THROW(desk->set_filea(paths), interface_only_exception);
  EXPECT_THROW(desk->has_plain_text(), interface_only_exception);
  EXPECT_THROW(desk->set_plain_text("x"), interface_only_exception);
  EXPECT_THROW(desk->get_plain_text(), interface_only_exception);
  EXPECT_THROW(desk->desk_to_image(nullptr), interface_only_exception);

  smart_pointer<user::print_job> job(adopt_new(new user::print_job(session.get())));
  EXPECT_EQ(job->m_first_page, -1);
  EXPECT_EQ(job->m_last_page, -1);
  EXPECT_THROW(job->run(), interface_only_exception);

  smart_pointer<user::frame> frame(adopt_new(new user::frame(session.get())));
  EXPECT_FALSE(frame->pre_translate_message(nullptr));
  EXPECT_EQ(frame->run_modal_step(0), 1);
  EXPECT_THROW(frame->is_visible(), interface_only_exception);
  frame->draw(nullptr);  // the drawable part draws nothing
}

TEST_F(primitives_fixture, IntegerInputCollectsEveryMessageThatApplies) {
  smart_pointer<::object> owner(adopt_new(new ::object(session.get())));
  property_set& options = owner->defer_create_property_set();
  auto messages = [&](const var& value) {
    std::vector<std::string> out;
    const string_array<string> got = user::validate_integer_input(*owner, value);
    for (int i = 0; i < got.get_count(); ++i) out.emplace_back(got[i].c_str());
    return out;
  };
  const std::string natural = "You should enter non negative integer.";
  EXPECT_TRUE(messages(var("abc")).empty());  // nothing set: anything passes
  options.find_or_add(id("natural")).m_element2 = var(false);  // its value does not matter
  EXPECT_TRUE(messages(var("123")).empty());
  EXPECT_EQ(messages(var("")), std::vector<std::string>{natural});
  EXPECT_EQ(messages(var("-5")), std::vector<std::string>{natural});
  EXPECT_EQ(messages(var("1 2")), std::vector<std::string>{natural});
  options.find_or_add(id("m_iMin")).m_element2 = var(int64{1});
  EXPECT_EQ(messages(var("abc")),
            (std::vector<std::string>{natural, "You should enter an integer greater or equal 1"}));
  owner.release();

  owner = adopt_new(new ::object(session.get()));
  property_set& bounds = owner->defer_create_property_set();
  bounds.find_or_add(id("natural"));  // there, but never given a value: no digit check
  bounds.find_or_add(id("m_iMin")).m_element2 = var(int64{10});
  bounds.find_or_add(id("m_iMax")).m_element2 = var(int64{20});
  EXPECT_TRUE(messages(var("x")).size() == 1);  // only the minimum: "x" counts as 0
  EXPECT_EQ(messages(var(int64{5})), std::vector<std::string>{"You should enter an integer greater or equal 10"});
  EXPECT_EQ(messages(var(int64{25})), std::vector<std::string>{"You should enter an integer lesser or equal 20"});
  EXPECT_TRUE(messages(var(int64{10})).empty());
  EXPECT_TRUE(messages(var(int64{20})).empty());
  bounds.find_or_add(id("m_iMax")).m_element2 = var(int64{5000000000});
  EXPECT_TRUE(messages(var(int64{4999999999})).empty());
  EXPECT_EQ(messages(var(int64{5000000001})).size(), 1u);
}

TEST_F(primitives_fixture, TheSystemKnowsTheKeyNamesOnceAKeyboardIsMade) {
  smart_pointer<user::keyboard> board(adopt_new(new user::keyboard(session.get())));
  quelm::system* system = session->get_system();
  ASSERT_NE(system, nullptr);
  type* keys = system->get_type_info(typeid(user::e_key));
  EXPECT_EQ(system->enum_from_text(keys, "key_semicolon3", 0), 40);
  EXPECT_EQ(system->enum_from_text(keys, "key_mbutton", 0), 57);
  EXPECT_EQ(system->enum_from_text(keys, "no_such_key", 7), 7);
  EXPECT_EQ(std::string(system->enum_text(keys, 92).c_str()), "key_print_screen");
  // A later name for the same value replaces the earlier one; the old text still means it.
  system->set_enum_text(keys, 92, "key_print");
  EXPECT_EQ(std::string(system->enum_text(keys, 92).c_str()), "key_print");
  EXPECT_EQ(system->enum_from_text(keys, "key_print", 0), 92);
  system->set_enum_text(keys, 92, "key_print_screen");
  // Another type's names are its own.
  EXPECT_EQ(system->enum_from_text(system->get_type_info(typeid(int)), "key_a", -1), -1);
}

}  // namespace
