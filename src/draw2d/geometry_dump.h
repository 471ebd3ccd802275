// The text forms that dumps write for the integer geometry values.
#pragma once

#include "values/rect.h"

class dump_context;

dump_context& operator<<(dump_context& context, const rect& r);
dump_context& operator<<(dump_context& context, const point& p);
dump_context& operator<<(dump_context& context, const size& s);
