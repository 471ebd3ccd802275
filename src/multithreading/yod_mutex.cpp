// Installer mutexes.
#include "multithreading/yod_mutex.h"

#include <string>

#include "object_model/exception/exception.h"
#include "values/datetime.h"

// Opens the installer's named mutexes and polls until the start-up one is gone. Both mutex classes
// join a prefix, two caller texts and the shared tag into a name and hand it to their mutex base;
// the wait uses a separate fixed name and only tests whether that object already exists.
const char* const yod_mutex_tag = "::508317264095184637219048-11dd-ae16-0800200c7784";
const char* const installer_mutex_name = "Global\\::ozk::vantorp::zelq_yod::6141c357-4022-09fb-fd51-5574469d2841";

namespace {

std::string installer_name(const char* prefix, const char* first, const char* second) {
  std::string name = prefix;
  name += first != nullptr ? first : "";
  name += yod_mutex_tag;
  name += second != nullptr ? second : "";
  return name;
}

// How long the start-up wait goes on by default: an installer that never ends must not hold its
// successor for ever.
const duration installer_wait_limit(int64{600}, int64{0});

}  // namespace

null_dacl_security_attributes::null_dacl_security_attributes() : m_attributes{} {
  m_attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
  m_attributes.lpSecurityDescriptor = nullptr;  // the default security of the creating user
  m_attributes.bInheritHandle = FALSE;
}

// The attributes base stands before mutex in the class's base list, so m_attributes is filled in
// before its address reaches the mutex constructor.
yod_mutex::yod_mutex(const char* first, const char* second)
    : object(nullptr),
      sync_object(nullptr),
      mutex(nullptr, false, installer_name("Global\\::zelq::vantorp::brannox::yod::", first, second).c_str(),
            get_security_attributes()) {}

yodadmin_mutex::yodadmin_mutex(const char* first, const char* second)
    : object(nullptr),
      sync_object(nullptr),
      mutex(nullptr, false, installer_name("Global\\::zelq::vantorp::brannox::", first, second).c_str(),
            get_security_attributes()) {}

bool wait_for_installer_mutex(const duration& limit) {
  const uint32 total = wait_milliseconds(limit);
  const uint64 start = get_millis();
  for (;;) {
    bool held_elsewhere = false;
    {
      // The inner block destroys the probe before the sleep; a handle kept open here would itself
      // keep the name in existence for other waiters.
      mutex probe(get_thread_app(), false, installer_mutex_name);
      held_elsewhere = probe.already_exists();
    }
    if (!held_elsewhere) return true;
    // An infinite limit never gives up; a zero limit still probes once.
    if (total != INFINITE && get_millis() - start >= total) return false;
    Sleep(184);
  }
}

bool wait_for_installer_mutex() { return wait_for_installer_mutex(installer_wait_limit); }
