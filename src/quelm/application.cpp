// The lowest layer's application object: members, identity texts, string tables, back-end
// names, single-instance mutexes and the small operations of its interface.
#include "quelm/application.h"

#include <cstdlib>

#include "draw2d_gdiplus/factory_exchange.h"
#include "filesystem/path.h"
#include "multithreading/ipc_instances.h"
#include "net/http/http_application.h"
#include "multithreading/manual_reset_event.h"
#include "multithreading/service_base.h"
#include "multithreading/single_lock.h"
#include "object_model/factory.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "platform/shell/shell.h"
#include "filesystem/file_application.h"
#include "platform/user/window.h"
#include "quelm/command_line.h"
#include "quelm/service_control.h"
#include "quelm/session.h"
#include "streams/file_helpers.h"
#include "text/str.h"
#include "values/thread_app.h"

namespace quelm {

namespace {

// The per-user system folder's file, or the installation's application-data copy.
string config_path(const char* relative) { return zelq_roaming_system_folder() + "/" + relative; }

// The FALSE asks the shell not to create the folder. When it has no path to give, the answer is
// empty, which back_end_suffix tests before it looks for the file.
string installation_appdata_path(const char* name) {
  char folder[MAX_PATH];
  if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, FALSE)) return string();
  return string(folder) + "/zelq/app/appdata/" + name;
}

// The back-end name of a configuration file: its first line with the white space around it
// taken away (an editor's final newline is no part of the name).
string back_end_suffix(const char* user_file, const char* installation_file) {
  string path = config_path(user_file);
  string content;
  // The user's file decides as soon as it exists, even when it is empty; the installation's copy
  // is read only when there is no user file.
  if (file_exists(path.c_str())) {
    content = ::file::file_as_string(path);
  } else {
    const string other = installation_appdata_path(installation_file);
    if (!other.is_empty() && file_exists(other.c_str())) content = ::file::file_as_string(other);
  }
  const std::string_view text = content.view();
  // Text without a line break is taken whole, as substr accepts npos for its length. "abc \r\nxyz"
  // gives "abc"; a file that starts with a line break gives an empty name, and the callers then
  // use their default.
  return string(str::trim(text.substr(0, text.find_first_of("\r\n")), str::space_tab));
}

// Each search goes on behind the text just put in, so a replacement that contains the pattern is
// not replaced again: "::" to "-" turns ":::" into "-:". The pattern must not be empty, since an
// empty one matches at every position and the loop would not end.
string replace_all(string text, const char* from, const char* to) {
  std::string s(text.view());
  const std::string f(from);
  const std::string t(to);
  for (std::size_t at = s.find(f); at != std::string::npos; at = s.find(f, at + t.size())) s.replace(at, f.size(), t);
  return string(s);
}

string property_text(property_set& set, const char* name) {
  if (!set.has(name)) return string();
  return set[name].get_value().get_string();
}

}  // namespace

// ---- application --------------------------------------------------------------------------

application::application() : mutex_a(this), mutex_b(this), bias(this) {
  for (auto& flag : request_flags) flag.store(1);
  create_app_allocator(this, m_allocator);
  // The object part belongs to the application itself when nothing else owns it yet; an
  // application made for another takes that one's links to the layers and its module.
  application* owner = get_app();
  if (owner == nullptr || owner == this) {
    set_app(this);
  } else {
    m_psystem = owner->m_psystem;
    // The owner's own session comes first, then the one its system knows; without either the link
    // stays null, and get_application then answers null.
    m_psession = owner->m_psession != nullptr ? owner->m_psession
                                              : (owner->m_psystem != nullptr ? owner->m_psystem->m_psession : nullptr);
    for (int i = 0; i < 9; ++i) layer_pointer[i] = owner->layer_pointer[i];
    module_instance = owner->module_instance;
  }
  m_psignal = adopt_new(new class ::signal(this));
  m_phttp_application = adopt_new(new ::http::application(this));
  construct_requests();
  ready_flag = 0;
  m_main_init_data = nullptr;
}

// The maps hold plain pointers to the property sets that set_string makes with new, so emptying a
// map alone would leak them. A null entry is harmless to delete.
void application::free_tables(map<string, const string&, property_set*, property_set*>& tables) noexcept {
  for (auto* node : tables) {
    delete node->m_element2;
    node->m_element2 = nullptr;
  }
  tables.remove_all();
}

