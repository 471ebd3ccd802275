// Key codes, the keyboard's key descriptions and the keyboard layouts.
#include "zorth/keyboard.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <typeinfo>

#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel_thread.h"
#include "platform/user/keyboard.h"
#include "quelm/application.h"
#include "streams/file_helpers.h"
#include "containers/sort.h"
#include "text/parse/number_parse.h"
#include "text/str.h"
#include "xml/document.h"
#include "xml/node.h"
#include "zorth/session.h"

namespace user {

namespace {

// The names of the key values 0 ... 92 (0 and 1 have none).
constexpr const char* key_names[] = {
    nullptr, nullptr, "key_0", "key_1", "key_2", "key_3", "key_4", "key_5", "key_6", "key_7", "key_8",
    "key_9", "key_a", "key_b", "key_c", "key_d", "key_e", "key_f", "key_g", "key_h", "key_i", "key_j",
    "key_k", "key_l", "key_m", "key_n", "key_o", "key_p", "key_q", "key_r", "key_s", "key_t", "key_u",
    "key_v", "key_w", "key_x", "key_y", "key_z", "key_semicolon", "key_semicolon2", "key_semicolon3",
    "key_comma", "key_dot", "key_shift", "key_lshift", "key_rshift", "key_control", "key_lcontrol",
    "key_rcontrol", "key_alt", "key_lalt", "key_ralt", "key_command", "key_lcommand", "key_rcommand",
    "key_lbutton", "key_rbutton", "key_mbutton", "key_back", "key_delete", "key_space", "key_right",
    "key_down", "key_left", "key_up", "key_prior", "key_next", "key_return", "key_home", "key_end",
    "key_tab", "key_capslock", "key_hyphen", "key_slash2", "key_backslash2", "key_closebracket2",
    "key_openbracket2", "key_til2", "key_acute2", "key_equal", "key_escape", "key_apostrophe2",
    "key_numpad_0", "key_numpad_1", "key_numpad_2", "key_numpad_3", "key_numpad_4", "key_numpad_5",
    "key_numpad_6", "key_numpad_7", "key_numpad_8", "key_numpad_9", "key_print_screen",
};
constexpr int key_name_count = static_cast<int>(sizeof(key_names) / sizeof(key_names[0]));
// key_names is indexed by key value, so its length must follow the enumeration: key_print_screen
// is 92, which needs 93 slots counting the two null ones. The check covers the count, not the
// order of the names.
static_assert(key_name_count == key_print_screen + 1);

// A missing attribute and an empty one both come back as an empty string, so callers can test
// is_empty() for either.
string attribute(xml::node* element, const char* name) {
  string value;
  if (!element->get_attribute(name, value)) return string();
  return value;
}

bool named(xml::node* element, const char* name) {
  if (element->kind() != xml::node_kind::element) return false;
  string own;
  element->get_name(own);
  // Element names match without regard to case, so "Item" is read like "item".
  return str::compare_ci(own.c_str(), name) == 0;
}

// Leading white space, an optional sign, decimal digits; 0 when there are none.
int32 decimal(const string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  // The comparison sees the sign and the increment steps past it, so a '+' is skipped and leaves
  // the number positive.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Accumulated in 64 bits, and the loop ends once the value reaches 2^32, so a long run of digits
  // cannot overflow. The cast then keeps the low 32 bits: "4294967297" gives 1.
  int64 value = 0;
  while (*p >= '0' && *p <= '9' && value < (int64{1} << 32)) value = value * 10 + (*p++ - '0');
  return static_cast<int32>(negative ? -value : value);
}

// A layout handle entry: "0x" and hexadecimal digits (every character taken as one), else the
// leading decimal digits.
uint32 handle_value(std::string entry) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!entry.empty() && space(entry.front())) entry.erase(entry.begin());
  while (!entry.empty() && space(entry.back())) entry.pop_back();
  if (entry.size() >= 2 && entry[0] == '0' && (entry[1] == 'x' || entry[1] == 'X')) {
    uint32 value = 0;
    // Unsigned arithmetic wraps, so of more than eight digits the last eight remain.
    for (std::size_t i = 2; i < entry.size(); ++i) {
      const char c = entry[i];
      const int digit = str::hex_digit_value(c);
      // A character that is no hexadecimal digit still takes up a place, with the low four bits of
      // its code: in "0x1g" the 'g' (0x67) counts as 7, giving 0x17.
      value = value * 16 + (digit >= 0 ? uint32(digit) : uint32(c) & 0xF);
    }
    return value;
  }
  // Stays 0 for an empty entry or one that starts with another character; "1033 x" gives 1033.
  uint32 value = 0;
  for (char c : entry) {
    if (c < '0' || c > '9') break;
    value = value * 10 + uint32(c - '0');
  }
  return value;
}

