// The account-service department, its users and the stored sign-in credentials.
#include "account/department.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "account/login_page.h"
#include "account/presence.h"
#include "account/user_authentication.h"
#include "account/validate.h"
#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "filesystem/fs/data.h"
#include "multithreading/thread.h"
#include "net/address.h"
#include "net/http/cookies.h"
#include "net/http/http_application.h"
#include "net/http/http_system.h"
#include "net/http/url.h"
#include "net/http/url_domain.h"
#include "object_model/exception/exception.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "platform/services/secret_store.h"
#include "quelm/command_line.h"
#include "quelm/credentials.h"
#include "quelm/session.h"
#include "text/parse/number_text.h"
#include "values/math.h"
#include "values/property_set.h"
#include "xml/document.h"

namespace vantorp {

namespace {

vantorp* department_of(quelm::application* app) {
  quelm::session* s = app != nullptr ? app->get_session() : nullptr;
  return s != nullptr ? s->m_paccount.get() : nullptr;
}

// One folder name for a user id or login.
string folder_component(const string& text) {
  string component = text;
  escape_user_id(component);
  if (component.is_empty()) component = "_";
  return component;
}

// Where a realm's credentials and its status are kept in the protected store.
std::string credential_item(const char* realm) {
  string key(realm != nullptr ? realm : "");
  escape_user_id(key);
  return std::string("zelq-vantorp/") + key.c_str();
}

std::string status_item(const char* realm) { return credential_item(realm) + "/status"; }

// The item's user and secret; false (both empty) when nothing can be read.
bool read_item(const std::string& item, string& user_name, string& secret) {
  std::string stored_user;
  std::vector<char> buffer(1024, '\0');
  const bool found = platform::secret_store_find(item.c_str(), stored_user, buffer.data(), buffer.size()) == NO_ERROR;
  user_name = found ? string(stored_user.c_str()) : string();
  secret = found ? string(buffer.data()) : string();
  platform::secure_wipe(buffer.data(), buffer.size());
  return found;
}

quelm::system* system_of_app(quelm::application* app) {
  quelm::system* s = app != nullptr ? app->get_system() : nullptr;
  return s != nullptr ? s : quelm::system::get_process_system();
}

// A whole small file of the application's file service, trimmed; empty when missing.
string read_small_file(quelm::application* app, const ::file::path& p) {
  quelm::system* s = system_of_app(app);
  if (s == nullptr || s->m_pfile_system.is_null() || p.is_empty()) return string();
  try {
    if (!s->m_pfile_system->exists(p, app)) return string();
    string text = s->m_pfile_system->as_string(p, app);
    text.trim();
    return text;
  } catch (...) {
    return string();
  }
}

}  // namespace

bool is_host_name(const string& text) {
  if (text.is_empty() || text.get_length() > 253) return false;
  strsize label = 0;
  for (strsize i = 0; i <= text.get_length(); ++i) {
    const char c = i < text.get_length() ? text[i] : '.';
    if (c == '.') {
      if (label == 0 || label > 63 || text[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && !(c == '-' && label > 0)) return false;
    ++label;
  }
  return true;
}

void escape_user_id(string& text) {
  text.replace("<", "_lt_");
  text.replace(">", "_gt_");
  text.replace(":", "_cl_");
  text.replace(".", "_dot_");
  text.replace("/", "_");
  text.replace(" ", "_");
}

// ---- session-id map ---------------------------------------------------------------------------

bool sessid_map::lookup(const std::string& host, string& sessid) const {
  const std::lock_guard<std::mutex> hold(m_lock);
  const auto found = m_map.find(host);
  if (found == m_map.end()) {
    sessid = string();
    return false;
  }
  sessid = string(found->second.c_str(), static_cast<strsize>(found->second.size()));
  return true;
}

void sessid_map::set(const std::string& host, const string& sessid) {
  const std::lock_guard<std::mutex> hold(m_lock);
  m_map[host] = std::string(sessid.view());
}

void sessid_map::erase(const std::string& host) {
  const std::lock_guard<std::mutex> hold(m_lock);
  m_map.erase(host);
}

void sessid_map::clear() {
  const std::lock_guard<std::mutex> hold(m_lock);
  m_map.clear();
}

std::size_t sessid_map::size() const {
  const std::lock_guard<std::mutex> hold(m_lock);
  return m_map.size();
}

// ---- user -------------------------------------------------------------------------------------

user::user(quelm::application* app) : object(app) {
  m_pcookies = smart_pointer<::http::cookies>(adopt_new(new ::http::cookies(app)));
  // 32 bytes in one draw from the system's random source (zeros without a system), as 64
  // upper-case hexadecimal digits.
  byte drawn[32] = {};
  quelm::system* s = system_of_app(app);
  if (s != nullptr && !s->math().random_bytes(drawn, sizeof drawn))
    throw error_exception(app, "the system random source failed");
  m_client_code = str::hex_text(drawn, sizeof drawn, true);
}

user::~user() {
  m_ppresence.release();
  m_pifs.release();
  m_pcookies.release();
}

bool user::notify_session() {
  quelm::application* app = get_app();
  if (quelm::session* s = app != nullptr ? app->get_session() : nullptr) s->on_account_user(this);
  return true;
}

bool user::initialize() {
  if (runs_without_users(get_app())) return false;
  if (m_login == "system_user_1" || m_login == "system_user_2") return false;
  if (m_session_link == 0) {
    quelm::application* app = get_app();
    if (quelm::session* s = app != nullptr ? app->get_session() : nullptr) m_session_link = s->account_session_link();
  }
  return true;
}

void user::set_sessid(const char* sessid, const char* url) {
  string text(url != nullptr ? url : "");
  if (text.is_empty()) {
    vantorp* account = department_of(get_app());
    if (account == nullptr) return;
    text = account->account_base_url();
    if (text.is_empty()) return;
  }
  string host = ::http::address_host(text);
  if (host.is_empty()) host = text;
  m_sessids.set(host.c_str(), string(sessid != nullptr ? sessid : ""));
}

string user::get_sessid(const char* url, bool interactive) {
  smart_pointer<vantorp> account(department_of(get_app()));
  string text(url != nullptr ? url : "");
  if (text.is_empty()) {
    if (account.is_null()) return string();
    text = account->account_base_url();
    if (text.is_empty()) return string();
  }
  string host = ::http::address_host(text);
  if (host.is_empty()) host = text;
  if (account.is_set()) {
    const string api = account->api_host();
    if (api.has_char() && host.compare_ci(api.c_str()) == 0) {
      const string pre = account->prelogin_session(account->default_server());
      if (pre.has_char()) return pre;
    }
  }
  string stored;
  if (m_sessids.lookup(host.c_str(), stored) && stored.has_char()) return stored;
  if (account.is_null()) return string();
  const string server = account->get_login_server(host.c_str(), 8);
  if (server.has_char()) {
    const string pre = account->prelogin_session(server);
    if (pre.has_char()) return pre;
  }
  // Sign in for the host.
  string result = not_auth;
  validate flow(get_app(), "system\\user\\authenticate.xhtml", true, interactive, account.get());
  smart_pointer<user> signed_in;
  try {
    signed_in = flow.get_user(text.c_str(), nullptr);
  } catch (const cancel_exception&) {
    signed_in.release();
  }
  if (signed_in.is_set()) {
    result = signed_in->m_sessid;
    if (signed_in->m_session_server.compare_ci(host.c_str()) != 0 || result.is_empty()) result = not_auth;
  } else if (flow.failed_without_answer()) {
    // Nobody answered: the host is asked again next time.
    return string();
  }
  m_sessids.set(host.c_str(), result);
  return result;
}

string user::choose_api_host(const char* service) {
  smart_pointer<vantorp> account(department_of(get_app()));
  const string suffix = account.is_set() ? account->service_domain_suffix() : string();
  const string name(service != nullptr ? service : "");
  const string candidates[3] = {name + suffix, "eu-" + name + suffix, "asia-" + name + suffix};
  if (account.is_null()) return candidates[0];
  for (int pass = 0; pass < 3; ++pass) {
    for (const string& candidate : candidates) {
      user* current = account->get_user(true, nullptr);
      if (current == nullptr) continue;
      smart_pointer<user> held(current);
      const string sessid = held->get_sessid(candidate.c_str(), true);
      // Only a session counts: a refusal, and no answer at all, do not.
      if (sessid.has_char() && sessid != not_auth) return candidate;
    }
  }
  return candidates[0];
}

::fs::data* user::get_ifs() {
  if (m_pifs.is_null()) {
    quelm::session* s = get_app() != nullptr ? get_app()->get_session() : nullptr;
    if (s != nullptr && s->m_pifs != nullptr) m_pifs = smart_pointer<::fs::data>(s->m_pifs);
  }
  return m_pifs.get();
}

// ---- user set ---------------------------------------------------------------------------------

user_set::user_set(quelm::application* app) : object(app) {}

user_set::~user_set() {
  const std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < get_size(); ++i) {
    if (user* u = get_data()[i]) {
      try {
        u->release();
      } catch (...) {
      }
    }
  }
  remove_all();
}

bool user_set::add_user(user* u) {
  if (u == nullptr) return false;
  const std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < get_size(); ++i)
    if (get_data()[i] == u) return false;
  u->add_ref();
  add(u);
  return true;
}

bool user_set::remove_user(user* u) {
  const std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < get_size(); ++i) {
    if (get_data()[i] != u) continue;
    remove_at(i);
    u->release();
    return true;
  }
  return false;
}