application::~application() {
  // The application owns the start-up data handed to set_main_init_data.
  delete m_main_init_data;
  m_main_init_data = nullptr;
  file.release();
  dir.release();
  free_tables(fixed_string_tables);
  free_tables(string_tables);
  local_mutex.release();
  local_id_mutex.release();
  global_mutex.release();
  global_id_mutex.release();
  m_psignal.release();
  m_allocator.release();
  // Only the entries go: set_application stores plain pointers, and the applications behind them
  // are not deleted here.
  application_by_id.remove_all();
  m_pservice_control.reset();
  m_pcommand_thread.release();
  ipi.release();
}

string application::get_executable_title() {
  return replace_all(replace_all(get_install_token(), "-", "_"), "/", "_");
}

// Cuts the folders first and then everything from the first dot, so "tools/demo.v2.exe" gives
// "demo". In the other order a dot in a folder name would cut off the file name.
string application::get_app_name_title() {
  std::string name(app_name.c_str());
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return string(name);
}

bool application::prepare_app_name_token() {
  // The double colon has to be replaced before the single one, or "a::b" would become "a__b"
  // instead of "a-b". As it stands, "x.y::z:w" becomes "x_y-z_w".
  app_name_token = replace_all(replace_all(replace_all(app_name, ".", "_"), "::", "-"), ":", "_");
  return true;
}

::object* application::alloc(type* record) {
  // Without a system the factory is asked directly; with one, the system makes the object. Both
  // are given this application.
  if (m_psystem == nullptr) return factory_alloc(this, record);
  return m_psystem->create_object(this, record);
}

bool application::find_application(const string& name, application*& found) {
  return application_by_id.lookup(name, found);
}

void application::set_application(const string& name, application* app) {
  // Adds the name or replaces the pointer it had.
  application_by_id.find_or_add(name)->m_element2 = app;
}

int32 application::message_box(void* owner, const char* text, uint32 flags) {
  // The platform's box asks the framework's message-box hook first.
  return MessageBoxA(static_cast<HWND>(get_message_box_owner(owner)), text, app_id.c_str(), flags);
}

string application::message_box_text(const char* text) {
  MessageBoxA(nullptr, text, app_id.c_str(), MB_OK);
  return string();
}

string application::prompt_string(const char* prompt) {
  MessageBoxA(nullptr, prompt != nullptr ? prompt : "", app_name.c_str(), MB_OK);
  return string();
}

bool application::is_alive_application() {
  try {
    return is_alive();
  } catch (...) {
    // An application that throws when asked counts as dead, so find_live_application goes on to
    // tell it to quit.
    return false;
  }
}

// The first entry with the id wins, and a null id is looked up as the empty one. The try block is
// inside the loop so that an entry that throws is passed over and the search goes on.
application* find_application(const application_ptra& list, const char* app_id) {
  const std::string id(app_id != nullptr ? app_id : "");
  for (application* candidate : list) {
    try {
      if (candidate != nullptr && std::string(candidate->app_id.c_str()) == id) return candidate;
    } catch (...) {
    }
  }
  return nullptr;
}

application* find_live_application(const application_ptra& list, const char* app_id) {
  application* found = find_application(list, app_id);
  if (found == nullptr) return nullptr;
  if (found->is_alive_application()) return found;
  // A dead entry is told to quit; the caller has a new one started in its place.
  try {
    found->post_quit();
  } catch (...) {
  }
  // The dead entry is not taken out of the list here, and a failure to post the quit changes
  // nothing for the caller.
  return nullptr;
}

application* application::get_application(const char* wanted) {
  if (m_psession == nullptr) return nullptr;
  const std::string id(wanted != nullptr ? wanted : "");
  // A running application is preferred; the session is asked for one only when none with this id
  // is alive. Without a session there is neither a list nor anyone to ask, hence the null check
  // above.
  if (application* live = find_live_application(m_psession->applications(), id.c_str())) return live;
  return m_psession->get_application("application", id.c_str());
}

bool application::assert_running(const char* wanted) { return get_application(wanted) != nullptr; }

int32 application::message_box_timeout(void* owner, const char* text, uint32, uint32 flags) {
  return message_box(owner, text, flags);
}

