// The XML service: the entity table and the default option records that every document and
// writer shares when it is given none of its own.
#pragma once

#include <memory>

#include "object_model/object.h"
#include "xml/entity_array.h"
#include "xml/output_options.h"
#include "xml/parse_options.h"

namespace xml {

class department : virtual public object {
public:
  department();
  explicit department(quelm::application* app);
  department(const department&) = delete;
  department& operator=(const department&) = delete;
  ~department() override;

  // Fills the entity table and makes the default option records.
  virtual bool initialize1();
  virtual bool initialize();

  entity_array& entities() { return m_entities; }
  // Null until the department is initialised.
  output_options* get_output_options() const { return m_output_options.get(); }
  parse_options* get_parse_options() const { return m_parse_options.get(); }

private:
  entity_array m_entities;
  std::unique_ptr<output_options> m_output_options;
  std::unique_ptr<parse_options> m_parse_options;
};

// The department that nodes reach when they are given no options: the one installed with
// set_department, else a process-wide one made and initialised on first use.
department& get_department();
// Installs the department of the running application (null returns to the process-wide one).
// The caller keeps it alive while it is installed.
void set_department(department* d);

}  // namespace xml
