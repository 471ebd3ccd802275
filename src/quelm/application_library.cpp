// Libraries of applications and their factory registry.
#include "quelm/application_library.h"

#include <map>
#include <mutex>
#include <string>

#include "quelm/library_loader.h"
#include "text/str.h"

namespace quelm {

namespace {

// Held for a single registration, removal or lookup. open_zelq_library calls the factory it found
// after the lock is released, so a factory may itself register or look up others without deadlock.
std::mutex g_factories_lock;
// Built on first use, so a registration made during another file's static initialization still
// finds a constructed table. Callers hold g_factories_lock.
std::map<std::string, library_factory_function>& factories() {
  static std::map<std::string, library_factory_function> table;
  return table;
}

}  // namespace

void register_library_factory(const char* key, library_factory_function factory) {
  if (key == nullptr) return;
  std::lock_guard hold(g_factories_lock);
  // A second registration under the same key replaces the first.
  factories()[key] = factory;
}

void unregister_library_factory(const char* key) {
  if (key == nullptr) return;
  std::lock_guard hold(g_factories_lock);
  factories().erase(key);
}

library_factory_function find_library_factory(const char* key) {
  if (key == nullptr) return nullptr;
  std::lock_guard hold(g_factories_lock);
  auto found = factories().find(key);
  return found == factories().end() ? nullptr : found->second;
}

application_library::application_library(application* app) : object(app), quelm::library(app) {}

application_library::~application_library() { close(); }

// Only checks the registry and creates nothing: "app/dorv/krennet" is looked up as
// "app/dorv/krennet_get_new_library". The implementation comes later, from open_zelq_library.
bool application_library::open(const char* name, bool, int32) {
  m_path = string(name != nullptr ? name : "");
  const std::string key = std::string(m_path.c_str()) + "_get_new_library";
  m_open = find_library_factory(key.c_str()) != nullptr;
  return m_open;
}

bool application_library::open_zelq_library() {
  if (m_implementation.is_set()) return true;
  const std::string key = std::string(m_path.c_str()) + "_get_new_library";
  // Looked up afresh, because the factory may have been unregistered since open.
  library_factory_function factory = find_library_factory(key.c_str());
  if (factory == nullptr) {
    close();
    return false;
  }
  library_implementation* made = nullptr;
  try {
    made = factory(get_app());
  } catch (...) {
    // A factory that throws counts as one that gave nothing.
    made = nullptr;
  }
  if (made == nullptr) {
    close();
    return false;
  }
  m_implementation = smart_pointer<library_implementation>(made);
  made->set_app(get_app());
  std::string title(m_path.c_str());
  // The directory goes first, so that a dot in a folder name cannot cut the title:
  // "app/v1.2/krennet.x.y" becomes "krennet.x.y", then "krennet" at its first dot.
  const std::size_t slash = title.find_last_of("/\\");
  if (slash != std::string::npos) title = title.substr(slash + 1);
  const std::size_t dot = title.find('.');
  if (dot != std::string::npos) title.resize(dot);
  made->m_title = string(title);
  m_path_name = m_path;
  return true;
}

bool application_library::close() {
  bool ok = true;
  try {
    // The implementation goes before the module, since its code may live there.
    m_implementation.release();
  } catch (...) {
    ok = false;
  }
  if (free_on_close && m_module != nullptr) {
    void* module = m_module;
    // Cleared before the unload, so a later close, such as the destructor's, does not unload the
    // module twice.
    m_module = nullptr;
    // The unload stands left of && so that it runs even when the release failed.
    ok = node_library_close(module) && ok;
  }
  return ok;
}

void application_library::get_app_list(string_array<>& list) {
  if (m_implementation.is_set()) {
    try {
      // If this throws, names already added stay in the list and the caller sees no error.
      m_implementation->get_app_list(list);
    } catch (...) {
    }
    return;
  }
  // Without an implementation the library stands for the one application its path names.
  std::string prefix(m_library_name.c_str());
  // Only the library name has its dashes turned: "my-lib" gives the prefix "my_lib_", and the path
  // "my_lib_editor" lists "editor". A path without the prefix is listed whole.
  for (char& c : prefix) if (c == '-') c = '_';
  prefix += "_";
  std::string path(m_path_name.c_str());
  if (str::istarts_with(path, prefix)) path = path.substr(prefix.size());
  list.add(string(path));
}

bool application_library::has_app(const char* app_name) {
  if (app_name == nullptr) return false;
  string_array<> list;
  get_app_list(list);
  for (int i = 0; i < list.get_size(); ++i) {
    if (std::string(list[i].c_str()) == app_name) return true;
  }
  return false;
}

string application_library::get_root() {
  if (m_implementation.is_set()) return m_implementation->get_root();
  string_array<> list;
  get_app_list(list);
  return list.get_size() > 0 ? list[0] : string();
}

string application_library::get_library_name() {
  return m_implementation.is_set() ? m_implementation->get_name() : m_library_name;
}

string application_library::get_app_id(const char* app_name) {
  if (!has_app(app_name)) return string();
  string_array<> list;
  get_app_list(list);
  string id = get_library_name() + "/";
  // With library "app" and root "dorv", "krennet" becomes "app/dorv/krennet" among several
  // applications, but "app/krennet" when it is alone.
  if (list.get_size() > 1) id += get_root() + "/";
  return id + app_name;
}

string application_library::get_app_name(const char* app_id) {
  const std::string id(app_id != nullptr ? app_id : "");
  const std::string library(get_library_name().c_str());
  // The longer prefix is tried first, so "app/dorv/krennet" yields "krennet" rather than
  // "dorv/krennet". A remainder that is not listed falls through to the shorter prefix.
  for (const std::string& prefix : {library + "/" + get_root().c_str() + "/", library + "/"}) {
    if (id.rfind(prefix, 0) == 0) {
      const std::string rest = id.substr(prefix.size());
      if (has_app(rest.c_str())) return string(rest);
    }
  }
  return string();
}

application* application_library::get_new_application(const char* app_id) {
  if (m_implementation.is_null()) return nullptr;
  try {
    const string name = get_app_name(app_id);
    if (name.is_empty()) return nullptr;
    application* made = m_implementation->create_application(name.c_str());
    if (made != nullptr) made->library_name = m_path_name;
    return made;
  } catch (...) {
    return nullptr;
  }
}

::object* application_library::create_object_by_id(const char* id) {
  if (m_implementation.is_null()) return nullptr;
  try {
    return m_implementation->create_object_by_id(id);
  } catch (...) {
    return nullptr;
  }
}

// Unlike create_object_by_id, this lets the implementation's exceptions reach the caller.
smart_pointer<::object> application_library::create_object(const char* kind, const char* name, ::object* argument) {
  if (m_implementation.is_null()) return smart_pointer<::object>();
  return smart_pointer<::object>(m_implementation->create_object(kind, name, argument));
}

bool application_library::has_object(const char* key) {
  return m_implementation.is_set() && m_implementation->has_object(key);
}

}  // namespace quelm
