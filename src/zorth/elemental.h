// The user-interface element as the keyboard focus sees it, and the clipboard object.
#pragma once

#include "object_model/object.h"

namespace user {

// An element that can hold the keyboard focus. Every answer of the base lets the focus move.
class elemental : virtual public ::object {
public:
  explicit elemental(quelm::application* app = nullptr) : object(app) {}

  // Non-zero when the element has a focus parent that must accept it.
  virtual int32 keyboard_focus_has_parent() { return 0; }
  virtual elemental* keyboard_focus_parent() { return nullptr; }
  // The parent's acceptance of a child as the focused element.
  virtual bool keyboard_focus_accept_child(elemental* child) {
    (void)child;
    return true;
  }
  // The element is about to receive / lose the focus; false refuses.
  virtual bool keyboard_focus_OnSetFocus() { return true; }
  virtual bool keyboard_focus_OnKillFocus() { return true; }
};

// The clipboard.
class copydesk : virtual public ::object {
public:
  explicit copydesk(quelm::application* app = nullptr) : object(app) {}

  virtual bool initialize() { return true; }
  virtual bool finalize() { return true; }
};

}  // namespace user