bool application::load_string_by_key(string& out, const char* key, bool load) {
  defer_create_mutex();
  // The hold lasts to the end of the method, through load_string_table and the second lookup, so
  // the mutex must let the thread that owns it enter again.
  single_lock hold(get_mutex());
  const std::string whole(key != nullptr ? key : "");
  // "table:id"; without a colon, or with one at the start, the whole key names a string of the
  // table with the empty id.
  const std::size_t colon = whole.find(':');
  // "menu:open" is id "open" in table "menu", and "a:b:c" is id "b:c" in table "a", as only the
  // first colon splits. ":open" is looked up whole, colon included, in the table with the empty
  // id.
  const bool split = colon != std::string::npos && colon >= 1;
  const std::string table = split ? whole.substr(0, colon) : std::string();
  const std::string name = split ? whole.substr(colon + 1) : whole;
  const string table_key(table.c_str(), static_cast<strsize>(table.size()));
  // The table that holds the id decides, the fixed ones first: a string missing from it is
  // missing, whatever another map holds under the same id.
  for (auto* tables : {&fixed_string_tables, &string_tables}) {
    property_set* found = nullptr;
    if (!tables->lookup(table_key, found)) continue;
    if (found == nullptr || !found->has(name.c_str())) return false;
    out = (*found)[name.c_str()].get_value().get_string();
    return true;
  }
  if (!load) return false;
  load_string_table(table.c_str(), "");
  // The second pass runs with load off, so a table that is still absent after loading ends in
  // false instead of endless recursion.
  return load_string_by_key(out, key, false);
}

// Loads nothing here, so the second pass of load_string_by_key finds only what set_string put in.
void application::load_string_table(const char*, const char*) {}

void application::set_string(const char* table, const char* key, const char* text, bool fixed) {
  auto& tables = fixed ? fixed_string_tables : string_tables;
  // A reference into the map's node: for a new table the pointer is null, and the set made below
  // is stored in the map by assigning to it. free_tables deletes it later. A null table name means
  // the table with the empty id.
  property_set*& entry = tables.find_or_add(string(table != nullptr ? table : ""))->m_element2;
  if (entry == nullptr) entry = new property_set();
  (*entry)[key] = var(string(text));
}

string application::get_draw2d_library() {
  // A first line of "abc" gives "draw2d_abc"; no file, or a blank first line, gives the default
  // library.
  const string suffix = back_end_suffix("config/system/draw2d.txt", "draw2d.txt");
  return suffix.is_empty() ? string("draw2d_gdiplus") : string("draw2d_") + suffix;
}

string application::get_audio_library() {
  const string suffix = back_end_suffix("config/system/audio.txt", "audio.txt");
  return suffix.is_empty() ? string("audio_mmsystem") : string("audio_") + suffix;
}

// The object is declared for what its constructor does with this application; it is gone again
// when the call returns.
void application::exchange_factories() { draw2d_gdiplus::factory_exchange exchange(this); }

// Empty when the command line does not carry the property; the id mutex name then ends in "id:".
string application::get_local_mutex_id() { return property_text(command_line_properties(), "local_mutex_id"); }
string application::get_global_mutex_id() { return property_text(command_line_properties(), "global_mutex_id"); }
string application::get_local_mutex_name() { return get_local_mutex_name(get_app_name().c_str()); }
string application::get_local_mutex_name(const char* name) {
  // On Windows the "Local\" prefix keeps a name within one logon session, while "Global\" is seen
  // by all sessions of the machine. Instances find each other by the exact text, so a change to it
  // hides them from instances that use the old one.
  return string("Local\\zelq_application_local_mutex:") + name;
}
string application::get_local_id_mutex_name() {
  return get_local_id_mutex_name(get_app_name().c_str(), get_local_mutex_id().c_str());
}
string application::get_local_id_mutex_name(const char* name, const char* mutex_id) {
  // For name "demo" and id "7" the text ends in "demo, id:7". It differs from the plain name, so
  // one instance can hold both mutexes.
  return string("Local\\zelq_application_local_mutex:") + name + ", id:" + mutex_id;
}
string application::get_global_mutex_name() { return get_global_mutex_name(get_app_name().c_str()); }
string application::get_global_mutex_name(const char* name) {
  return string("Global\\zelq_application_global_mutex:") + name;
}
string application::get_global_id_mutex_name() {
  return get_global_id_mutex_name(get_app_name().c_str(), get_global_mutex_id().c_str());
}
string application::get_global_id_mutex_name(const char* name, const char* mutex_id) {
  return string("Global\\zelq_application_global_mutex:") + name + ", id:" + mutex_id;
}