bool user_set::has_user(user* u) {
  const std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < get_size(); ++i)
    if (get_data()[i] == u) return true;
  return false;
}

user_set* user_set_of(quelm::application* app) {
  quelm::system* s = system_of_app(app);
  return s != nullptr ? dynamic_cast<user_set*>(s->m_puser_set.get()) : nullptr;
}

// ---- settings, candidates and server files ----------------------------------------------------

string application_setting(quelm::application* app, const char* name) {
  for (quelm::application* source : {app, static_cast<quelm::application*>(system_of_app(app))}) {
    if (source == nullptr) continue;
    const property* p = source->command_line_properties().find(name);
    if (p != nullptr && !p->is_new()) {
      const string value = p->get_string();
      if (value.has_char()) return value;
    }
  }
  return string();
}

string start_app_id(quelm::application* app) {
  if (app == nullptr) return string();
  const property* p = app->command_line_properties().find("app");
  const string named = p != nullptr && !p->is_new() ? p->get_string() : string();
  return named.has_char() ? named : app->get_app_id();
}

bool runs_without_users(quelm::application* app) { return app != nullptr && app->http_sign_in_exempt(); }

string read_ignition_server(quelm::application* app) {
  return read_small_file(app, dir::zelq_roaming_system() / "config" / "system" / "ignition_server.txt");
}

