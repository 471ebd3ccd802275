// The XML department and the accessor through which nodes find it.
#include "xml/department.h"

#include "object_model/factory.h"
#include "text/escape.h"
#include "xml/edit_item.h"

namespace xml {

department::department(quelm::application* app) : object(app), quelm::department(app) {}

department::~department() = default;

bool department::initialize1() {
  // Edit items are made (and copied) through the factory of the system that owns the
  // department; a department of no system registers nothing, and edits then make their items
  // directly.
  quelm::application* owner = get_app();
  if (owner != nullptr && owner->is_system()) {
    base_factory& f = dynamic_cast<quelm::system&>(*owner).factory();
    if (f.find_item(type_key(typeid(edit_item))) == nullptr) {
      f.set_creatable<edit_item>();
      f.set_cloneable<edit_item>();
    }
  }
  if (m_entities.is_empty()) m_entities.add_references_of(markup_xml);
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

department& get_department(quelm::application* app) {
  quelm::system* s = app != nullptr ? app->get_system() : nullptr;
  department* d = s != nullptr ? s->xml() : nullptr;
  // The system's department answers once it has made its option records.
  return d != nullptr && d->get_parse_options() != nullptr ? *d : process_department();
}

}  // namespace xml
