// Reading the request option set the HTTP client's operations share: a key is present when it
// holds a value other than the unset kind; truth follows the variant's rules; objects are taken
// only when they are of the asked class.
#pragma once

#include "containers/smart_pointer.h"
#include "net/http/url_domain.h"
#include "object_model/memory/memory.h"
#include "account/department.h"
#include "quelm/application.h"
#include "quelm/live_signal.h"
#include "quelm/session.h"
#include "values/property_set.h"

namespace http::options {

inline bool present(property_set& set, const char* name) {
  const property* p = set.find(name);
  return p != nullptr && !p->is_new();
}

inline bool truth(property_set& set, const char* name) {
  const property* p = set.find(name);
  return p != nullptr && !p->is_new() && p->get_bool();
}

template <class T>
T* object_option(property_set& set, const char* name) {
  const property* p = set.find(name);
  return p != nullptr ? dynamic_cast<T*>(p->get_object()) : nullptr;
}

inline property_set* set_option(property_set& set, const char* name) {
  property* p = set.find(name);
  if (p == nullptr || p->get_value().referenced().get_type() != var::type_propset) return nullptr;
  return &p->propset();
}

// The account service of the application's session; null without one.
inline ::vantorp::vantorp* account_of(quelm::application* app) {
  quelm::session* s = app != nullptr ? app->get_session() : nullptr;
  return s != nullptr ? s->m_paccount.get() : nullptr;
}

// The registrable domain ("zelq.com"), lower case; empty when the name does not split.
inline string registrable_domain(const string& host) {
  string d = url_domain::domain_of(host);
  d.make_lower();
  return d;
}

// The keep-alive hook of every watched object; what they throw is dropped.
inline void ping_watched(quelm::live_signal& live) {
  for (auto& watched : live.m_watched) {
    try {
      watched->call_guarded();
    } catch (...) {
    }
  }
}

// The body into "get_response" (as text) and "get_memory" (into the memory it holds, else a new
// one) when those keys are present.
inline void store_body(property_set& set, const byte* bytes, memsize size) {
  if (present(set, "get_response")) set["get_response"] = string(reinterpret_cast<const char*>(bytes), static_cast<strsize>(size));
  if (property* p = set.find("get_memory")) {
    var& value = p->get_value().referenced();
    if (auto* held = dynamic_cast<::memory*>(value.get_object())) held->assign(bytes, static_cast<uint32>(size));
    else if (value.get_type() == var::type_memory) value.memory().assign(bytes, static_cast<uint32>(size));
    else *p = ::memory(bytes, static_cast<uint32>(size));
  }
}

}  // namespace http::options