string read_last_good_server(quelm::application* app) {
  ::http::system* client = ::http::system_of(app);
  return client != nullptr ? read_small_file(app, ::file::path(client->last_good_server_path())) : string();
}

bool write_last_good_server(quelm::application* app, const string& host) {
  ::http::system* client = ::http::system_of(app);
  quelm::system* s = system_of_app(app);
  if (client == nullptr || s == nullptr || s->m_pfile_system.is_null() || !is_host_name(host)) return false;
  const string where = client->last_good_server_path();
  if (where.is_empty()) return false;
  try {
    return s->m_pfile_system->put_contents(::file::path(where), host, app);
  } catch (...) {
    return false;
  }
}

string_array<> server_candidates(quelm::application* app) {
  string_array<> list;
  vantorp* account = department_of(app);
  const string ignition = read_ignition_server(app);
  if (account != nullptr && is_host_name(ignition) && account->in_service_domain(ignition)) {
    list.add(ignition);
  } else if (account != nullptr && account->m_account_server_host.has_char()) {
    list.add(account->m_account_server_host);
  }
  return list;
}

// ---- department -------------------------------------------------------------------------------

vantorp::vantorp(quelm::application* app)
    : object(app), quelm::department(app), m_pauthentication(std::make_unique<authentication_map>()) {
  m_account_server_host = http::deployment_host("ZELQ_ACCOUNT_HOST");
  if (const string suffix = http::deployment_host("ZELQ_ACCOUNT_DOMAIN"); suffix.begins("."))
    m_service_domain_suffix = suffix;
}

