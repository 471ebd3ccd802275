// The keyboard: key descriptions into the three maps, translation, layouts with dead keys, the
// choice of the layout description, and the active layout's names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/user/keyboard.h"
#include "zorth/dorv.h"
#include "zorth/keyboard.h"
#include "zorth/session.h"
#include "zorth/simple_app.h"
#include "tests/support/planted_fifo.h"

namespace {

namespace fsys = std::filesystem;

// Follows a key from the system's codes to typed text. XML key descriptions fill the virtual-key,
// scan and extended-scan maps, translate_os_key looks a message up in them, and a layout turns the
// key code into characters, holding a dead key until the next character. The fixture tests write
// small descriptions into a folder of their own and point this keyboard at it; the override moves
// the user's setting there too. The remaining tests use a shipped layout, the headless layout
// names or a real X server.
class matter_keyboard : public user::keyboard {
public:
  std::string setting;
  string layout_setting_path() override { return string(setting.c_str()); }
};

struct keyboard_fixture : ::testing::Test {
  void SetUp() override {
    ::setenv("ZELQ_DISPLAY", "headless", 1);
    ::setenv("ZELQ_KEYBOARD_LAYOUT", "fr", 1);
    root = fsys::temp_directory_path() / ("keyboard_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                          "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run would add its descriptions to the ones the test writes.
    fsys::remove_all(root);
    fsys::create_directories(root / "keyboard" / "windows");
    fsys::create_directories(root / "keyboard layout");
    board = adopt_new(new matter_keyboard());
    board->set_matter_folder(string(root.c_str()));
    board->setting = (root / "keyboard_layout.txt").string();
  }
  void TearDown() override {
    board.release();
    fsys::remove_all(root);
    ::unsetenv("ZELQ_KEYBOARD_LAYOUT");
  }
  // An existing file is replaced, and the temporary stream closes at the end of the statement, so
  // the next line of a test can already read the text. The folders must exist: the stream doesn't
  // create them.
  void write(const fsys::path& relative, const std::string& text) {
    std::ofstream(root / relative, std::ios::binary) << text;
  }
  std::string path_of(const fsys::path& relative) { return (root / relative).string(); }

  fsys::path root;
  smart_pointer<matter_keyboard> board;
};

TEST(KeyboardKeys, NamesAndValuesFollowTheTable) {
  const struct {
    user::e_key key;
    const char* name;
  } cases[] = {{user::key_0, "key_0"},          {user::key_a, "key_a"},           {user::key_semicolon3, "key_semicolon3"},
               {user::key_comma, "key_comma"},  {user::key_rbutton, "key_rbutton"}, {user::key_mbutton, "key_mbutton"},
               {user::key_ralt, "key_ralt"},    {user::key_print_screen, "key_print_screen"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(user::key_name(c.key), c.name);
    EXPECT_EQ(user::key_from_name(c.name), c.key);
  }
  EXPECT_EQ(user::key_a, 12);
  EXPECT_EQ(user::key_semicolon3, 40);
  EXPECT_EQ(user::key_rbutton, 56);
  // A number without a key gives an empty string, not null: EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(user::key_name(static_cast<user::e_key>(1)), "");
  EXPECT_EQ(user::key_from_name("key_nothing"), user::key_none);
}

TEST_F(keyboard_fixture, KeyDescriptionsFillTheMapTheirAttributesName) {
  write("keyboard/windows/default.xml",
        "<keyboard>"
        "<item code='65' scan='30' value='key_a'/>"
        "<item scan='28' ext='1' value='key_return'/>"
        "<item scan='29' ext='01' value='key_lcontrol'/>"
        "<item scan='57' ext='true' value='key_space'/>"
        "<ITEM code=' +66' value='key_b'/>"
        "<item code='67' value='key_unknown'/>"
        "<other code='68' value='key_d'/>"
        "<item code='65' value='key_q'/>"
        "</keyboard>");
  // Only ext='1' chooses the extended map. The items with '01' and 'true' land in the plain scan
  // map, which the checks for 29 and 57 show. The tag's case doesn't matter, and ' +66' reads as
  // 66.
  ASSERT_TRUE(board->initialize());
  EXPECT_EQ(board->m_vkey_map.at(65), user::key_q);  // the later item replaces the earlier
  EXPECT_EQ(board->m_scan_map.at(30), user::key_a);
  EXPECT_EQ(board->m_extended_scan_map.at(28), user::key_return);
  EXPECT_EQ(board->m_scan_map.at(29), user::key_lcontrol);
  EXPECT_EQ(board->m_scan_map.at(57), user::key_space);
  EXPECT_EQ(board->m_extended_scan_map.count(29), 0u);
  EXPECT_EQ(board->m_vkey_map.at(66), user::key_b);
  // An unknown key name still makes an entry, with key_none, while an element that isn't an item
  // makes none (68 below).
  EXPECT_EQ(board->m_vkey_map.at(67), user::key_none);
  EXPECT_EQ(board->m_vkey_map.count(68), 0u);

  const struct {
    int32 extended;
    int32 scan;
    uint32 vkey;
    user::e_key key;
  } cases[] = {
      {1, 28, 0, user::key_return},  // the extended map
      {1, 30, 0, user::key_a},       // extended, found in the plain map
      {0, 99, 66, user::key_b},      // neither scan map: the virtual key
      {0, 99, 99, user::key_none},
  };
  for (const auto& c : cases) {
    // A fresh message for each row, so that a key found for one row can't pass for the result of
    // the next.
    user::key_message message;
    message.extended = c.extended;
    message.scan = c.scan;
    message.vkey = c.vkey;
    board->translate_os_key(message);
    EXPECT_EQ(message.key, c.key) << c.scan;
  }
}

TEST_F(keyboard_fixture, TheNumberedDescriptionIsTheActiveLayoutsLanguage) {
  // "fr" is the language 0x040C = 1036.
  write("keyboard/windows/1036.xml", "<keyboard><item code='81' value='key_a'/></keyboard>");
  // Each file maps a different code, so the two counts tell which one was read and that they
  // aren't merged.
  write("keyboard/windows/default.xml", "<keyboard><item code='65' value='key_a'/></keyboard>");
  ASSERT_TRUE(board->initialize());
  EXPECT_EQ(board->m_vkey_map.count(81), 1u);
  EXPECT_EQ(board->m_vkey_map.count(65), 0u);
}

TEST_F(keyboard_fixture, BrokenOrMissingDescriptionsFallBackOrFail) {
  // An empty numbered description goes on to the default one.
  write("keyboard/windows/1036.xml", "");
  write("keyboard/windows/default.xml", "<keyboard><item code='65' value='key_a'/></keyboard>");
  // Succeeds although 1036.xml matches the language, because that file has no content to load.
  EXPECT_TRUE(board->initialize());
  EXPECT_EQ(board->m_vkey_map.count(65), 1u);
  write("keyboard/windows/default.xml", "<keyboard><item");
  // Calling the loader directly leaves out the search for another file, so the result is about
  // this file alone.
  EXPECT_FALSE(board->load_os_key_map(string(path_of("keyboard/windows/default.xml").c_str())));
  // A root without items parses and loads nothing.
  write("keyboard/windows/default.xml", "<keyboard/>");
  // True means that the file parsed, not that it added keys.
  EXPECT_TRUE(board->load_os_key_map(string(path_of("keyboard/windows/default.xml").c_str())));
  fsys::remove(root / "keyboard/windows/default.xml");
  fsys::remove(root / "keyboard/windows/1036.xml");
  EXPECT_FALSE(board->initialize());
}

TEST_F(keyboard_fixture, WithoutALayoutKeysTypeTheirLowByte) {
  const string twelve = board->process_key(12);
  ASSERT_EQ(twelve.get_length(), 1);
  EXPECT_EQ(twelve.c_str()[0], '\x0c');
  // The low byte of 0x100 is 0, which as a C string would look empty; only the length shows that a
  // character was typed.
  EXPECT_EQ(board->process_key(0x100).get_length(), 1);  // the byte 0 is a character too
  user::key_message message;
  message.vkey = 'Q';
  // Without a layout a message types its virtual key: 'Q' is 81, the byte "Q".
  EXPECT_STREQ(board->process_key(message).c_str(), "Q");
  EXPECT_STREQ(board->process_char("x").c_str(), "x");
}

// An item is found by its key together with its shift and ralt attributes, and one with escape is
// a dead key that names a table. In a table the entry for a space is the dead key's own character:
// acute has one, grave doesn't. The inner acute table serves the dead key pressed twice.
constexpr const char* layout_text =
    "<layout name='Test' cc='fr' kl='0000040C' hkla='0x040C040C; 1033 ;'>"
    "<item code='key_a' value='a'/>"
    "<item code='key_a' shift='1' value='A'/>"
    "<item code='key_e' ralt='1' value='\xe2\x82\xac'/>"
    "<item code='key_acute2' escape='acute'/>"
    "<item code='key_til2' escape='grave'/>"
    "<item code='key_semicolon'/>"
    "<escape value='acute'>"
    "<item char='e' value='\xc3\xa9'/>"
    "<item char=' ' value='\xc2\xb4'/>"
    "<escape value='acute'><item char='e' value='double'/></escape>"
    "</escape>"
    "<escape value='grave'><item char='a' value='\xc3\xa0'/></escape>"
    "</layout>";

TEST_F(keyboard_fixture, LayoutsTypeKeysAndCompleteDeadKeys) {
  write("keyboard layout/test.xml", layout_text);
  ASSERT_TRUE(board->load_layout(path_of("keyboard layout/test.xml").c_str()));
  user::keyboard_layout* layout = board->get_current_layout();
  ASSERT_NE(layout, nullptr);
  EXPECT_STREQ(layout->m_id.name.c_str(), "Test");
  EXPECT_STREQ(layout->m_id.country_code.c_str(), "fr");
  // The list is split at semicolons: a hexadecimal handle, a decimal one with blanks around it,
  // and the empty part after the last semicolon, which reads as 0.
  ASSERT_EQ(layout->m_id.layout_handles.size(), 3u);
  EXPECT_EQ(layout->m_id.layout_handles[0], 0x040C040Cu);
  EXPECT_EQ(layout->m_id.layout_handles[1], 1033u);
  EXPECT_EQ(layout->m_id.layout_handles[2], 0u);

  const struct {
    int32 code;
    const char* text;
  } keys[] = {
      {user::key_a, "a"},
      {static_cast<int32>(user::key_a | user::key_flag_shift), "A"},
      {static_cast<int32>(user::key_e | user::key_flag_ralt), "\xe2\x82\xac"},
      {0x100, ""},  // absent keys type nothing: no control character from their low byte
      {0x41, ""},
  };
  for (const auto& k : keys) EXPECT_STREQ(layout->process_key(k.code).c_str(), k.text) << k.code;

  // A dead key types nothing; the next character completes it or comes after the dead key's
  // own character.
  EXPECT_STREQ(layout->process_key(user::key_acute2).c_str(), "");
  EXPECT_STREQ(layout->process_char("e").c_str(), "\xc3\xa9");
  // A plain "e" shows that the completed dead key was forgotten.
  EXPECT_STREQ(layout->process_char("e").c_str(), "e");
  EXPECT_STREQ(layout->process_key(user::key_acute2).c_str(), "");
  // The acute table has no "z", so its entry for a space comes out first and the "z" follows.
  EXPECT_STREQ(layout->process_char("z").c_str(), "\xc2\xb4z");
  // Two dead keys: the nested table of the same name.
  layout->process_key(user::key_acute2);
  layout->process_key(user::key_acute2);
  EXPECT_STREQ(layout->m_escape.c_str(), "acute;acute");
  EXPECT_STREQ(layout->process_char("e").c_str(), "double");
  // Two different dead keys without a nested table: the own character of each that has one
  // (grave has none here), then the character.
  layout->process_key(user::key_acute2);
  layout->process_key(user::key_til2);
  // The grave table does map "a", but it isn't used for the sequence acute, grave. The literal is
  // split because "a" is a hexadecimal digit and would otherwise become part of the escape before
  // it.
  EXPECT_STREQ(layout->process_char("a").c_str(), "\xc2\xb4" "a");
  // An item with neither value nor escape is a dead key of the empty name.
  EXPECT_STREQ(layout->process_key(user::key_semicolon).c_str(), "");
  // No table has the empty name, so nothing is put before the "q".
  EXPECT_STREQ(layout->process_char("q").c_str(), "q");
}

TEST_F(keyboard_fixture, TheKeyboardAddsTheSessionsShiftAndRightAlt) {
  // The inner block destroys the application, session and keyboard before term_dorv runs.
  ASSERT_TRUE(dorv::init_dorv());
  {
    struct app_type : virtual zorth::simple_app {};
    smart_pointer<app_type> app(adopt_new(new app_type()));
    smart_pointer<zorth::session> session(adopt_new(new zorth::session(app.get())));
    session->use_system_monitors = false;
    // Made with the session, unlike the fixture's board, so it can see which modifier keys are
    // held.
    smart_pointer<user::keyboard> owned(adopt_new(new user::keyboard(session.get())));
    write("keyboard layout/test.xml", layout_text);
    ASSERT_TRUE(owned->load_layout(path_of("keyboard layout/test.xml").c_str()));
    EXPECT_STREQ(owned->process_key(user::key_a).c_str(), "a");
    session->set_key_pressed(user::key_lshift, true);
    // The caller passes plain key_a; the held shift adds key_flag_shift to the code, which then
    // finds the item for "A".
    EXPECT_STREQ(owned->process_key(user::key_a).c_str(), "A");
    // Shift has to be up again, or the code would carry both flags and differ from the one
    // expected below.
    session->set_key_pressed(user::key_lshift, false);
    session->set_key_pressed(user::key_ralt, true);
    user::key_message message;
    message.key = user::key_e;
    EXPECT_STREQ(owned->process_key(message).c_str(), "\xe2\x82\xac");
    // The message overload also writes the code with its flags back into the message.
    EXPECT_EQ(message.code, static_cast<int32>(user::key_e | user::key_flag_ralt));
  }
  dorv::term_dorv();
}

TEST_F(keyboard_fixture, TheLayoutDescriptionIsTheSettingThenTheActiveLayoutThenTheDefault) {
  // The active layout ("fr") has the handle 0x040C040C.
  write("keyboard layout/by_word.xml", "<l name='alpha' hkla='1036'/>");
  write("keyboard layout/by_handle.xml", "<l name='zulu' hkla='0x040c040c'/>");
  // Its handle matches in full, but a description without a name is no candidate; an empty name
  // would otherwise sort first.
  write("keyboard layout/unnamed.xml", "<l hkla='0x040C040C'/>");
  write("keyboard layout/mine.xml", "<l name='mine'/>");
  write("keyboard layout/en_us_international.xml", "<l name='default'/>");
  // A whole-handle match beats a language match that sorts first.
  EXPECT_EQ(std::string(board->current_layout_path().c_str()), path_of("keyboard layout/by_handle.xml"));
  // The setting, trimmed: an editor's line break still names the description.
  write("keyboard_layout.txt", "mine\n");
  EXPECT_EQ(std::string(board->current_layout_path().c_str()), path_of("keyboard layout/mine.xml"));
  write("keyboard_layout.txt", " \n");
  // A setting of blanks alone is empty once trimmed and counts as no setting.
  EXPECT_EQ(std::string(board->current_layout_path().c_str()), path_of("keyboard layout/by_handle.xml"));
  write("keyboard_layout.txt", "mine");
  EXPECT_EQ(std::string(board->current_layout_path().c_str()), path_of("keyboard layout/mine.xml"));
  fsys::remove(root / "keyboard_layout.txt");
  // Same handle in two descriptions: the name that sorts first ignoring case.
  write("keyboard layout/by_handle_too.xml", "<l name='Beta' hkla='0x040C040C'/>");
  write("keyboard layout/by_handle_first.xml", "<l name='a' hkla='0x040C040C'/>");
  // By byte value "Beta" comes before "a" (0x42 against 0x61), so this choice shows that case is
  // ignored.
  EXPECT_EQ(std::string(board->current_layout_path().c_str()), path_of("keyboard layout/by_handle_first.xml"));
  for (const char* name : {"by_handle.xml", "by_handle_too.xml", "by_handle_first.xml", "unnamed.xml"})
    fsys::remove(root / "keyboard layout" / name);
  // With the full matches gone, the language match is next.
  EXPECT_EQ(std::string(board->current_layout_path().c_str()), path_of("keyboard layout/by_word.xml"));
  fsys::remove(root / "keyboard layout/by_word.xml");
  // mine.xml is still there, but it has no handle and no setting names it, so the fixed default is
  // taken.
  EXPECT_EQ(std::string(board->current_layout_path().c_str()), path_of("keyboard layout/en_us_international.xml"));
  fsys::remove(root / "keyboard layout/en_us_international.xml");
  // Without the default file the path is empty; the remaining mine.xml isn't taken as a
  // substitute.
  EXPECT_TRUE(board->current_layout_path().is_empty());
}

TEST_F(keyboard_fixture, FifosInPlaceOfTheSettingAndTheDescriptionsAreSkippedAtOnce) {
  write("keyboard layout/by_handle.xml", "<l name='zulu' hkla='0x040c040c'/>");
  // Opening a FIFO for reading normally waits for a writer, so code that opened one of these like
  // a regular file would hang. They stand for the setting, a layout and the default key
  // description.
  test_support::planted_fifo setting(board->setting), layout(path_of("keyboard layout/fifo.xml")),
      keys(path_of("keyboard/windows/default.xml"));
  EXPECT_EQ(std::string(board->current_layout_path().c_str()), path_of("keyboard layout/by_handle.xml"));
  EXPECT_FALSE(board->load_layout(layout.path().c_str()));
  EXPECT_FALSE(board->initialize());
  for (const auto* fifo : {&setting, &layout, &keys}) EXPECT_FALSE(fifo->released()) << fifo->path();
}

TEST_F(keyboard_fixture, AFailedLoadKeepsThePreviousLayout) {
  write("keyboard layout/test.xml", layout_text);
  ASSERT_TRUE(board->load_layout(path_of("keyboard layout/test.xml").c_str()));
  user::keyboard_layout* before = board->get_current_layout();
  write("keyboard layout/unnamed.xml", "<l/>");
  // A layout without a name is refused even though its XML parses.
  EXPECT_FALSE(board->load_layout(path_of("keyboard layout/unnamed.xml").c_str()));
  EXPECT_FALSE(board->load_layout(""));
  EXPECT_FALSE(board->load_layout(path_of("keyboard layout/missing.xml").c_str()));
  // Comparing pointers shows that the same object stayed current, not an equal one loaded again.
  EXPECT_EQ(board->get_current_layout(), before);
}

TEST(KeyboardLayoutNames, TheHeadlessChoiceGivesTheWindowsNameAndHandle) {
  ::setenv("ZELQ_DISPLAY", "headless", 1);
  const struct {
    const char* layout;
    const char* name;
  } cases[] = {{"us", "00000409"}, {"de", "00000407"}, {"jp", "00000411"}, {"gb", "00000809"}, {"zz", "00000409"}};
  // The variable changes within one process, so the answers have to follow its present value. The
  // unknown "zz" gets the US name.
  for (const auto& c : cases) {
    ::setenv("ZELQ_KEYBOARD_LAYOUT", c.layout, 1);
    // Eight hexadecimal digits and the terminator.
    char16_t name[9] = {};
    ASSERT_TRUE(GetKeyboardLayoutNameW(name));
    std::string narrow;
    for (char16_t ch : name) if (ch != 0) narrow += static_cast<char>(ch);
    EXPECT_EQ(narrow, c.name) << c.layout;
    const auto handle = reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(0));
    EXPECT_EQ(handle & 0xFFFF, std::stoul(c.name, nullptr, 16)) << c.layout;
    // Both halves carry the language: "de" gives 0x04070407.
    EXPECT_EQ(handle >> 16, handle & 0xFFFF);
  }
  ::unsetenv("ZELQ_KEYBOARD_LAYOUT");
  platform::xkb_names names;
  names.layout = "de,us";
  names.group = 1;
  // Groups count from 0, so group 1 of "de,us" is the second layout.
  EXPECT_EQ(platform::active_xkb_layout(names), "us");
  names.group = 3;
  // Group 3 is past the end and gives the first layout; wrapping round would have given "us".
  EXPECT_EQ(platform::active_xkb_layout(names), "de");
}

// Run by xkb_xvfb.sh on an X server whose layout was set with setxkbmap; the expected names
// are what `setxkbmap -query` printed.
TEST(KeyboardXkb, TheDisplaysNamesAreWhatSetxkbmapReports) {
  const char* layout = std::getenv("KEYBOARD_XKB_LAYOUT");
  if (layout == nullptr) GTEST_SKIP() << "run by xkb_xvfb.sh";
  ::unsetenv("ZELQ_DISPLAY");
  platform::xkb_names names;
  ASSERT_TRUE(platform::query_xkb_names(names));
  EXPECT_EQ(names.layout, layout);
  // The variant, model and language variables must be set, even if empty, whenever the layout is,
  // since a std::string can't be compared with a null pointer.
  EXPECT_EQ(names.variant, std::getenv("KEYBOARD_XKB_VARIANT"));
  EXPECT_EQ(names.model, std::getenv("KEYBOARD_XKB_MODEL"));
  EXPECT_EQ(names.group, 0);
  char16_t name[9] = {};
  ASSERT_TRUE(GetKeyboardLayoutNameW(name));
  std::string narrow;
  for (char16_t ch : name) if (ch != 0) narrow += static_cast<char>(ch);
  EXPECT_EQ(narrow, std::getenv("KEYBOARD_XKB_LANGUAGE"));
  // The shifted digits are the layout's: Shift+3 types the section sign on the German layout.
  BYTE states[256] = {};
  // The high bit of a key's state byte means that it is held down.
  states[VK_SHIFT] = 0x80;
  char16_t typed[4] = {};
  // The result is the number of characters typed; a dead key would give a negative one.
  ASSERT_EQ(ToUnicodeEx('3', 4, states, typed, 4, 0, GetKeyboardLayout(0)), 1);
  EXPECT_EQ(typed[0], std::string(layout).starts_with("de") ? u'\u00a7' : u'#');
  states[VK_SHIFT] = 0;
  ASSERT_EQ(ToUnicodeEx('3', 4, states, typed, 4, 0, GetKeyboardLayout(0)), 1);
  EXPECT_EQ(typed[0], u'3');
  // Nobody presses keys on this server.
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
}

}  // namespace

TEST(KeyboardShippedLayouts, DontOnTheDefaultLayoutTypesAsWritten) {
  // The layout stands alone, without a keyboard or session, so the codes below must carry the
  // shift flag themselves.
  smart_pointer<user::keyboard_layout> layout(adopt_new(new user::keyboard_layout(nullptr)));
  ASSERT_TRUE(layout->load(KEYBOARD_MATTER_DIR "/keyboard layout/en_us_international.xml"));
  // All calls feed the same layout, so each sequence has to end with its dead key completed, or
  // the next would begin with it pending.
  const auto type = [&layout](std::initializer_list<int32> codes) {
    std::string out;
    for (int32 code : codes) {
      const string piece = layout->process_key(code);
      out.append(piece.c_str(), static_cast<std::size_t>(piece.get_length()));
    }
    return out;
  };
  const int32 shift = static_cast<int32>(user::key_flag_shift);
  // The apostrophe key types nothing at first; "t" doesn't combine with it, so "'t" comes out
  // together.
  EXPECT_EQ(type({user::key_d, user::key_o, user::key_n, user::key_apostrophe2, user::key_t}), "don't");
  // A space completes the dead key to its own character and adds no blank.
  EXPECT_EQ(type({user::key_apostrophe2, user::key_space}), "'");
  EXPECT_EQ(type({user::key_apostrophe2 | shift, user::key_space}), "\"");
  // The accents the dead keys are there for.
  EXPECT_EQ(type({user::key_apostrophe2, user::key_e}), "\u00e9");
  EXPECT_EQ(type({user::key_apostrophe2 | shift, user::key_u}), "\u00fc");
  EXPECT_EQ(type({user::key_6 | shift, user::key_space}), "^");
}