// A malformed description (one the reader raises for, too) is no description.
bool load_document(xml::document& document, const string& text) {
  // Failure can come as a false result or as an exception of the object model; both become false
  // here, so callers have one case to handle. Other exception types pass through.
  try {
    return document.load(text);
  } catch (const exception::base&) {
    return false;
  }
}

// The string has length one even when the byte is zero: 0x141 gives the single byte 0x41, "A".
std::string one_byte(int32 code) { return std::string(1, static_cast<char>(code & 0xFF)); }

// Does nothing unless a debugger is attached, so callers still have to report the failure through
// their own return value.
void warn_under_debugger(quelm::application* app, const char* text) {
  if (!IsDebuggerPresent()) return;
  if (app != nullptr) {
    app->message_box(nullptr, text, 0);
  } else {
    debug_output(text);
  }
}

// The system's names of the key values, registered once per system.
quelm::system* key_name_registry(quelm::application* app) {
  quelm::system* system = app != nullptr ? app->get_system() : nullptr;
  if (system == nullptr) return nullptr;
  type* enumeration = system->get_type_info(typeid(e_key));
  // The loop below registers key_print_screen last, so finding that name means the whole table
  // went in before and need not be registered again.
  if (system->enum_from_text(enumeration, "key_print_screen", 0) != key_print_screen) {
    // Starts at 2 because the first two slots hold null names.
    for (int value = 2; value < key_name_count; ++value) system->set_enum_text(enumeration, value, key_names[value]);
  }
  return system;
}

// The key a data file names: through the system's registry when there is a system, else the table.
e_key key_of_text(quelm::application* app, const string& text) {
  if (quelm::system* system = key_name_registry(app)) {
    return static_cast<e_key>(system->enum_from_text(system->get_type_info(typeid(e_key)), text.c_str(), key_none));
  }
  return key_from_name(text.c_str());
}

}  // namespace

// Gives an empty string, not null, for values without a name, so the result can be used as text
// directly.
const char* key_name(e_key key) {
  const int value = static_cast<int>(key);
  if (value < 0 || value >= key_name_count || key_names[value] == nullptr) return "";
  return key_names[value];
}

// The comparison is exact, case included: "key_a" gives 12, "Key_A" gives key_none. The search
// starts at 2 because strcmp must not be handed the null names of slots 0 and 1.
e_key key_from_name(const char* name) {
  if (name == nullptr || *name == 0) return key_none;
  for (int value = 2; value < key_name_count; ++value) {
    if (std::strcmp(key_names[value], name) == 0) return static_cast<e_key>(value);
  }
  return key_none;
}

// ---- layout ---------------------------------------------------------------------------------

keyboard_layout::keyboard_layout(quelm::application* app) : object(app) {}

// A null path is read as an empty one.
bool keyboard_layout::load(const char* path) {
  return load_text(::file::file_as_string(string(path != nullptr ? path : "")));
}

