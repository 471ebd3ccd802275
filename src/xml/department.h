// The XML service of a system: the entity table and the default option records that every
// document and writer of its applications shares when it is given none of its own.
#pragma once

#include <memory>

#include "quelm/application.h"
#include "xml/entity_array.h"
#include "xml/output_options.h"
#include "xml/parse_options.h"

namespace xml {

class department : virtual public quelm::department {
public:
  explicit department(quelm::application* app = nullptr);
  department(const department&) = delete;
  department& operator=(const department&) = delete;
  ~department() override;

  // Registers the edit items in the system's factory (when the owner is the system), fills the
  // entity table and makes the default option records.
  bool initialize1() override;
  bool initialize() override;

  entity_array& entities() { return m_entities; }
  // Null until the department is initialised.
  output_options* get_output_options() const { return m_output_options.get(); }
  parse_options* get_parse_options() const { return m_parse_options.get(); }

private:
  entity_array m_entities;
  std::unique_ptr<output_options> m_output_options;
  std::unique_ptr<parse_options> m_parse_options;
};

// The department that the objects of an application reach when they are given no options: the
// one of the application's system. Objects of no system (made without an application, or before
// its system exists) share one of the process, made and initialised on first use.
department& get_department(quelm::application* app = nullptr);

}  // namespace xml
