// Libraries of applications. An application id names a library ("lib/app" or "lib/root/app");
// the library's implementation comes from a factory function registered in the process under
// the library's path followed by "_get_new_library" (applications are linked into the program,
// none is loaded from disk), and creates the library's applications by name.
#pragma once

#include "containers/string_array.h"
#include "object_model/library.h"
#include "quelm/application.h"

namespace quelm {

// What a library of applications implements.
class library_implementation : virtual public ::object {
public:
  explicit library_implementation(application* app = nullptr) : object(app) {}
  ~library_implementation() override = default;

  // A new application of the name, floating (no reference held yet, as the factory makes
  // objects); null when it has none.
  virtual application* create_application(const char* app_name) = 0;
  virtual void get_app_list(string_array<>& list) = 0;
  virtual string get_root() { return string(); }
  virtual string get_name() { return m_name; }
  // A new object of the library's for the id, floating; null when it makes none.
  virtual ::object* create_object_by_id(const char* id) { (void)id; return nullptr; }
  // A new object of the library's own kinds, floating; null when it makes none of that kind.
  virtual ::object* create_object(const char* kind, const char* name, ::object* argument) {
    (void)kind, (void)name, (void)argument;
    return nullptr;
  }
  virtual bool has_object(const char* key) { (void)key; return false; }

  string m_name;
  string m_title;
};

using library_factory_function = library_implementation* (*)(application* app);

// The process's registry of library factories, keyed by "<path>_get_new_library".
void register_library_factory(const char* key, library_factory_function factory);
void unregister_library_factory(const char* key);
library_factory_function find_library_factory(const char* key);

class application_library : virtual public quelm::library {
public:
  explicit application_library(application* app = nullptr);
  ~application_library() override;

  // Takes the library's path; true when the registry knows a factory for it (the library is
  // open exactly when its factory is there). The library name is left as the caller set it.
  bool open(const char* name, bool autoload = true, int32 reserved = 0) override;
  // Open: its factory is registered, or a module is loaded for it.
  bool is_opened() const override { return m_open || m_module != nullptr; }
  void* get_os_data() const override { return m_module; }
  virtual void reserved_library_hook(const ::var& value) { (void)value; }
  // An object of the library for the id, through its implementation; null without one.
  virtual ::object* create_object_by_id(const char* id);
  // Asks the factory for the implementation once; false (nothing kept) without a factory or
  // when it gives none.
  virtual bool open_zelq_library();
  // Releases the implementation; then unloads the module when the library is to free it. False
  // when either step failed.
  virtual bool close();
  virtual bool has_app(const char* app_name);
  // No use in this layer.
  virtual void notify(int32 value) { (void)value; }
  virtual void get_app_list(string_array<>& list);
  virtual string get_root();
  virtual string get_library_name();
  // "lib/app", or "lib/root/app" when the library lists more than one application; empty
  // when it does not list the name.
  virtual string get_app_id(const char* app_name);
  // The application name of an id of this library; empty when the library does not list it.
  virtual string get_app_name(const char* app_id);
  // A new application for the id, its library name set to the library's path; null when the
  // library has none of that name.
  virtual application* get_new_application(const char* app_id);
  // The implementation's object of the kind, with a reference for the caller; null without an
  // implementation.
  virtual smart_pointer<::object> create_object(const char* kind, const char* name, ::object* argument);
  virtual bool has_object(const char* key);

  smart_pointer<library_implementation> m_implementation;
  // The path text once open_zelq_library succeeded.
  string m_path_name;
  // The library name while there is no implementation.
  string m_library_name;
  string m_path;
  bool free_on_close = false;
  void* m_module = nullptr;

private:
  bool m_open = false;
};

}  // namespace quelm
