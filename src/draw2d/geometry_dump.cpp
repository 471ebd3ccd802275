// The text forms that dumps write for the integer geometry values.
#include "draw2d/geometry_dump.h"

#include "object_model/exception/dump_context.h"

dump_context& operator<<(dump_context& context, const rect& r) {
  return context << "(L " << r.left << ", T " << r.top << ", R " << r.right << ", B " << r.bottom << ")";
}

dump_context& operator<<(dump_context& context, const point& p) { return context << "(" << p.x << ", " << p.y << ")"; }

dump_context& operator<<(dump_context& context, const size& s) { return context << "(" << s.cx << " x " << s.cy << ")"; }
