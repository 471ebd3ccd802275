// draw2d::object: the updated flag and the native-object hooks a back end fills in.
#include "draw2d/object.h"

#include "object_model/exception/exception.h"

namespace draw2d {

// Supplies the rebuild cycle of the drawing resources: update returns at once while m_updated is
// true, and otherwise calls destroy, then create, and sets the flag. The base has no native
// handle, so is_set and is_updated stay false until a derived class overrides get_os_data.
bool object::is_set() { return get_os_data() != nullptr; }
bool object::is_updated() { return is_set() && m_updated; }

void object::update() {
  if (m_updated) return;
  // destroy comes first so that an override can release the old native object before create
  // replaces it.
  destroy();
  create();
  m_updated = true;
}

bool object::destroy() { return true; }
bool object::create() { return true; }
void* object::get_os_data() { return nullptr; }
void* object::get_os_data_ex(int index) { return index == 0 ? get_os_data() : nullptr; }
intptr_t object::reserved_1() { throw interface_only_exception(get_app()); }
bool object::reserved_2(intptr_t) { throw interface_only_exception(get_app()); }
bool object::reserved_3() { throw interface_only_exception(get_app()); }
bool object::reserved_4(intptr_t) { throw interface_only_exception(get_app()); }
bool object::reserved_5(intptr_t) { throw interface_only_exception(get_app()); }
void object::verify() { throw interface_only_exception(get_app()); }
dump_context& object::dump(dump_context&) const { throw interface_only_exception(get_app()); }

}  // namespace draw2d