vantorp::~vantorp() {
  smart_pointer<user> gone;
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    gone = m_puser;
    m_puser.release();
  }
}

authentication_map& vantorp::authentication() { return *m_pauthentication; }

string vantorp::service_domain_suffix() {
  if (m_service_domain_suffix.has_char()) return m_service_domain_suffix;
  const string domain = url_domain::domain_of(m_account_server_host);
  return domain.has_char() ? "." + domain : string();
}

bool vantorp::in_service_domain(const string& host) {
  const string suffix = service_domain_suffix();
  return suffix.has_char() && host.get_length() > suffix.get_length() && host.ends_with_ci(suffix.c_str());
}

string vantorp::api_host() {
  ::http::system* client = ::http::system_of(get_app());
  return client != nullptr ? client->m_api_host : string();
}

string vantorp::account_base_url() {
  return m_account_server_host.has_char() ? "https://" + m_account_server_host + "/" : string();
}

string vantorp::http_get(const string& url, property_set& options) {
  quelm::application* app = get_app();
  ::http::application* face = app != nullptr ? app->http_application() : nullptr;
  if (face == nullptr) {
    options["get_status"] = static_cast<::int64>(::http::status_failure);
    return string();
  }
  try {
    return face->get(url, options);
  } catch (...) {
    options["get_status"] = static_cast<::int64>(::http::status_failure);
    return string();
  }
}

bool vantorp::initialize_user(user* u) {
  if (u == nullptr) return false;
  if (u->m_id.is_empty()) {
    // The account's canonical (domain) name, else its plain name, else none.
    char16_t name[256] = {};
    DWORD size = 256;
    if (GetUserNameExW(NameCanonical, name, &size) || (size = 256, GetUserNameW(name, &size)))
      u->m_id = platform::utf8_of_utf16(name).c_str();
  }
  const ::file::path folder = dir::zelq_roaming() / "user" / folder_component(u->m_id) / folder_component(u->m_login);
  u->m_folder = folder.str();
  u->m_data_folder = (folder / "data").str();
  u->m_appdata_folder = (folder / "appdata").str();
  quelm::application* app = get_app();
  quelm::system* s = system_of_app(app);
  if (s != nullptr && s->m_pdir_system.is_set()) {
    for (const string* made : {&u->m_folder, &u->m_data_folder, &u->m_appdata_folder}) {
      try {
        s->m_pdir_system->mk(::file::path(*made), app);
      } catch (...) {
      }
    }
  }
  return u->initialize();
}

bool vantorp::create_user(const string& login) {
  smart_pointer<user> made(new_user());
  made->m_login = login;
  set_user(made.get());
  return initialize_user(made.get());
}

smart_pointer<user> vantorp::new_user() { return smart_pointer<user>(adopt_new(new user(get_app()))); }

void vantorp::set_user(user* u) {
  smart_pointer<user> keep(u);
  const std::lock_guard<std::mutex> hold(m_lock);
  if (m_puser.get() == u) return;
  if (m_puser.is_set() &&
      std::none_of(m_former_users.begin(), m_former_users.end(),
                   [&](const smart_pointer<user>& f) { return f.get() == m_puser.get(); }))
    m_former_users.push_back(m_puser);
  m_puser = keep;
}

smart_pointer<user> vantorp::current_user() {
  const std::lock_guard<std::mutex> hold(m_lock);
  return m_puser;
}

