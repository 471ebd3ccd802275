// The framework's key codes, the keyboard that turns the operating system's view of a key press
// into one, and the keyboard layouts (read from XML descriptions) through which keys type text,
// dead keys included.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "containers/comparable_array.h"
#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "text/string.h"

namespace xml {
class node;
}

namespace user {

enum e_key : int32 {
  key_none = 0,
  key_0 = 2, key_1, key_2, key_3, key_4, key_5, key_6, key_7, key_8, key_9,
  key_a = 12, key_b, key_c, key_d, key_e, key_f, key_g, key_h, key_i, key_j, key_k, key_l, key_m,
  key_n, key_o, key_p, key_q, key_r, key_s, key_t, key_u, key_v, key_w, key_x, key_y, key_z,
  key_semicolon = 38, key_semicolon2 = 39, key_semicolon3 = 40, key_comma = 41, key_dot = 42,
  key_shift = 43, key_lshift = 44, key_rshift = 45, key_control = 46, key_lcontrol = 47, key_rcontrol = 48,
  key_alt = 49, key_lalt = 50, key_ralt = 51, key_command = 52, key_lcommand = 53, key_rcommand = 54,
  key_lbutton = 55, key_rbutton = 56, key_mbutton = 57, key_back = 58, key_delete = 59, key_space = 60,
  key_right = 61, key_down = 62, key_left = 63, key_up = 64, key_prior = 65, key_next = 66,
  key_return = 67, key_home = 68, key_end = 69, key_tab = 70, key_capslock = 71, key_hyphen = 72,
  key_slash2 = 73, key_backslash2 = 74, key_closebracket2 = 75, key_openbracket2 = 76, key_til2 = 77,
  key_acute2 = 78, key_equal = 79, key_escape = 80, key_apostrophe2 = 81,
  key_numpad_0 = 82, key_numpad_1, key_numpad_2, key_numpad_3, key_numpad_4, key_numpad_5, key_numpad_6,
  key_numpad_7, key_numpad_8, key_numpad_9, key_print_screen = 92,
};

// Modifier bits above a key value handed to a layout.
constexpr uint32 key_flag_shift = 0x80000000u;
constexpr uint32 key_flag_ralt = 0x40000000u;

// The name of a key ("key_a"); empty for 0, 1 and values outside the table.
const char* key_name(e_key key);
// The key of a name; key_none for a name that is not one.
e_key key_from_name(const char* name);

// A key press as the window layer reports it.
struct key_message {
  int32 code = 0;     // the key value handed to the layout, with modifier bits
  uint32 vkey = 0;    // the operating system's virtual-key code; low byte: the fallback character
  int32 scan = 0;
  int32 reserved_a = 0;
  int32 reserved_b = 0;
  int32 extended = 0;
  e_key key = key_none;
  string text;
};

// What a layout description says of itself.
struct keyboard_layout_id {
  string path;
  string name;
  string country_code;
  string layout_name;
  std::vector<uint32> layout_handles;
};

// Ids are the same description when their names and paths agree ignoring case; they order by
// name, then path, ignoring case.
bool operator==(const keyboard_layout_id& a, const keyboard_layout_id& b);
bool operator<(const keyboard_layout_id& a, const keyboard_layout_id& b);

// The descriptions a matter folder offers.
class keyboard_layout_ida : public comparable_array<keyboard_layout_id> {
public:
  // By name, ascending, ignoring case.
  void sort_by_name();
};

// A dead-key table: each character completes the sequence with a text, or leads on to a nested
// table for a longer sequence.
struct escape_table {
  struct entry {
    bool is_table = false;
    string text;
    std::map<std::string, entry> table;
  };
  std::map<std::string, entry> entries;
};

class keyboard_layout : virtual public ::object {
public:
  explicit keyboard_layout(quelm::application* app = nullptr);

  // Reads the keys and the escape tables of a description; false for a missing, empty or
  // malformed file.
  bool load(const char* path);
  bool load_text(const string& text);
  void load_escape_table(xml::node* element, escape_table& table);
  // The text a key code types (a dead key types nothing and waits for the next character; a
  // key the layout does not map types nothing).
  string process_key(int32 code);
  string process_key(key_message& message);
  string process_escape(const string& name);
  // The character completing a pending dead-key sequence, else the text itself after the
  // pending dead keys' own characters (their entries for a space).
  string process_char(const string& text);

  keyboard_layout_id m_id;
  std::map<int32, string> m_keys;
  string m_escape;
  escape_table m_escapes;
};

class keyboard : virtual public ::object {
public:
  explicit keyboard(quelm::application* app = nullptr);
  ~keyboard() override;

  virtual keyboard_layout* get_current_layout() { return m_layout.get(); }
  // The key description of the operating system's active layout ("keyboard/windows/<n>.xml",
  // n its language identifier), else "keyboard/windows/default.xml".
  virtual bool initialize();
  // Adds one key description's items to the three maps; false for an empty or malformed file.
  virtual bool load_os_key_map(const string& path);
  bool load_os_key_map_text(const string& text);

  void translate_os_key(key_message& message) const;
  // The text of a key, through the layout when one is loaded (with the session's shift and right
  // Alt state), else the key's low byte.
  string process_key(int32 code);
  string process_key(key_message& message);
  string process_char(const string& text);
  void load_escape_table(xml::node* element, escape_table& table);

  bool read_layout_id(keyboard_layout_id& id, const char* path);
  // The description to use: the user's setting, a description listing the active layout
  // handle (whole, then its language word), the default; empty when none is there.
  string current_layout_path();
  // Makes the description at the path (current_layout_path for null) the current layout; false,
  // keeping the previous one, when it cannot be read.
  bool load_layout(const char* path);

  // Where matter files are: the system's matter, or the folder given here (tests, tools).
  void set_matter_folder(const string& folder) { m_matter_folder = folder; }
  // The existing matter file of a relative name; empty when there is none.
  virtual string matter_file(const char* relative);
  // The files of a matter folder.
  virtual std::vector<string> matter_folder_files(const char* relative);
  // The user's layout choice file.
  virtual string layout_setting_path();
  // The description of that base name in the matter's "keyboard layout" folder when it has
  // content; else empty.
  string named_layout_path(const string& name);

  std::map<int32, e_key> m_extended_scan_map;
  std::map<int32, e_key> m_scan_map;
  std::map<int32, e_key> m_vkey_map;
  smart_pointer<keyboard_layout> m_layout;

private:
  int32 modifier_bits();
  string m_matter_folder;
};

}  // namespace user
