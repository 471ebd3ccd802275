// The platform-neutral part of a folder watch.
#include "filesystem/folder_watch.h"

namespace file {

bool folder_watch::watch(const string& folder) {
  m_folder = folder;
  return true;
}

void folder_watch::on_action(e_action action, const string& name) {
  if (m_listener != nullptr) m_listener->on_folder_change(action, m_folder, name);
}

}  // namespace file