// Adds to m_keys and m_escapes without clearing them, so a second description is laid over the
// first and its entries win where both have one. A well-formed document without a single item
// still gives true.
bool keyboard_layout::load_text(const string& text) {
  if (text.is_empty()) return false;
  smart_pointer<xml::document> document(adopt_new(new xml::document(get_app())));
  if (!load_document(*document, text)) return false;
  xml::node* root = document->get_root();
  for (int i = 0; i < root->get_children_count(); ++i) {
    xml::node* child = root->child_at(i);
    if (named(child, "item")) {
      int32 flags = 0;
      // The attribute is read as a number, so "1" and "01" set the flag while "true" does not.
      if (decimal(attribute(child, "shift")) == 1 && !attribute(child, "shift").is_empty())
        flags |= static_cast<int32>(key_flag_shift);
      if (decimal(attribute(child, "ralt")) == 1 && !attribute(child, "ralt").is_empty())
        flags |= static_cast<int32>(key_flag_ralt);
      const string code_name = attribute(child, "code");
      if (code_name.is_empty()) continue;
      // The flags occupy bits 30 and 31, above the key values, so one number holds key and
      // modifiers: key_a (12) with shift="1" is stored as 0x8000000C. keyboard::modifier_bits
      // builds the same bits at run time, and the lookup in process_key succeeds only if the two
      // agree.
      const int32 code = static_cast<int32>(key_of_text(get_app(), code_name)) | flags;
      const string value = attribute(child, "value");
      // An item without a value is a dead key, kept in the same map under a text prefix that
      // process_key recognises: escape="acute" is stored as "escape=acute". A value that itself
      // began with "escape=" would be taken for a dead key too.
      m_keys[code] = !value.is_empty() ? value : string("escape=") + attribute(child, "escape");
    } else if (named(child, "escape")) {
      escape_table::entry& named_table = m_escapes.entries[std::string(attribute(child, "value").view())];
      // An existing table is kept and extended, so two escape elements with the same value merge
      // into one table.
      if (!named_table.is_table) named_table = escape_table::entry{true, string(), {}};
      escape_table nested;
      // load_escape_table works on an escape_table, while an entry holds the bare map. The map is
      // therefore moved out, filled and moved back; between the two moves the entry's own table
      // must not be used.
      nested.entries = std::move(named_table.table);
      load_escape_table(child, nested);
      named_table.table = std::move(nested.entries);
    }
  }
  return true;
}

// Fills one level of the tree: an item becomes a text that ends a sequence, an escape element
// becomes a deeper table filled by recursion. Levels are keyed by the item's "char" or the
// element's "value".
void keyboard_layout::load_escape_table(xml::node* element, escape_table& table) {
  if (element == nullptr) return;
  for (int i = 0; i < element->get_children_count(); ++i) {
    xml::node* child = element->child_at(i);
    if (named(child, "item")) {
      const string character = attribute(child, "char");
      if (character.is_empty()) continue;
      // Assignment replaces what was there, so the last of several items for one character wins,
      // and an item also displaces a nested table of the same key.
      table.entries[std::string(character.view())] = escape_table::entry{false, attribute(child, "value"), {}};
    } else if (named(child, "escape")) {
      escape_table::entry& sub = table.entries[std::string(attribute(child, "value").view())];
      // A text stored earlier under this key gives way to a table; a table stays and gains the new
      // entries.
      if (!sub.is_table) sub = escape_table::entry{true, string(), {}};
      escape_table nested;
      nested.entries = std::move(sub.table);
      load_escape_table(child, nested);
      sub.table = std::move(nested.entries);
    }
  }
}

string keyboard_layout::process_key(int32 code) {
  std::string text;
  // A key the layout does not map types nothing.
  if (auto found = m_keys.find(code); found != m_keys.end()) text = std::string(found->second.view());
  // "escape=" is seven characters long, so the rest is the dead key's name.
  if (text.rfind("escape=", 0) == 0) return process_escape(string(text.substr(7).c_str()));
  // An unmapped key arrives here as empty text. With no dead key pending nothing is typed; with
  // one pending this ends the sequence, and the dead key's own character comes out.
  return process_char(string(text));
}

// Looks up message.code alone, so the caller must have put the key value and modifier bits there
// first, as keyboard::process_key does.
string keyboard_layout::process_key(key_message& message) {
  std::string text;
  if (auto found = m_keys.find(message.code); found != m_keys.end()) text = std::string(found->second.view());
  if (text.rfind("escape=", 0) == 0) return process_escape(string(text.substr(7).c_str()));
  return process_char(string(text));
}

