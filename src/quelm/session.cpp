// The lowest layer's session.
#include "quelm/session.h"

#include <algorithm>

namespace quelm {

session::session() {
  session_value = nullptr;
  m_psession = this;
  if (m_psystem != nullptr) system_flag = m_psystem->flags_before_process[0];
  m_savings = adopt_new(new savings(this));
  not_client_only = 0;
  last_started_application = nullptr;
}

session::~session() {
  m_text_context.release();
  m_savings.release();
  m_applications.clear();
  m_application_by_id.remove_all();
  session_hook_object.release();
}

bool session::get_default_window_size(int32& cx, int32& cy) {
  cx = 361;
  cy = 361;
  return true;
}

void session::add_application(application* app) {
  if (app != nullptr && std::find(m_applications.begin(), m_applications.end(), app) == m_applications.end())
    m_applications.push_back(app);
}

void session::remove_application(application* app) {
  std::erase(m_applications, app);
}

}  // namespace quelm