user* vantorp::get_user(bool interactive, const char* requesting_server) {
  if (smart_pointer<user> current = current_user(); current.is_set()) {
    if (current->m_session_link == 0) current->initialize();
    current->get_ifs();
    // The department keeps its reference (and keeps a former user), so the pointer stays valid.
    return current.get();
  }
  ::thread* calling = ::get_thread();
  smart_pointer<create_user_thread> running;
  bool start = false;
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_puser.is_set()) return m_puser.get();
    running = m_pcreate_user_thread;
    // The sign-in thread asking for itself, and a thread outside the framework while none runs.
    if (static_cast<::thread*>(running.get()) == calling) return nullptr;
    if (running.is_null()) {
      running = smart_pointer<create_user_thread>(adopt_new(new create_user_thread(get_app(), this)));
      if (requesting_server != nullptr) running->m_requesting_server = requesting_server;
      running->m_completion.reset_event();
      m_pcreate_user_thread = running;
      start = true;
    }
  }
  if (start && !running->begin()) {
    on_create_user_thread_end(running.get());
    return nullptr;
  }
  if (interactive) {
    for (;;) {
      {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_pcreate_user_thread.get() != running.get()) break;
      }
      if (running->has_ended() || !thread_get_run()) break;
      if (calling != nullptr) calling->sleep(duration::milliseconds(84));
      else Sleep(84);
      try {
        if (running->m_completion.wait(duration::milliseconds(0)).signaled()) break;
      } catch (...) {
        break;
      }
    }
  }
  return current_user().get();
}

void vantorp::on_create_user_thread_end(create_user_thread* ended) {
  smart_pointer<create_user_thread> gone;
  const std::lock_guard<std::mutex> hold(m_lock);
  if (m_pcreate_user_thread.get() != ended) return;
  gone = m_pcreate_user_thread;
  m_pcreate_user_thread.release();
}

bool vantorp::login(const char* ruri) {
  if (current_user().is_set()) return true;
  property_set request;
  if (ruri != nullptr) request["ruri"] = ruri;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::get_thread() != nullptr && !thread_get_run()) break;
    smart_pointer<user> got;
    try {
      got = get_user_through_page(&request);
    } catch (const cancel_exception&) {
      return false;
    }
    if (got.is_null()) continue;
    if (!initialize_user(got.get())) return false;
    set_user(got.get());
    if (user_set* signed_in = user_set_of(get_app())) signed_in->add_user(got.get());
    quelm::application* app = get_app();
    if (!got->m_login.begins("system_user_") && start_app_id(app) == "app-dorv/wendrel" && app != nullptr &&
        app->get_app_name() == "wendrel" && !runs_without_users(app))
      session_query();
    return true;
  }
  return false;
}

smart_pointer<user> vantorp::get_user_through_page(property_set* request) {
  validate flow(get_app(), "system\\user\\authenticate.xhtml", true, true, this);
  flow.m_page_flow = 1;
  if (request != nullptr) flow.defer_create_property_set().merge(*request);
  const property* ruri = request != nullptr ? request->find("ruri") : nullptr;
  const string target = ruri != nullptr && !ruri->is_new() ? ruri->get_string() : string();
  return flow.get_user(target.has_char() ? target.c_str() : nullptr, nullptr);
}

bool vantorp::check_page(const char* page, ...) {
  (void)page;
  return false;
}

bool vantorp::session_query() {
  quelm::application* app = get_app();
  quelm::session* s = app != nullptr ? app->get_session() : nullptr;
  return s != nullptr && s->account_session_query();
}

string vantorp::get_sessid(const char* url) {
  smart_pointer<vantorp> keep(this);
  smart_pointer<user> current = current_user();
  if (current.is_null()) return string();
  return current->get_sessid(url, true);
}