// Pending dead keys are queued in m_escape, parted by semicolons: "acute" followed by "tilde"
// leaves "acute;tilde". process_char splits at the same character, so a name must not contain one.
string keyboard_layout::process_escape(const string& name) {
  if (!m_escape.is_empty()) {
    m_escape += ";";
    m_escape += name;
  } else {
    m_escape = name;
  }
  return string();
}

string keyboard_layout::process_char(const string& text) {
  // Without a pending dead key the text passes unchanged.
  if (m_escape.is_empty()) return text;
  std::vector<std::string> names;
  {
    const std::string pending(m_escape.view());
    std::size_t start = 0;
    // Runs one step past the end so that the last name is stored as well: "acute;tilde" is cut at
    // index 5 and at its length, 11.
    for (std::size_t i = 0; i <= pending.size(); ++i) {
      if (i == pending.size() || pending[i] == ';') {
        names.push_back(pending.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  // Cleared before the tables are searched, so the sequence is over whichever return below is
  // taken.
  m_escape.clear();
  // A sequence the tables do not complete types each dead key's own character (what it gives
  // before a space), then the character.
  std::string fallback;
  for (const std::string& n : names) {
    auto dead = m_escapes.entries.find(n);
    if (dead == m_escapes.entries.end() || !dead->second.is_table) continue;
    // The entry for a space is the dead key's own character. It is looked up in the top-level
    // tables for each pending name, even if the name was meant to lead on from another.
    auto own = dead->second.table.find(" ");
    if (own != dead->second.table.end() && !own->second.is_table) fallback += own->second.text.view();
  }
  fallback += text.view();
  // Each pending name leads one table deeper, and the typed text is looked up in the table
  // reached. If "acute" holds "e" and a space entry "'", then acute and "e" give the text stored
  // for "e", acute and a space give "'", and acute and "x" give "'x".
  const std::map<std::string, escape_table::entry>* table = &m_escapes.entries;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto found = table->find(names[i]);
    if (found == table->end()) return string(fallback);
    if (found->second.is_table) {
      table = &found->second.table;
    } else if (i + 1 == names.size()) {
      return string(fallback);
    }
  }
  auto found = table->find(std::string(text.view()));
  // A text that leads to a further table does not complete the sequence, so it takes the fallback.
  if (found != table->end() && !found->second.is_table) return found->second.text;
  return string(fallback);
}

// ---- keyboard -------------------------------------------------------------------------------

keyboard::keyboard(quelm::application* app) : object(app) { key_name_registry(app); }

keyboard::~keyboard() { m_layout.release(); }

// A folder set through set_matter_folder replaces the system's lookup entirely: a file that is not
// in it gives an empty result, with no second search.
string keyboard::matter_file(const char* relative) {
  const std::string name = relative != nullptr ? relative : "";
  if (!m_matter_folder.is_empty()) {
    const std::string path = std::string(m_matter_folder.view()) + "/" + name;
    return quelm::file_exists(path.c_str()) ? string(path.c_str()) : string();
  }
  quelm::application* app = get_app();
  // Any of these links may be absent, for instance in a keyboard made without an application; the
  // result is then empty, as for a file that does not exist.
  if (app == nullptr || app->m_psystem == nullptr || app->m_psystem->m_pdir_system.is_null()) return string();
  const ::file::path found = app->m_psystem->m_pdir_system->matter_locate_file(string(name.c_str()), app);
  return found.is_empty() || !quelm::file_exists(found.c_str()) ? string() : string(found.c_str());
}

std::vector<string> keyboard::matter_folder_files(const char* relative) {
  std::vector<string> files;
  quelm::application* app = get_app();
  ::file::path folder;
  if (!m_matter_folder.is_empty()) {
    const std::string joined = std::string(m_matter_folder.view()) + "/" + (relative != nullptr ? relative : "");
    folder = ::file::path(string(joined.c_str()));
  } else if (app != nullptr && app->m_psystem != nullptr && app->m_psystem->m_pdir_system.is_set()) {
    folder = app->m_psystem->m_pdir_system->matter_locate_file(string(relative != nullptr ? relative : ""), app);
  }
  if (folder.is_empty()) return files;
  ::file::dir::system dirs(app);
  ::file::listing listing;
  listing.set_request(folder, false, true, false);
  dirs.ls(app, listing);
  for (int i = 0; i < listing.get_size(); ++i) files.emplace_back(listing[i].c_str());
  return files;
}

string keyboard::layout_setting_path() {
  return string((std::string(::dir::zelq_roaming_system().c_str()) + "/config/system/keyboard_layout.txt").c_str());
}

bool keyboard::initialize() {
  // Room for the eight characters of the layout name and the terminating zero.
  char16_t name[9] = {};
  int32 number = -1;
  if (GetKeyboardLayoutNameW(name)) {
    // The language identifier: the name's low four hexadecimal digits.
    uint32 value = 0;
    // One character that is not a hexadecimal digit leaves number at -1, which leads straight to
    // default.xml.
    bool hexadecimal = true;
    for (int i = 0; i < 8; ++i) {
      const char16_t c = name[i];
      const int digit = c < 0x80 ? str::hex_digit_value(static_cast<char>(c)) : -1;
      if (digit < 0) hexadecimal = false;
      value = value * 16 + static_cast<uint32>(digit < 0 ? 0 : digit);
    }
    // The high half tells variants of a language apart and is dropped: "00000409" gives 0x0409, so
    // the file is keyboard/windows/1033.xml, and "00010409" gives the same one.
    if (hexadecimal) number = static_cast<int32>(value & 0xFFFF);
  }
  if (number >= 0) {
    const string numbered = matter_file(("keyboard/windows/" + std::to_string(number) + ".xml").c_str());
    // A numbered file that is empty or malformed falls through to the default. The failed attempt
    // leaves no entries behind, since the maps are filled after the last check.
    if (!numbered.is_empty() && load_os_key_map(numbered)) return true;
  }
  const string fallback = matter_file("keyboard/windows/default.xml");
  if (fallback.is_empty()) {
    warn_under_debugger(get_app(), "keyboard default.xml doesn't exist?!?!?!?!");
    return false;
  }
  return load_os_key_map(fallback);
}

bool keyboard::load_os_key_map(const string& path) {
  const string text = ::file::file_as_string(path);
  debug_output(path.c_str());
  debug_output(text.c_str());
  return load_os_key_map_text(text);
}

// Works on the maps as they are: entries of an earlier description stay unless this one has the
// same number. A document without usable items draws a warning under a debugger but still counts
// as loaded.
bool keyboard::load_os_key_map_text(const string& text) {
  if (text.is_empty()) {
    warn_under_debugger(get_app(), "keyboard default.xml is empty?!?!?!?!");
    return false;
  }
  smart_pointer<xml::document> document(adopt_new(new xml::document(get_app())));
  if (!load_document(*document, text)) {
    warn_under_debugger(get_app(), "keyboard default.xml syntax is incorrect?!?!?!?!");
    return false;
  }
  xml::node* root = document->get_root();
  for (int i = 0; i < root->get_children_count(); ++i) {
    xml::node* child = root->child_at(i);
    if (!named(child, "item")) continue;
    const string code = attribute(child, "code");
    const string scan = attribute(child, "scan");
    // An unknown name is stored as key_none, which translate_os_key treats like a missing entry.
    const e_key key = key_of_text(get_app(), attribute(child, "value"));
    // Codes are read as decimal numbers: "65" is entry 65, while "0x41" would stop at the 'x' and
    // become entry 0.
    if (!code.is_empty()) m_vkey_map[decimal(code)] = key;
    if (!scan.is_empty()) {
      // Compared as text, so exactly "1" selects the extended map. One item may fill both the code
      // map and one of the scan maps.
      if (std::strcmp(attribute(child, "ext").c_str(), "1") == 0) {
        m_extended_scan_map[decimal(scan)] = key;
      } else {
        m_scan_map[decimal(scan)] = key;
      }
    }
  }
  if (m_vkey_map.size() + m_scan_map.size() + m_extended_scan_map.size() < 1)
    warn_under_debugger(get_app(), "keyboard default.xml has no keyboard entries?!?!?!?!");
  return true;
}

// Tries the most specific map first: extended scan code, plain scan code, then virtual key. Left
// and right Alt share scan code 56 and differ in the extended flag, so the plain map alone could
// not tell them apart. message.key ends as key_none when all three fail.
void keyboard::translate_os_key(key_message& message) const {
  const auto lookup = [](const std::map<int32, e_key>& map, int32 number) {
    auto found = map.find(number);
    return found != map.end() ? found->second : key_none;
  };
  if (message.extended != 0) {
    message.key = lookup(m_extended_scan_map, message.scan);
    if (message.key != key_none) return;
  }
  message.key = lookup(m_scan_map, message.scan);
  if (message.key != key_none) return;
  message.key = lookup(m_vkey_map, static_cast<int32>(message.vkey));
}

// The session is reached through the application, or is the application itself. Without one no
// modifier counts as pressed.
int32 keyboard::modifier_bits() {
  auto* owner = dynamic_cast<zorth::application*>(get_app());
  zorth::session* session = owner != nullptr ? owner->get_zorth_session() : nullptr;
  if (session == nullptr) session = dynamic_cast<zorth::session*>(get_app());
  if (session == nullptr) return 0;
  uint32 bits = 0;
  if (session->is_key_pressed(key_shift)) bits |= key_flag_shift;
  // Right Alt is asked for by itself; a left Alt does not select the ralt entries of a layout.
  if (session->is_key_pressed(key_ralt)) bits |= key_flag_ralt;
  return static_cast<int32>(bits);
}

string keyboard::process_key(int32 code) {
  if (m_layout.is_null()) {
    // Without a layout the modifiers play no part: code 0x41 gives "A" whether Shift is down or
    // not.
    const std::string byte = one_byte(code);
    return string(byte.data(), 1);
  }
  return m_layout->process_key(code | modifier_bits());
}

string keyboard::process_key(key_message& message) {
  if (m_layout.is_null()) {
    const std::string byte = one_byte(static_cast<int32>(message.vkey));
    return string(byte.data(), 1);
  }
  // Overwrites message.code, so translate_os_key must have set message.key before this. key_a with
  // Shift down becomes 0x8000000C, the number load_text stored for it.
  message.code = static_cast<int32>(message.key) | modifier_bits();
  return m_layout->process_key(message);
}

string keyboard::process_char(const string& text) {
  return m_layout.is_null() ? text : m_layout->process_char(text);
}

// Without a layout the table is left as it was.
void keyboard::load_escape_table(xml::node* element, escape_table& table) {
  if (m_layout.is_set()) m_layout->load_escape_table(element, table);
}

// Expects a fresh id: handles are appended to those already there, and a description without a
// name gives false after the other fields have been filled.
bool keyboard::read_layout_id(keyboard_layout_id& id, const char* path) {
  if (path == nullptr || !quelm::file_exists(path)) return false;
  const string text = ::file::file_as_string(string(path));
  if (text.is_empty()) return false;
  smart_pointer<xml::document> document(adopt_new(new xml::document(get_app())));
  if (!load_document(*document, text)) return false;
  xml::node* root = document->get_root();
  id.path = path;
  id.name = attribute(root, "name");
  id.country_code = attribute(root, "cc");
  id.layout_name = attribute(root, "kl");
  const std::string handles(attribute(root, "hkla").view());
  std::size_t start = 0;
  // Splits at semicolons, taking the end of the text as a last one: "0x04090409;1033" gives
  // 67699721 and 1033. A missing attribute still adds one handle, 0.
  for (std::size_t i = 0; i <= handles.size(); ++i) {
    if (i == handles.size() || handles[i] == ';') {
      id.layout_handles.push_back(handle_value(handles.substr(start, i - start)));
      start = i + 1;
    }
  }
  return !id.name.is_empty();
}

// Agrees with operator<: two ids are equal exactly when neither orders before the other.
bool operator==(const keyboard_layout_id& a, const keyboard_layout_id& b) {
  return str::compare_ci(a.name.c_str(), b.name.c_str()) == 0 && str::compare_ci(a.path.c_str(), b.path.c_str()) == 0;
}

bool operator<(const keyboard_layout_id& a, const keyboard_layout_id& b) {
  const int by_name = str::compare_ci(a.name.c_str(), b.name.c_str());
  return by_name != 0 ? by_name < 0 : str::compare_ci(a.path.c_str(), b.path.c_str()) < 0;
}

// quick_sort works on positions, so it gets one function to compare two elements and one to swap
// them. The path takes no part, unlike in operator<.
void keyboard_layout_ida::sort_by_name() {
  sorting::quick_sort(
      get_size(),
      [this](int i, int j) { return str::compare_ci(element_at(i).name.c_str(), element_at(j).name.c_str()); },
      [this](int i, int j) { std::swap(element_at(i), element_at(j)); });
}

string keyboard::current_layout_path() {
  keyboard_layout_ida catalogue;
  for (const string& file : matter_folder_files("keyboard layout")) {
    // Made anew for each file because read_layout_id appends handles to the id it is given.
    keyboard_layout_id id;
    if (read_layout_id(id, file.c_str())) catalogue.add(id);
  }
  // Fixes which description wins when several list the same handle: the first by name.
  catalogue.sort_by_name();
  // The setting names a description. An editor's line break or stray space would otherwise name
  // a file that is not there and silently drop the user's choice: the text is trimmed.
  string setting = ::file::file_as_string(layout_setting_path());
  setting.trim();
  // A setting that names no file with content is passed over, and the choice goes on with the
  // system's layout.
  if (!setting.is_empty()) {
    const string chosen = named_layout_path(setting);
    if (!chosen.is_empty()) return chosen;
  }
  // The layout active on the calling thread, cut to 32 bits to compare with the handles read from
  // the descriptions.
  const uint32 handle = static_cast<uint32>(reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(0)));
  for (int i = 0; i < catalogue.get_size(); ++i) {
    const keyboard_layout_id& id = catalogue[i];
    if (std::find(id.layout_handles.begin(), id.layout_handles.end(), handle) != id.layout_handles.end())
      return id.path;
  }
  // A second pass, run after no description matched the whole handle. The low word is the
  // language: 0x04090409 becomes 0x0409, which an entry "1033" matches.
  for (int i = 0; i < catalogue.get_size(); ++i) {
    const keyboard_layout_id& id = catalogue[i];
    if (std::find(id.layout_handles.begin(), id.layout_handles.end(), handle & 0xFFFF) != id.layout_handles.end())
      return id.path;
  }
  return matter_file("keyboard layout/en_us_international.xml");
}

// Tests that the file has content, not that it can be parsed; load_layout finds that out.
string keyboard::named_layout_path(const string& name) {
  const string found = matter_file(("keyboard layout/" + std::string(name.view()) + ".xml").c_str());
  return !found.is_empty() && !::file::file_as_string(found).is_empty() ? found : string();
}

bool keyboard::load_layout(const char* path) {
  // The new layout is built to the side and put in place after both reads succeed, so a failure
  // leaves the current one working. A dead key pending in the old layout is not carried over.
  smart_pointer<keyboard_layout> made(adopt_new(new keyboard_layout(get_app())));
  // Null asks for the automatic choice, whereas an empty path is taken as a path. An empty result
  // of the choice makes read_layout_id fail.
  const string chosen = path != nullptr ? string(path) : current_layout_path();
  if (!read_layout_id(made->m_id, chosen.c_str())) return false;
  if (!made->load(made->m_id.path.c_str())) return false;
  if (made.get() != m_layout.get()) m_layout = made;
  return true;
}

}  // namespace user
