// quelm::library over the platform's module loader, and the shared system-library table.
#include "object_model/library.h"

#include <map>
#include <mutex>
#include <string>

#include "containers/smart_pointer.h"
#include "platform/kernel/kernel.h"
#include "text/parse/number_text.h"

namespace quelm {

library::library(quelm::application* app) : ::object(app) {}

library::~library() {
  // Entry points handed out by raw_get lie inside this module, so none may be called once its last
  // load is given back here.
  if (m_module != nullptr) FreeLibrary(static_cast<HMODULE>(m_module));
}

bool library::open(const char* name, bool, int32) {
  if (m_module != nullptr) return true;
  // Cleared first, so the reason for an earlier failed attempt does not remain after a load that
  // succeeds.
  m_message = string();
  m_name = string(name != nullptr ? name : "");
  HMODULE module = LoadLibraryA(m_name.c_str());
  if (module == nullptr) {
    m_message = string("LoadLibrary failed for \"") + m_name + "\" (" + str::from(GetLastError()) +
                ")";
    return false;
  }
  m_module = module;
  return true;
}

void* library::raw_get(const char* entry) const {
  if (m_module == nullptr || entry == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_module), entry));
}

}  // namespace quelm

namespace {

using library_table = std::map<std::string, smart_pointer<quelm::library>>;

// Callers are start-up code and the user-interface thread; the lock keeps two threads that
// meet here from making the same library twice.
std::mutex g_library_lock;
library_table* g_libraries = nullptr;

}  // namespace

void create_shared_library_table() {
  std::lock_guard guard(g_library_lock);
  if (g_libraries == nullptr) g_libraries = new library_table;
}

void release_shared_library_table() {
  library_table* table = nullptr;
  {
    std::lock_guard guard(g_library_lock);
    table = g_libraries;
    g_libraries = nullptr;
  }
  // Deleted outside the lock: dropping the libraries can run FreeLibrary, and module unload code
  // that came back to open_shared_library would wait on a lock its own thread holds.
  delete table;
}

quelm::library* open_shared_library(const char* name) {
  std::lock_guard guard(g_library_lock);
  if (g_libraries == nullptr || name == nullptr) return nullptr;
  smart_pointer<quelm::library>& entry = (*g_libraries)[name];
  if (entry.get() != nullptr) return entry.get();
  auto* made = new quelm::library(get_thread_app());
  made->adopt_creation_reference();
  // Stored before the load is tried: a library that fails to open keeps its entry, and the next
  // call with that name returns it from the table, so callers must check is_opened.
  entry = made;
  made->open(name, true, 0);
  return made;
}