void vantorp::on_request(::create* request) {
  if (request == nullptr) return;
  property_set& query = request->line().query_set();
  const property* command = query.find("command");
  if (command == nullptr || command->get_string() != "zelqlogin") return;
  property_set asked;
  const property* ruri = query.find("ruri");
  const string target = ruri != nullptr && !ruri->is_new() ? ruri->get_string() : string();
  if (target.has_char()) asked["ruri"] = target;
  smart_pointer<user> signed_in;
  // As many attempts as a sign-in gets; a user who cancels ends them.
  for (int attempt = 0; attempt < 3 && signed_in.is_null(); ++attempt) {
    if (::get_thread() != nullptr && !thread_get_run()) return;
    try {
      signed_in = get_user_through_page(&asked);
    } catch (const cancel_exception&) {
      return;
    }
  }
  if (signed_in.is_null() || target.is_empty()) return;
  // The session id goes only to the service's own pages.
  const string host = ::http::address_host(target);
  string opened = target;
  if (in_service_domain(host) || (m_account_server_host.has_char() && host.compare_ci(m_account_server_host.c_str()) == 0))
    opened = url::set_param(target.c_str(), "sessid", var(signed_in->m_sessid));
  if (quelm::system* s = system_of_app(get_app())) s->open_link(opened.c_str(), "", "");
}

// ---- server tables ----------------------------------------------------------------------------

string vantorp::prelogin_session(const string& server) {
  const std::lock_guard<std::mutex> hold(m_lock);
  const auto found = m_prelogin_sessions.find(server.c_str());
  return found != m_prelogin_sessions.end() ? string(found->second.c_str()) : string();
}

void vantorp::forget_sessions(const string& host) {
  const std::lock_guard<std::mutex> hold(m_lock);
  const std::string name = host.c_str();
  if (const auto found = m_servers_by_host.find(name); found != m_servers_by_host.end()) m_prelogin_sessions.erase(found->second);
  m_prelogin_sessions.erase(name);
  if (m_default_server.has_char()) m_prelogin_sessions.erase(m_default_server.c_str());
}

string vantorp::rsa_modulus(const string& server) {
  const std::lock_guard<std::mutex> hold(m_lock);
  const auto found = m_rsa_moduli.find(server.c_str());
  return found != m_rsa_moduli.end() ? string(found->second.c_str()) : string();
}

string vantorp::default_server() {
  const std::lock_guard<std::mutex> hold(m_lock);
  return m_default_server;
}

string vantorp::default_account_host() {
  const std::lock_guard<std::mutex> hold(m_lock);
  return m_default_account_host;
}

void vantorp::set_default_server(const string& server) {
  const std::lock_guard<std::mutex> hold(m_lock);
  if (m_default_server.has_char()) return;
  m_default_server = server;
  const auto hosts = m_hosts_by_server.find(server.c_str());
  m_default_account_host = hosts != m_hosts_by_server.end() && hosts->second.get_count() > 0 ? hosts->second[0] : string();
}

