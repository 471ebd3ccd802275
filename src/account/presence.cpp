// The presence reporter and the presence department.
#include "account/presence.h"

#include "net/http/url.h"
#include "net/sockets/engine_clock.h"
#include "account/department.h"
#include "quelm/session.h"
#include "text/parse/number_text.h"

namespace userpresence {

namespace {

::vantorp::vantorp* account_of(quelm::application* app) {
  quelm::session* s = app != nullptr ? app->get_session() : nullptr;
  return s != nullptr ? s->m_paccount.get() : nullptr;
}

std::uint32_t now_ms() { return sockets::clock().milliseconds(); }

bool is_framework_server(quelm::application* app) {
  if (app == nullptr) return true;
  if (app->is_install_request() || app->is_uninstall_request()) return true;
  const string id = ::vantorp::start_app_id(app);
  return id == "doziruzerav" || id == "app-dorv/pandrellite";
}

}  // namespace

presence::presence(quelm::application* app, ::vantorp::user* reported) : object(app), m_puser(reported) {
  m_last_activity = now_ms();
}

void presence::on_activity() { m_last_activity = now_ms(); }

void presence::check() {
  const std::uint32_t now = now_ms();
  // Unsigned subtraction survives the wrap of the 32-bit clock: activity at 4294967290 and a now
  // of 10 give 16 ms, so active. Exactly 20000 ms is already idle.
  const int64 status = now - m_last_activity.load() < idle_after_ms ? status_active : status_idle;
  // A change of status sends a pulse at once, say at the first check after 20 s without activity,
  // even if the last pulse was 1 s ago.
  if (status == m_short_status.load() && now - m_last_pulse.load() < pulse_every_ms) return;
  m_short_status = status;
  pulse();
}

void presence::pulse() {
  // Noted before the early returns and the request, so a pulse that could not be sent also waits
  // the full 10 s before the next try unless the status changes.
  m_last_pulse = now_ms();
  quelm::application* app = get_app();
  if (app == nullptr) return;
  const string name = app->get_app_name();
  if (name == "pandrel" || name == "doziruzerav") return;
  smart_pointer<::vantorp::vantorp> account(account_of(app));
  if (account.is_null()) return;
  const string api = account->api_host();
  if (api.is_empty()) return;
  const string last_good = ::vantorp::read_last_good_server(app);
  string host = api;
  // The last good server is used only if it is the API host or its "eu-" or "asia-" form: for API
  // host h, "eu-h" is taken and "x-h" falls back to h.
  for (const string& regional : {api, "eu-" + api, "asia-" + api}) {
    if (last_good.compare_ci(regional.c_str()) == 0) host = last_good;
  }
  string address = "https://" + host + "/trelk/pulse_user_presence";
  address = url::set_param(address.c_str(), "short_status", var(str::from(m_short_status.load())));
  address = url::set_param(address.c_str(), "long_status", var(m_long_status));
  property_set options;
  // As the reported user, whose session goes with it; the pulse never signs anyone in.
  if (m_puser != nullptr) options["user"] = var(static_cast<::object*>(m_puser));
  options["interactive_user"] = false;
  account->http_get(address, options);
}

// ---- department -------------------------------------------------------------------------------

userpresence::userpresence(quelm::application* app) : object(app), quelm::department(app), quelm::timer_array(app) {}

userpresence::~userpresence() { stop_all_timers(); }

void userpresence::stop_all_timers() { delete_all_timers(); }

bool userpresence::initialize1() {
  quelm::application* app = get_app();
  if (app == nullptr) return true;
  const string off = ::vantorp::application_setting(app, "do_not_initialize_user_presence");
  // An empty value, "0" or "false" in any case lets the start go on; another text, even "no",
  // turns presence off.
  if (off.has_char() && off != "0" && off.compare_ci("false") != 0) return true;
  if (::vantorp::runs_without_users(app) || is_framework_server(app) || account_of(app) == nullptr) return true;
  const bool attached = create_timer(attach_timer_id, m_attach_period_ms, {}, true);
  const bool checking = create_timer(check_timer_id, m_check_period_ms, {}, true);
  // Reporting counts as started only with both timers; if one fails the other is stopped as well,
  // and the caller still gets true, so is_initialized() is the thing to ask.
  m_initialized = attached && checking;
  if (!m_initialized) stop_all_timers();
  return true;
}

smart_pointer<presence> userpresence::reporter(bool attach) {
  ::vantorp::vantorp* account = account_of(get_app());
  if (account == nullptr) return smart_pointer<presence>();
  smart_pointer<::vantorp::user> current = account->current_user();
  if (current.is_null()) return smart_pointer<presence>();
  // Held over the test, the assignment and the returned copy, so that finalize_presence() cannot
  // release the reporter in between.
  const std::lock_guard<std::mutex> hold(m_reporter_lock);
  if (attach && current->m_ppresence.is_null())
    current->m_ppresence = smart_pointer<presence>(adopt_new(new presence(get_app(), current.get())));
  return current->m_ppresence;
}

bool userpresence::on_timer(timer* source) {
  if (source == nullptr) return true;
  if (source->timer_id == attach_timer_id) {
    reporter(true);
  } else if (source->timer_id == check_timer_id) {
    // The user stays while its reporter checks: the reporter holds it through the check's user.
    ::vantorp::vantorp* account = account_of(get_app());
    smart_pointer<::vantorp::user> current = account != nullptr ? account->current_user() : smart_pointer<::vantorp::user>();
    smart_pointer<presence> checking = reporter(false);
    // The current user is fetched twice, here and in reporter(), and may change in between; the
    // comparison drops a reporter of another user, whose raw m_puser nothing here keeps alive.
    if (current.is_set() && checking.is_set() && checking->m_puser == current.get()) checking->check();
  }
  return true;
}

void userpresence::on_user_activity() {
  ++m_activity_count;
  // reporter(false) creates none, so activity before the first attach tick is counted but not
  // passed on; a new reporter starts as active anyway.
  if (smart_pointer<presence> active = reporter(false); active.is_set()) active->on_activity();
}

bool userpresence::finalize_presence() {
  if (!is_initialized()) return true;
  if (is_framework_server(get_app())) return true;
  delete_timer(attach_timer_id);
  delete_timer(check_timer_id);
  if (::vantorp::vantorp* account = account_of(get_app())) {
    smart_pointer<::vantorp::user> current = account->current_user();
    if (current.is_set()) {
      // Declared before the lock, so it is destroyed after the lock is released: if this was the
      // last reference, the reporter goes away outside the lock.
      smart_pointer<presence> gone;
      const std::lock_guard<std::mutex> hold(m_reporter_lock);
      gone = current->m_ppresence;
      current->m_ppresence.release();
    }
  }
  m_initialized = false;
  return true;
}

bool userpresence::finalize1() { return finalize_presence(); }

bool userpresence::finalize() {
  if (::vantorp::runs_without_users(get_app())) return true;
  return finalize_presence();
}

}  // namespace userpresence
