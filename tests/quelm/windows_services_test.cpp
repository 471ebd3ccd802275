// The platform layer's small services: atoms, environment expansion, ANSI conversion, version
// and processor queries, the F1 test and key texts on the headless keyboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "object_model/exception/file_exception.h"
#include "platform/debug/fault.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_raise.h"
#include "platform/kernel/kernel_system.h"
#include "platform/user/window_query.h"
#include "platform/user/keyboard.h"
#include "platform/user/user_messages.h"
#include "quelm/windows_services.h"

namespace {

// Checks the windows:: helpers by setting up a state through Win32-style calls or headless
// keyboard switches and reading it back through the helper. Tests that need neither keys nor
// windows stand alone. The key tests share a fixture that selects the headless display and
// releases keys afterwards. The window tests extend it with a top-level window whose procedure
// records key messages, which are pumped before the record is compared. Key state and that record
// outlive a single test, so the fixtures reset them around each one.
TEST(windows_services, AtomsHaveNamesWhenATableKnowsThem) {
  EXPECT_FALSE(windows::is_named_atom(0x10000));
  EXPECT_FALSE(windows::is_named_atom(0));
  // Integer atoms are named "#n" without being added.
  EXPECT_TRUE(windows::is_named_atom(5));
  char name[16];
  // The result counts characters without the terminator: "#5" gives 2.
  EXPECT_EQ(GetAtomNameA(5, name, sizeof name), 2u);
  EXPECT_STREQ(name, "#5");
  const ATOM_VALUE local = AddAtomA("windows_services_local");
  // String atoms start at 0xC000; lower values are integer atoms, which have no table entry.
  ASSERT_GE(local, 0xC000);
  EXPECT_EQ(AddAtomA("WINDOWS_SERVICES_LOCAL"), local);  // names compare without case
  EXPECT_TRUE(windows::is_named_atom(local));
  DeleteAtom(local);
  EXPECT_TRUE(windows::is_named_atom(local));  // added twice, deleted once
  DeleteAtom(local);
  EXPECT_FALSE(windows::is_named_atom(local));
  // Only the global table knows this one; a name beyond the buffer counts as known.
  const ATOM_VALUE global = GlobalAddAtomA(std::string(300, 'g').c_str());
  ASSERT_NE(global, 0);
  EXPECT_TRUE(windows::atom_has_name(global));
  GlobalDeleteAtom(global);
  EXPECT_FALSE(windows::atom_has_name(global));
}

TEST(windows_services, EnvironmentReferencesAreExpandedAndUnknownOnesKept) {
  ::setenv("WINDOWS_SERVICES_TEST", "v\xc3\xa9", 1);
  ::unsetenv("WINDOWS_SERVICES_NONE");
  // A reference is replaced only if two percent signs enclose the name of a variable that is set.
  // "100%" has no closing sign and "%%" encloses no name, so both stay as they are. In the fifth
  // row the middle "%%" closes one reference and opens the next.
  const struct {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"%WINDOWS_SERVICES_TEST%/a", "v\xc3\xa9/a"},
      {"x%WINDOWS_SERVICES_NONE%y", "x%WINDOWS_SERVICES_NONE%y"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"%WINDOWS_SERVICES_TEST%%WINDOWS_SERVICES_TEST%", "v\xc3\xa9v\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(windows::expand_environment_strings(c.text).c_str(), c.expanded) << c.text;
  char16_t small[2];
  // Three characters and the terminator make 4, too many for a buffer of two.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"abc", small, 2), 4u);  // the size needed, nothing written
}

TEST(windows_services, AnsiTextStopsAtTheCountOrANul) {
  string out;
  // The count is in UTF-16 units, not output bytes: three units become four bytes, since é takes
  // two in UTF-8.
  windows::to_ansi(3, u"ab\u00e9cd", out);
  EXPECT_STREQ(out.c_str(), "ab\xc3\xa9");
  // The count exceeds the six units of the literal, so the NUL at index 2 has to end the
  // conversion before it reads past the end.
  windows::to_ansi(10, u"ab\0cd", out);
  EXPECT_STREQ(out.c_str(), "ab");
  // The string still holds "ab" here, so a zero count must clear it and not just return.
  windows::to_ansi(0, u"ab", out);
  EXPECT_TRUE(out.is_empty());
}

TEST(windows_services, VersionAndProcessorQueries) {
  EXPECT_TRUE(windows::is_xp_or_greater());
  EXPECT_TRUE(windows::is_vista_or_greater());
  EXPECT_EQ(windows::is_vista_or_greater_value(), 1);
  EXPECT_TRUE(windows::is_8_or_greater());
  EXPECT_FALSE(windows::is_before_8());
  EXPECT_GE(windows::get_processor_count(), 1);
  EXPECT_FALSE(windows::is_wow64_process());
  EXPECT_STREQ(windows::format_system_error(2).c_str(), get_system_error_message(2).c_str());
  // The helper reads the thread's last-error value, so it is set directly before the call; code 5
  // must give the same text as asking for message 5.
  SetLastError(5);
  EXPECT_STREQ(windows::last_error_text().c_str(), get_system_error_message(5).c_str());
  EXPECT_TRUE(windows::detach_thread_translator(nullptr));
  EXPECT_FALSE(windows::attach_thread_translator(nullptr));
}

// TearDown releases the keys that the tests of this fixture press and turns Caps Lock off. A test
// that presses a further key must have it released here too, or it stays down for later tests.
struct headless_keys : ::testing::Test {
  void SetUp() override { ::setenv("ZELQ_DISPLAY", "headless", 1); }
  void TearDown() override {
    for (unsigned vk : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_LMENU, VK_F1}) platform::set_headless_key_down(vk, false);
    platform::set_headless_key_toggled(VK_CAPITAL, false);
  }
};

TEST_F(headless_keys, F1IsPlainWithoutModifiersAndRepeat) {
  MSG message{};
  message.message = WM_KEYDOWN;
  message.wParam = VK_F1;
  EXPECT_TRUE(windows::is_plain_f1_key(&message));
  // Bit 30 of a key-down's lParam says the key was already down, which marks an auto-repeat.
  message.lParam = LPARAM{1} << 30;
  EXPECT_FALSE(windows::is_plain_f1_key(&message));
  message.lParam = 0;
  // Each modifier is released before the next is pressed, so a refusal can only come from the one
  // being tried.
  for (unsigned modifier : {VK_RSHIFT, VK_LCONTROL, VK_LMENU}) {
    platform::set_headless_key_down(modifier, true);
    EXPECT_FALSE(windows::is_plain_f1_key(&message)) << modifier;
    platform::set_headless_key_down(modifier, false);
  }
  message.wParam = 'A';
  EXPECT_FALSE(windows::is_plain_f1_key(&message));
  EXPECT_FALSE(windows::is_plain_f1_key(nullptr));
}

// The letter goes through all four states in turn: neither key, Caps Lock alone, both, Shift
// alone. Both together cancel out and give lower case again.
TEST_F(headless_keys, KeyTextsAreUpperCaseWhenExactlyOneOfShiftAndCapsLockIsOn) {
  EXPECT_STREQ(windows::key_text('A', 30).c_str(), "a");
  platform::set_headless_key_toggled(VK_CAPITAL, true);
  EXPECT_STREQ(windows::key_text('A', 30).c_str(), "A");
  platform::set_headless_key_down(VK_LSHIFT, true);
  EXPECT_STREQ(windows::key_text('A', 30).c_str(), "a");
  platform::set_headless_key_toggled(VK_CAPITAL, false);
  EXPECT_STREQ(windows::key_text('A', 30).c_str(), "A");
  // Caps Lock is already off here, so the "!" comes from Shift alone.
  EXPECT_STREQ(windows::key_text('1', 2).c_str(), "!");
  platform::set_headless_key_down(VK_LSHIFT, false);
  EXPECT_STREQ(windows::key_text('1', 2).c_str(), "1");
  EXPECT_STREQ(windows::key_text(0x20, 57).c_str(), " ");
  EXPECT_TRUE(windows::key_text(VK_F1, 59).is_empty());
}

// Carries what the translator was given out to the test as a C++ exception that can be caught by
// type.
struct raised_code {
  unsigned code;
  DWORD flags;
};

// Leaves by throwing, so control passes out of raise_exception to the catch block of the test and
// does not return to the raising code.
void throw_raised(unsigned int code, EXCEPTION_POINTERS* pointers) {
  throw raised_code{code, pointers->ExceptionRecord->ExceptionFlags};
}

TEST(windows_services, RaisedExceptionsReachTheThreadsTranslator) {
  // The translator belongs to the thread; the previous one is kept because later tests run on this
  // same thread.
  const _se_translator_function before = _set_se_translator(throw_raised);
  try {
    windows::raise_exception(0xE0001234u, EXCEPTION_NONCONTINUABLE);
    ADD_FAILURE() << "raise_exception returned";
  } catch (const raised_code& raised) {
    EXPECT_EQ(raised.code, 0xE0001234u);
    EXPECT_EQ(raised.flags, EXCEPTION_NONCONTINUABLE);
  }
  _set_se_translator(before);
}

TEST(windows_services, FileTimesAreTheFilesOwn) {
  char path[] = "/tmp/windows_services_times_XXXXXX";
  // mkstemp writes the final name over the X's, so path must be a writable array. It also creates
  // the file, which OPEN_EXISTING below relies on.
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 2020-01-01 00:00:00 UTC in ticks since 1601.
  const std::uint64_t ticks = 132223104000000000ull;
  // The value is 153,036 days of 864,000,000,000 ticks (100 ns each), split here into its low and
  // high 32 bits.
  const FILETIME written{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  // The null creation time leaves that one unchanged, so further down it is only checked for being
  // non-zero.
  ASSERT_TRUE(SetFileTime(file, nullptr, &written, &written));
  FILETIME creation{}, access{}, write{};
  ASSERT_TRUE(windows::get_file_times(file, &creation, &access, &write));
  EXPECT_EQ(write.dwLowDateTime, written.dwLowDateTime);
  EXPECT_EQ(write.dwHighDateTime, written.dwHighDateTime);
  // Only the high half is compared; one step of it is 2^32 ticks, about 429 seconds.
  EXPECT_EQ(access.dwHighDateTime, written.dwHighDateTime);
  EXPECT_NE(creation.dwHighDateTime, 0u);
  EXPECT_TRUE(windows::get_file_times(file, nullptr, nullptr, &write));
  CloseHandle(file);
  ::unlink(path);
  EXPECT_FALSE(windows::get_file_times(nullptr, &creation, &access, &write));
}

TEST(windows_services, ThePureCallHandlerThrowsForTheThreadsApplication) {
  windows::initialize_pure_call_handler();
  EXPECT_TRUE(windows::pure_call_handler_installed());
  EXPECT_THROW(windows::on_pure_call(), simple_exception);
}

// Child windows of a headless top-level window for the window walks and the key chord.
struct headless_windows : headless_keys {
  // Static because a window procedure receives no object pointer; the recorded keys are therefore
  // static as well. Each key is noted before default handling.
  static LRESULT procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) keys().push_back({message, static_cast<unsigned>(w)});
    return DefWindowProcW(window, message, w, l);
  }
  static std::vector<std::pair<UINT, unsigned>>& keys() {
    static std::vector<std::pair<UINT, unsigned>> list;
    return list;
  }
  void SetUp() override {
    // The base class selects the headless display, so it has to run before the window is created.
    headless_keys::SetUp();
    keys().clear();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.lpszClassName = "ServicesProbe";
    RegisterClassExA(&wc);
    top = CreateWindowExA(0, "ServicesProbe", "top", WS_POPUP | WS_VISIBLE, 100, 50, 300, 200, nullptr, nullptr,
                          nullptr, nullptr);
    ASSERT_NE(top, nullptr);
  }
  void TearDown() override {
    // Destroying the top-level window takes its children with it, so tests need not destroy
    // theirs.
    DestroyWindow(top);
    headless_keys::TearDown();
    for (unsigned vk : {VK_CONTROL, VK_SHIFT, unsigned{'Q'}}) platform::set_headless_key_down(vk, false);
  }
  // For a child window the menu argument carries the control id. The child is 50 by 40 and stays
  // hidden unless the style includes WS_VISIBLE.
  HWND child(const char* class_name, DWORD style, int id, int x, int y) {
    return CreateWindowExA(0, class_name, "", WS_CHILD | style, x, y, 50, 40, top,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
  }
  // Dispatches what is queued and returns without blocking. Posted key messages reach the recorded
  // list only through this.
  void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  HWND top = nullptr;
};

TEST_F(headless_windows, TheChildAtAPointIsTheFirstVisibleOneWithAnId) {
  const HWND hidden = child("ServicesProbe", 0, 7, 10, 10);
  const HWND no_id = child("ServicesProbe", WS_VISIBLE, 0, 10, 10);
  const HWND first = child("ServicesProbe", WS_VISIBLE, 0x10000 | 8, 10, 10);  // low 16 bits: 8
  const HWND second = child("ServicesProbe", WS_VISIBLE, 9, 10, 10);
  const HWND apart = child("ServicesProbe", WS_VISIBLE, 10, 200, 100);
  ASSERT_TRUE(hidden && no_id && first && second && apart);
  // Four children cover (20, 20). The hidden one and the one with id 0 are passed over, and of the
  // remaining two the one created first wins.
  EXPECT_EQ(windows::child_window_from_point(top, POINT{20, 20}), first);
  EXPECT_EQ(windows::child_window_from_point(top, POINT{210, 110}), apart);
  // No child covers this point, and the answer is null, not the parent.
  EXPECT_EQ(windows::child_window_from_point(top, POINT{150, 20}), nullptr);
  EXPECT_EQ(windows::child_window_from_point(nullptr, POINT{20, 20}), nullptr);
  // The sibling chain follows creation order and includes the hidden child.
  EXPECT_EQ(GetWindow(top, GW_CHILD), hidden);
  EXPECT_EQ(GetWindow(hidden, GW_HWNDNEXT), no_id);
  EXPECT_EQ(GetWindow(apart, GW_HWNDNEXT), nullptr);
}

TEST_F(headless_windows, ClassNamesCompareWithoutCaseAndComboBoxesByStyle) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "ComboBox";
  RegisterClassExA(&wc);
  wc.lpszClassName = "ComboBoxEx32";
  RegisterClassExA(&wc);
  const HWND combo = child("ComboBox", WS_VISIBLE | 0x0003, 5, 0, 0);  // drop-down list
  const HWND wider = child("ComboBoxEx32", 0x0003, 6, 0, 0);
  ASSERT_TRUE(combo && wider);
  EXPECT_TRUE(windows::class_name_is(combo, "COMBOBOX"));
  EXPECT_FALSE(windows::class_name_is(combo, "Combo"));
  EXPECT_TRUE(windows::class_name_is(top, "servicesprobe"));
  EXPECT_TRUE(windows::is_combo_box(combo, 0x0003));
  // 0x0003 & 0x0002 is not zero, so a mere bit test would match here; the style has to be compared
  // as a whole value.
  EXPECT_FALSE(windows::is_combo_box(combo, 0x0002));
  EXPECT_FALSE(windows::is_combo_box(wider, 0x0003));  // a longer name is not a combo box
  EXPECT_FALSE(windows::is_combo_box(nullptr, 0x0003));
  EXPECT_FALSE(windows::class_name_is(nullptr, "ComboBox"));
}

