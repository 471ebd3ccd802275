// quelm::library: a module loaded by name, whose entry points callers look up; and the
// process-wide table of system libraries loaded once and kept.
#pragma once

#include "object_model/object.h"
#include "text/string.h"

namespace quelm {

class library : virtual public ::object {
public:
  explicit library(quelm::application* app = nullptr);
  library(const library&) = delete;
  library& operator=(const library&) = delete;
  ~library() override;

  // Loads the module of the name; false, with the reason in the message, when it cannot be
  // loaded. A library already open stays as it is. The flags are the framework's (load now,
  // and a reserved word).
  virtual bool open(const char* name, bool autoload = true, int32 reserved = 0);
  virtual bool is_opened() const { return m_module != nullptr; }
  bool is_closed() const { return !is_opened(); }
  // The module handle (null while not open).
  void* get_module() const { return m_module; }
  virtual void* get_os_data() const { return m_module; }
  // The named entry point of the module; null while not open or when it has no such entry.
  void* raw_get(const char* entry) const;
  template <class F>
  F get(const char* entry) const {
    return reinterpret_cast<F>(raw_get(entry));
  }

  // Typed look-ups of functions that some systems lack: the address of the named function in
  // the loaded module, null when it is not there. The caller casts it and calls it only when set.
  void* get_proc(const char* name) const { return raw_get(name); }
  void* get_wts_shutdown_system() const { return raw_get("WTSShutdownSystem"); }
  void* get_cred_ui_prompt() const { return raw_get("CredUIPromptForWindowsCredentialsW"); }
  void* get_cred_unpack_buffer() const { return raw_get("CredUnPackAuthenticationBufferW"); }
  void* get_cred_ui_parse_user_name() const { return raw_get("CredUIParseUserNameW"); }

  const string& get_name() const { return m_name; }
  const string& get_message() const { return m_message; }

private:
  void* m_module = nullptr;
  string m_name;
  string m_message;
};

}  // namespace quelm

// The system library of the name, loaded once per process and kept until the module's
// teardown; later calls give the same object, opened or not (a failed load is not retried).
// Null before the module's set-up.
quelm::library* open_shared_library(const char* name);

// Made by the module's global set-up and released by its teardown.
void create_shared_library_table();
void release_shared_library_table();
