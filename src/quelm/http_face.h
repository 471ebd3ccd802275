// The HTTP face a request of an application goes through: the application's own, else the one of
// its system, else the process system's (code that runs for no application, such as a service
// made without one). Null only while no system exists at all.
#pragma once

#include "quelm/application.h"

namespace quelm {

inline ::http::application* http_face(application* app) {
  if (app != nullptr && app->http_application() != nullptr) return app->http_application();
  system* owner = app != nullptr ? app->get_system() : nullptr;
  if (owner == nullptr) owner = system::get_process_system();
  return owner != nullptr ? static_cast<application*>(owner)->http_application() : nullptr;
}

// A request's address from a host setting and a path: a setting that names its scheme
// ("http://127.0.0.1:8080") is taken as it stands, any other host is asked over TLS.
inline string web_address(const string& host, const string& path) {
  return (host.find("://") >= 0 ? host : "https://" + host) + path;
}

}  // namespace quelm
