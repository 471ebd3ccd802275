// The database department: data central, the server's life, and the persisted choices.
#include "database/simpledb/simpledb.h"

#include <map>
#include <mutex>

#include "database/db_server.h"
#include "multithreading/action_context.h"
#include "object_model/factory.h"
#include "account/department.h"
#include "quelm/session.h"
#include "text/locale_schema.h"
#include "text/string_table.h"
#include "values/property_set.h"

namespace simpledb {

namespace {

quelm::application* quelm_session(quelm::application* app) { return app->get_session(); }

// Without the local marker: the layout follows the user to the account service.
constexpr const char* keyboard_layout_key = "keyboard_layout";

// The departments by the application each was made with, for the services that reach an
// application's data server from below the second layer.
struct department_table {
  std::mutex lock;
  std::map<const quelm::application*, simpledb*> departments;
};

department_table& departments() {
  static department_table table;
  return table;
}

}  // namespace

simpledb::simpledb(quelm::application* app) : ::object(app), quelm::department(app) {
  if (app == nullptr) return;
  department_table& table = departments();
  std::lock_guard guard(table.lock);
  table.departments[app] = this;
}

simpledb::~simpledb() {
  finalize_simpledb();
  department_table& table = departments();
  std::lock_guard guard(table.lock);
  for (auto i = table.departments.begin(); i != table.departments.end();) {
    if (i->second == this) i = table.departments.erase(i);
    else ++i;
  }
}

simpledb* simpledb::of(const quelm::application* owner) {
  if (owner == nullptr) return nullptr;
  department_table& table = departments();
  std::lock_guard guard(table.lock);
  const auto found = table.departments.find(owner);
  return found != table.departments.end() ? found->second : nullptr;
}

::database::server* simpledb::get_data_server() { return m_data_server_owned.get(); }

bool simpledb::initialize() {
  quelm::application* app = get_app();
  if (app != nullptr && app->is_system()) ::database::register_result_set(dynamic_cast<quelm::system&>(*app).factory());
  return true;
}

bool simpledb::initialize_data_central() {
  quelm::application* app = get_app();
  if (app == nullptr) return false;
  property_set& arguments = app->command_line_properties();
  quelm::session* session = app->get_session();
  if (session != nullptr) {
    if (arguments.has("locale") && arguments["locale"].get_value().get_count() > 0) {
      session->set_locale(arguments["locale"].get_value().stra()[0].c_str(), ::action::context(::action::context::source_default));
    }
    if (arguments.has("schema") && arguments["schema"].get_value().get_count() > 0) {
      session->set_schema(arguments["schema"].get_value().stra()[0].c_str(), ::action::context(::action::context::source_default));
    }
  }
  if (!initialize_simpledb()) {
    app->message_box(nullptr, "Could not initialize data central", 0);
    return false;
  }
  initialize_data_client(get_data_server());
  // The session's text tables are looked up by its locale and schema lists: the command line
  // may have named new ones.
  if (session != nullptr && session->get_text_context() != nullptr) {
    smart_pointer<::str::international::locale_schema> lists(adopt_new(new ::str::international::locale_schema(session)));
    session->fill_locale_schema(*lists);
    session->get_text_context()->set_locale_schema(lists.get());
  }
  return true;
}

bool simpledb::initialize_simpledb() {
  if (m_initialized) return true;
  if (m_data_server_owned == nullptr) m_data_server_owned = std::make_unique<db_server>(get_app());
  m_data_server_owned->add_client(this);
  if (!m_data_server_owned->initialize()) {
    // Forgotten, so that the next start tries again instead of answering true.
    m_data_server_owned->remove_client(this);
    m_data_server_owned.reset();
    m_data_server = nullptr;
    if (get_app() != nullptr) get_app()->message_box(nullptr, "Could not initialize simpledb.", 0);
    return false;
  }
  m_initialized = true;
  return true;
}

bool simpledb::finalize_simpledb() {
  if (!m_initialized || m_data_server_owned == nullptr) return true;
  try {
    m_data_server_owned->finalize();
  } catch (...) {
  }
  m_data_server_owned->remove_client(this);
  m_data_server = nullptr;
  m_data_server_owned.reset();
  m_initialized = false;
  return true;
}

bool simpledb::on_finalize() {
  try {
    finalize_simpledb();
  } catch (...) {
  }
  return true;
}

void simpledb::persist(const char* key, const char* text, const ::action::context& context) {
  if (context.is_source(source_user)) data_save(::database::id(key), text);
}

void simpledb::keep_locale(const char* locale, const ::action::context& context) { persist(".local://locale", locale, context); }

void simpledb::keep_schema(const char* schema, const ::action::context& context) { persist(".local://schema", schema, context); }

void simpledb::on_set_locale(const char* locale, const ::action::context& context) {
  keep_locale(locale, context);
  if (get_app() != nullptr && get_app()->get_session() != nullptr) {
    quelm_session(get_app())->on_set_locale(context);
  }
}

void simpledb::on_set_schema(const char* schema, const ::action::context& context) {
  keep_schema(schema, context);
  if (get_app() != nullptr && get_app()->get_session() != nullptr) {
    quelm_session(get_app())->on_set_schema(context);
  }
}

void simpledb::on_set_keyboard_layout(const char* layout, const ::action::context& context) {
  // The layout follows the signed-in user (the key goes to the account service in remote mode);
  // without one there is nobody to keep it for.
  quelm::session* session = get_app() != nullptr ? get_app()->get_session() : nullptr;
  if (session == nullptr || session->m_paccount.is_null() || session->m_paccount->get_user(false) == nullptr) return;
  persist(keyboard_layout_key, layout, context);
}

bool simpledb::kept_keyboard_layout(string& layout) { return data_load(::database::id(keyboard_layout_key), layout); }

}  // namespace simpledb
