// draw2d::object: the base of the drawing resources and its updated flag, which tells the back
// end when to rebuild the native object.
#pragma once

#include "object_model/object.h"

namespace draw2d {

class object : virtual public ::object {
public:
  object() = default;
  object(const object&) = default;
  object& operator=(const object&) = default;

  virtual bool is_set();
  virtual bool is_updated();
  // Rebuilds the native object when the description changed since it was built.
  virtual void update();
  virtual bool destroy();
  virtual bool create();
  virtual void* get_os_data();
  virtual void* get_os_data_ex(int index);
  virtual intptr_t reserved_1();
  virtual bool reserved_2(intptr_t value);
  virtual bool reserved_3();
  virtual bool reserved_4(intptr_t value);
  virtual bool reserved_5(intptr_t value);

  void verify() override;
  dump_context& dump(dump_context& context) const override;

  bool m_updated = false;

protected:
  void set_updated(bool updated) { m_updated = updated; }
};

}  // namespace draw2d
