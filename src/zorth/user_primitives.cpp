// The interface-only operations of what is drawn and printed.
#include "zorth/user_primitives.h"

#include "object_model/exception/exception.h"

namespace quelm {

// Raises interface_only_exception from each drawing and geometry operation, so a class that leaves
// one without an override fails at the first call instead of returning an unset rectangle or a
// made-up answer. Out parameters are not written before the throw, and the exception carries the
// object's own application.
void draw_interface::draw_this(::draw2d::graphics*) { throw interface_only_exception(get_app()); }
void draw_interface::draw_children(::draw2d::graphics*) { throw interface_only_exception(get_app()); }
void draw_interface::get_window_rect(RECT*) { throw interface_only_exception(get_app()); }
void draw_interface::get_client_rect(RECT*) { throw interface_only_exception(get_app()); }
void draw_interface::client_to_screen(POINT*) { throw interface_only_exception(get_app()); }
void draw_interface::screen_to_client(POINT*) { throw interface_only_exception(get_app()); }
bool draw_interface::is_visible() { throw interface_only_exception(get_app()); }
void draw_interface::set_need_redraw() { throw interface_only_exception(get_app()); }
bool draw_interface::redraw_window() { throw interface_only_exception(get_app()); }
draw_interface* draw_interface::get_draw_parent() { throw interface_only_exception(get_app()); }

}  // namespace quelm

namespace user {

// Gives print_job a body for the run that user::job leaves pure; the page counters are untouched
// when it throws.
int32 print_job::run() { throw interface_only_exception(get_app()); }

}  // namespace user
