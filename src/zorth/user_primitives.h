// The bases of the framework's user-interface objects: what can be drawn, the drawable command
// target and the frame, and work the user interface runs on a thread of its own. Drawing and
// printing are the platform's: their operations raise interface_only_exception until a platform
// class overrides them.
#pragma once

#include "containers/smart_pointer.h"
#include "multithreading/command_target.h"
#include "multithreading/thread.h"
#include "object_model/application_bias.h"
#include "object_model/object.h"
#include "platform/gdi/gdi.h"

namespace draw2d {
class graphics;
}

namespace quelm {

// Something that can be asked to draw itself; the base draws nothing.
class drawable : virtual public ::object {
public:
  virtual void draw(::draw2d::graphics* graphics) { (void)graphics; }
};

// What a drawn object answers about its place and its drawing. Every operation is the drawn
// object's own: the interface raises interface_only_exception.
class draw_interface : virtual public drawable {
public:
  virtual void draw_this(::draw2d::graphics* graphics);
  virtual void draw_children(::draw2d::graphics* graphics);
  virtual void get_window_rect(RECT* rect);
  virtual void get_client_rect(RECT* rect);
  virtual void client_to_screen(POINT* point);
  virtual void screen_to_client(POINT* point);
  virtual bool is_visible();
  virtual void set_need_redraw();
  virtual bool redraw_window();
  virtual draw_interface* get_draw_parent();
};

}  // namespace quelm

namespace user {

// A drawable command target. The hooks answer "not handled" by default.
class primitive : virtual public ::command_target, virtual public quelm::draw_interface {
public:
  explicit primitive(quelm::application* app = nullptr) : object(app) {}

  virtual bool pre_translate_message(::object* message) {
    (void)message;
    return false;
  }
  virtual bool on_child_notify(::object* message) {
    (void)message;
    return false;
  }
  virtual bool on_command_probe(::object* target, ::object* message) {
    (void)target;
    (void)message;
    return false;
  }
  virtual int32 run_modal_step(int32 flags) {
    (void)flags;
    return 1;
  }
  virtual void on_layout_changed(int32 flags) { (void)flags; }

protected:
  int32 m_primitive_state = 0;
};

// A window frame: a primitive with nothing of its own.
class frame : virtual public primitive {
public:
  explicit frame(quelm::application* app = nullptr) : object(app), primitive(app) {}
};

// Work for the user interface, run on a thread of its own, for an object it keeps alive.
class job : virtual public ::thread, virtual public ::job {
public:
  explicit job(quelm::application* app) : object(app), ::thread(app), ::job(app) {}
  ~job() override { m_object.release(); }
  // What the job does: the derived job's own.
  int32 run() override = 0;

  smart_pointer<::object> m_object;
};

// Printing: a page range and the pages done. The run is the platform printer's.
class print_job : virtual public job {
public:
  explicit print_job(quelm::application* app) : object(app), ::thread(app), ::job(app), job(app) {}
  int32 run() override;

  int32 m_first_page = -1;
  int32 m_last_page = -1;
  uint32 m_pages_done = 0;
  uint32 m_copies_done = 0;
};

}  // namespace user
