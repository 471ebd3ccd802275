// The XML department and the accessor through which nodes find it.
#include "xml/department.h"

#include <atomic>

#include "object_model/factory.h"
#include "xml/edit_item.h"

namespace xml {

department::department() : object() {}

department::department(quelm::application* app) : object(app) {}

department::~department() = default;

bool department::initialize1() {
  // Edit items are made through the factory (and copied through it). Until the application
  // framework gives the department a system, the process's factory serves.
  if (default_factory().find_item(type_key(typeid(edit_item))) == nullptr) {
    default_factory().set_creatable<edit_item>();
    default_factory().set_cloneable<edit_item>();
  }
  if (m_entities.is_empty()) {
    m_entities.add('&', "&amp;");
    m_entities.add('"', "&quot;");
    m_entities.add('\'', "&apos;");
    m_entities.add('<', "&lt;");
    m_entities.add('>', "&gt;");
  }
  if (!m_output_options) {
    auto o = std::make_unique<output_options>();
    o->entities = &m_entities;
    m_output_options = std::move(o);
  }
  if (!m_parse_options) {
    auto p = std::make_unique<parse_options>();
    p->entities = &m_entities;
    m_parse_options = std::move(p);
  }
  return true;
}

bool department::initialize() { return true; }

namespace {

std::atomic<department*> installed{nullptr};

// Never destroyed: documents held by other static objects may still reach it at exit.
department& process_department() {
  static department* const d = [] {
    auto* made = new department();
    made->initialize1();
    made->initialize();
    return made;
  }();
  return *d;
}

}  // namespace

department& get_department() {
  department* d = installed.load(std::memory_order_acquire);
  return d != nullptr ? *d : process_department();
}

void set_department(department* d) { installed.store(d, std::memory_order_release); }

}  // namespace xml