string vantorp::get_login_server(const char* host_or_url, int tries) {
  const string host = ::http::address_host(string(host_or_url != nullptr ? host_or_url : ""));
  if (!is_host_name(host)) return string();
  const bool is_account_host =
      m_account_server_host.has_char() && host.compare_ci(m_account_server_host.c_str()) == 0;
  string candidate;
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (is_account_host) {
      candidate = m_account_server_host;
    } else if (const auto found = m_servers_by_host.find(host.c_str());
               found != m_servers_by_host.end() && !found->second.empty()) {
      return string(found->second.c_str());
    }
  }
  const bool in_domain = in_service_domain(host) || is_account_host;
  const string suffix = service_domain_suffix();
  string page = string(in_domain ? "https://" : "http://") + host + "/get_vantorp_login";
  if (quelm::application* app = get_app()) {
    page = url::set_param(page.c_str(), "lang", var(app->get_locale()));
    page = url::set_param(page.c_str(), "styl", var(app->get_schema()));
  }
  for (;;) {
    if (tries < 0) return string();
    --tries;
    if (in_domain) {
      const string shortcut = default_account_host();
      if (shortcut.has_char()) return shortcut;
    }
    property_set options;
    options["raw_http"] = true;
    string answer = http_get(page, options);
    answer.trim();
    login_page read;
    if (!read.read(get_app(), answer)) continue;
    if (!is_account_host) candidate = read.server;
    const string ignition = read_ignition_server(get_app());
    if (in_service_domain(ignition) && candidate.has_char() && ignition.compare_ci(candidate.c_str()) != 0) {
      ::net::address ignition_address;
      ::net::address candidate_address;
      if (ignition_address.set_address(ignition) && candidate_address.set_address(candidate) &&
          ignition_address == candidate_address)
        candidate = ignition;
    }
    if (candidate.is_empty()) continue;
    // Whatever page named it, a server is one of the service's own hosts: a page of another host
    // (asked in plain text) cannot send later sign-ins elsewhere.
    if (!is_host_name(candidate) || !(in_service_domain(candidate) || candidate == m_account_server_host)) continue;
    if (read.rsa_modulus.get_length() < 32) continue;
    const std::lock_guard<std::mutex> hold(m_lock);
    const std::string server = candidate.c_str();
    const string_array<> brothers = read.brother_hosts();
    for (int i = 0; i < brothers.get_count(); ++i) {
      const string& listed = brothers[i];
      if (!is_host_name(listed) || !in_service_domain(listed)) continue;
      m_servers_by_host[listed.c_str()] = server;
      string account_name = listed;
      if (suffix.has_char()) account_name.replace(("-api" + suffix).c_str(), ("-account" + suffix).c_str());
      string_array<>& hosts = m_hosts_by_server[server];
      if (hosts.find_first(account_name.c_str()) < 0) hosts.add(account_name);
    }
    if (read.has_form) {
      m_login_field_names[server] = read.email_field.c_str();
      m_password_field_names[server] = read.password_field.c_str();
      m_submit_field_names[server] = read.submit_field.c_str();
    }
    if (m_prelogin_sessions[server].empty()) {
      m_prelogin_sessions[server] = read.sessid.c_str();
      m_rsa_moduli[server] = read.rsa_modulus.c_str();
      m_servers_by_host[server] = server;
    }
    m_servers_by_host[host.c_str()] = server;
    return candidate;
  }
}

string vantorp::get_account_server(const char* host_or_url, int ignored) {
  (void)ignored;
  const string host = ::http::address_host(string(host_or_url != nullptr ? host_or_url : ""));
  const string server = get_login_server(("https://" + host + "/get_vantorp_login").c_str(), 8);
  const string name = url_domain::name_of(server);
  bool ours = false;
  if (name.has_char()) {
    if (m_service_domain_names.get_count() > 0) {
      ours = m_service_domain_names.find_first_ci(name.c_str()) >= 0;
    } else {
      const string suffix = service_domain_suffix();
      ours = suffix.has_char() && url_domain::name_of(suffix.mid(1)).compare_ci(name.c_str()) == 0;
    }
  }
  if (!ours) return string();
  if (m_account_server_host.has_char() && host.compare_ci(m_account_server_host.c_str()) == 0)
    return m_account_server_host;
  return server;
}

// ---- stored credentials -----------------------------------------------------------------------

string get_cred(quelm::application* app, const char* realm, string& login, string& password) {
  (void)app;
  quelm::wipe_text(password);
  read_item(credential_item(realm), login, password);
  string status_user;
  string status;
  read_item(status_item(realm), status_user, status);
  return status;
}

bool set_cred(quelm::application* app, const char* login, const char* password, const char* realm) {
  const string new_login(login != nullptr ? login : "");
  string new_password(password != nullptr ? password : "");
  if (new_login.is_empty() || new_password.is_empty()) {
    quelm::wipe_text(new_password);
    return true;
  }
  string stored_login;
  string stored_password;
  get_cred(app, realm, stored_login, stored_password);
  const bool same = stored_login == new_login && stored_password == new_password;
  quelm::wipe_text(stored_password);
  bool stored = true;
  if (!same) stored = quelm::store_credentials(credential_item(realm).c_str(), new_login.c_str(), new_password.c_str());
  quelm::wipe_text(new_password);
  return stored;
}

bool set_cred_status(quelm::application* app, bool ok, const char* realm) {
  (void)app;
  return quelm::store_credentials(status_item(realm).c_str(), "status", ok ? "ok" : "failed");
}

string credential_request(quelm::application* app, const char* realm, string& login, string& password) {
  return get_cred(app, realm, login, password) == "ok" ? string("ok") : string("failed");
}

}  // namespace vantorp
