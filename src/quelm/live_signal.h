// The set of objects an operation watches: it holds a reference to each, so they live while the
// operation may still signal them.
#pragma once

#include <vector>

#include "containers/smart_pointer.h"
#include "object_model/object.h"

namespace quelm {

class live_signal : virtual public ::object {
public:
  explicit live_signal(application* app = nullptr) : object(app) {}
  live_signal(const live_signal& source) : object(source), m_watched(source.m_watched) {}
  live_signal& operator=(const live_signal&) = delete;
  ~live_signal() override = default;

  // Null is ignored.
  void add(::object* watched) {
    if (watched != nullptr) m_watched.emplace_back(watched);
  }
  std::size_t count() const { return m_watched.size(); }

  std::vector<smart_pointer<::object>> m_watched;
};

}  // namespace quelm