bool application::create_exclusive_mutex(smart_pointer<::mutex>& holder, const string& name) {
  // No access list is passed: the lock files stay their owner's (machine-wide ones readable by
  // every user, so that other users' instances still see the name is taken).
  holder.release();
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      holder = adopt_new(new ::mutex(this, false, name.c_str(), nullptr));
      // False means the name was taken; the holder keeps the mutex even then. A constructor that
      // throws is tried once more, and a second failure also answers false, so callers treat it
      // like a conflict.
      return !holder->already_exists();
    } catch (...) {
    }
  }
  return false;
}

bool application::check_exclusive(bool& handled) {
  const e_exclusive_instance policy = exclusive_instance;
  // The mutex is made before the policy is compared, so this name is claimed under every policy
  // and an instance with the global policy can notice this one. The result counts only when the
  // policy is the global one.
  if (!create_exclusive_mutex(global_mutex, get_global_mutex_name()) && policy == exclusive_instance_global) {
    handled = on_exclusive_instance_conflict(exclusive_instance_global);
    return false;
  }
  // Here the policy is tested first, so the id mutex is made only under the policy that uses it.
  if (policy == exclusive_instance_global_id &&
      !create_exclusive_mutex(global_id_mutex, get_global_id_mutex_name())) {
    handled = on_exclusive_instance_conflict(exclusive_instance_global_id);
    return false;
  }
  // Claimed whatever the policy, like the plain global one, unless a global conflict has already
  // ended the check.
  if (!create_exclusive_mutex(local_mutex, get_local_mutex_name()) && policy == exclusive_instance_local) {
    try {
      // If the handler throws, the flag keeps the caller's value and the answer is still false.
      // When no conflict is found the flag is not written at all, so callers should set it
      // beforehand.
      handled = on_exclusive_instance_conflict(exclusive_instance_local);
    } catch (...) {
    }
    return false;
  }
  if (policy == exclusive_instance_local_id &&
      !create_exclusive_mutex(local_id_mutex, get_local_id_mutex_name())) {
    try {
      handled = on_exclusive_instance_conflict(exclusive_instance_local_id);
    } catch (...) {
    }
    // Gives back the plain global and local mutexes claimed on the way here, so that this refused
    // instance does not make their names look taken to others.
    release_exclusive();
    return false;
  }
  return true;
}

bool application::release_exclusive() {
  global_mutex.release();
  global_id_mutex.release();
  local_mutex.release();
  local_id_mutex.release();
  return true;
}

bool application::on_exclusive_instance_conflict(e_exclusive_instance kind) {
  // Only the local conflict has a handler of its own; the other kinds answer false, which
  // check_exclusive passes on as not handled.
  if (kind == exclusive_instance_local) return on_exclusive_instance_local_conflict();
  return false;
}

void application::set_environment_variable(const char* name, const char* value) {
  if (name == nullptr) return;
  // The last argument makes an existing variable be overwritten. A null value sets the variable to
  // empty text; it does not remove it.
  setenv(name, value != nullptr ? value : "", 1);
}

uint32 application::get_thread_id() { return GetCurrentThreadId(); }

bool application::set_main_init_data(main_init_data* data) {
  // Takes ownership and deletes the data held before. The comparison matters when the same pointer
  // is set again: deleting it would leave the member pointing at freed memory.
  if (data != m_main_init_data) delete m_main_init_data;
  m_main_init_data = data;
  return true;
}

bool application::process_init_main_data(main_init_data* data) {
  // Only a module instance that is present replaces the current one, which may have come from the
  // owner in the constructor. The data is neither kept nor deleted here.
  if (data != nullptr && data->module_instance != nullptr) module_instance = data->module_instance;
  return true;
}


// ---- department ---------------------------------------------------------------------------

department::department(application* app) : object(app) {}
department::~department() = default;
void department::connect_to(application* app) { set_app(app); }
void department::disconnect() { set_app(nullptr); }

// A null path is answered with false before is_file sees it.
bool file_exists(const char* path) { return path != nullptr && ::file::is_file(path); }

}  // namespace quelm
