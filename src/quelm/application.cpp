// The lowest layer's application and system objects.
#include "quelm/application.h"

#include "object_model/factory.h"
#include "streams/file_helpers.h"
#include "values/math.h"
#include "values/var.h"

namespace quelm {

// The object part belongs to the application itself; it is set once the virtual bases stand.
application::application() { set_app(this); }

application::~application() = default;

system::system() : m_math(adopt_new(new ::math::math(this))) {}

system::~system() = default;

base_factory& system::factory() { return default_factory(); }

::math::math& system::math() { return *m_math; }

bool system::should_refresh_file_set(::file::set*, const ::var& argument) { return argument.is_true(); }

bool file_exists(const char* path) { return path != nullptr && ::file::is_file(path); }

}  // namespace quelm
