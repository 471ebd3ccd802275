// draw2d_gdiplus::object: the back end's answers to the reserved drawing-object operations,
// shared by its pen and palette.
#pragma once

#include "draw2d/object.h"

namespace draw2d_gdiplus {

class object : virtual public draw2d::object {
public:
  intptr_t reserved_1() override { return 0; }
  bool reserved_2(intptr_t) override { return false; }
  bool reserved_3() override { return false; }
  bool reserved_4(intptr_t) override { return false; }
  bool reserved_5(intptr_t) override { return true; }
  void* get_os_data() override { return nullptr; }
  void verify() override {}
  dump_context& dump(dump_context& context) const override { return ::object::dump(context); }
};

}  // namespace draw2d_gdiplus
