// The small operations of an application's interface: objects by type id, the thread's settings
// record, the interface to the other instances, string references, the clock and the cursor, and
// the upper layers' hooks that this layer answers by throwing.
#include <string>

#include "multithreading/ipc_instances.h"
#include "multithreading/message_dispatch.h"
#include "object_model/exception/exception.h"
#include "object_model/factory.h"
#include "platform/imaging/cursor.h"
#include "platform/kernel/kernel_time.h"
#include "platform/user/window.h"
#include "quelm/application.h"
#include "quelm/session.h"
#include "text/id.h"
#include "values/property_set.h"
#include "values/var.h"

namespace quelm {

namespace {

// 100-nanosecond intervals from 1601 to 1970.
constexpr uint64 file_time_of_1970 = 116444736000000000ull;

// The text a reference names when it is its own key.
string operations_reference_text(const ::var& reference) {
  if (reference.get_type() == var::type_id) return reference.get_id().to_string();
  return reference.get_string();
}

}  // namespace

::object* application::alloc(const ::id& type_id) {
  if (m_psystem == nullptr) return nullptr;
  return m_psystem->alloc_by_id(this, type_id);
}

::object* application::get_thread_state(bool none) {
  if (none) return nullptr;
  ::thread* current = get_thread();
  if (current == nullptr || !current->get_run()) return nullptr;
  ::thread::file_info* state = thread_file_info_get();
  if (state == nullptr) return nullptr;
  auto* copy = new ::thread::file_info();
  copy->m_retry = state->m_retry;
  return adopt_new(copy);
}

quelm::ipi* application::create_ipi() {
  try {
    return adopt_new(new quelm::ipi(this, app_name));
  } catch (...) {
    return nullptr;
  }
}

void application::dispatch_forward(signal_details* details) { route_message(details); }

string application::forward_to_app(const ::id& key, const char* default_text) {
  string text;
  if (load_string(text, ::var(key))) return text;
  return string(default_text != nullptr ? default_text : "");
}

int32 application::release_thread_handle() {
  // A handle the thread part duplicated is closed; a borrowed one is only forgotten.
  set_os_data(nullptr);
  return 0;
}

// ---- string references ----------------------------------------------------------------------

bool application::load_string_from_value(string& out, const ::var& reference, bool load) {
  string key;
  if (reference.get_type() == var::type_propset) {
    // A value of kind "string" carries its id, and the table it is in when that is not the
    // table of the empty name.
    property_set& set = const_cast<::var&>(reference).propset();
    if (!set.has("id")) return false;
    const string table = set.has("table") ? set["table"].get_value().get_string() : string();
    key = table + ":" + set["id"].get_value().get_string();
  } else {
    key = operations_reference_text(reference);
  }
  if (key.is_empty()) return false;
  return load_string_by_key(out, key.c_str(), load);
}

bool application::load_string(string& out, const ::var& reference) { return load_string_from_value(out, reference, true); }

string application::load_string_or_id(const ::var& reference) {
  string text;
  if (load_string(text, reference)) return text;
  return operations_reference_text(reference);
}

// ---- clock and cursor -------------------------------------------------------------------------

void application::get_time_of_day(time_of_day& out) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64 ticks = (static_cast<uint64>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const uint64 micro = (ticks - file_time_of_1970) / 10;
  // The seconds field keeps the low 32 bits of the count since 1970.
  out.seconds = static_cast<int32>(static_cast<uint32>(micro / 1000000));
  out.microseconds = static_cast<int32>(micro % 1000000);
}

void application::set_wait_cursor(bool wait) {
  if (!wait) return;
  // Without a wait cursor in the user's theme the cursor stays as it is (a null one would hide it).
  if (HCURSOR busy = LoadCursorA(nullptr, IDC_WAIT); busy != nullptr) SetCursor(busy);
}

// ---- hooks this layer answers by throwing -----------------------------------------------------

void application::layer_hook_k() { throw todo(this); }
void application::layer_hook_p() { throw ::not_implemented(this); }
void application::layer_hook_q() { throw interface_only_exception(this); }
void application::layer_hook_r() { throw interface_only_exception(this); }
void application::layer_hook_t() { throw interface_only_exception(this); }
void application::layer_hook_x() { throw interface_only_exception(get_app()); }
void application::layer_hook_ab() { throw interface_only_exception(this); }
void application::layer_operation(const ::var&, const ::var&, const ::var&, int32) { throw ::not_implemented(this); }

void application::raise_not_installed() {
  string version = "stage";
  string build;
  if (m_psystem != nullptr) {
    version = m_psystem->get_install_version();
    property_set& switches = m_psystem->command_line_properties();
    if (switches.has("build_number")) build = switches["build_number"].get_value().get_string();
  }
  if (build.is_empty()) build = "installed";
  const string locale_text = m_psession != nullptr ? m_psession->locale : string();
  const string schema_text = m_psession != nullptr ? m_psession->schema : string();
  throw not_installed(this, version.c_str(), build.c_str(), "application", app_name.c_str(), locale_text.c_str(),
                      schema_text.c_str());
}

}  // namespace quelm