TEST_F(headless_windows, TheKeyChordReachesTheFocusedWindowAndReleasesHeldKeys) {
  platform::set_headless_key_down(VK_SHIFT, true);  // held by the user: released first
  // With the focus cleared, the keys recorded below cannot be owed to focus the window already
  // had.
  SetFocus(nullptr);
  ASSERT_TRUE(windows::send_key_chord(top, 8, nullptr));
  pump();
  // The first entry is the release of the Shift held by the user. Then the chord goes down as
  // Control, Shift, Q and comes up in reverse order.
  const std::vector<std::pair<UINT, unsigned>> expected = {
      {WM_KEYUP, VK_SHIFT},   {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'Q'},
      {WM_KEYUP, 'Q'},        {WM_KEYUP, VK_SHIFT},     {WM_KEYUP, VK_CONTROL}};
  EXPECT_EQ(keys(), expected);
  // GetKeyState is negative while a key is down, so zero or more means released. It follows the
  // messages the thread has retrieved, hence the pump beforehand.
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  EXPECT_GE(GetKeyState('Q'), 0);
  // A window that cannot come to the front gets nothing, and input is not left blocked.
  keys().clear();
  const HWND gone = child("ServicesProbe", 0, 3, 0, 0);
  DestroyWindow(gone);
  SetForegroundWindow(nullptr);
  EXPECT_FALSE(windows::send_key_chord(gone, 8, nullptr));
  pump();
  EXPECT_TRUE(keys().empty());
  windows::block_input probe(nullptr);  // the guard's own mutex was given back
  EXPECT_FALSE(probe.is_blocked());     // the headless display blocks nothing
}

}  // namespace
