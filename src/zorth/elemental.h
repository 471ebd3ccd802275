// The user-interface element as the keyboard focus sees it (the focus tree, its texts and check
// state), and the clipboard interface.
#pragma once

#include "multithreading/action_context.h"
#include "containers/string_array.h"
#include "object_model/object.h"
#include "text/string.h"

namespace user {

// An element that can take part in the keyboard focus and holds a text. Every answer of the
// base lets the focus move; derived elements override what they have.
class elemental : virtual public ::object {
public:
  explicit elemental(quelm::application* app = nullptr) : object(app) {}

  // ---- the focus tree -------------------------------------------------------------------------
  virtual elemental* keyboard_get_first_child() { return nullptr; }
  virtual elemental* keyboard_get_next_sibling() { return nullptr; }
  // A child is about to receive the focus; false refuses it.
  virtual bool keyboard_focus_accept_child(elemental* child) {
    (void)child;
    return true;
  }
  // The parent the focus search climbs to.
  virtual int32 keyboard_focus_has_tree_parent() { return 0; }
  virtual elemental* keyboard_focus_tree_parent() { return nullptr; }
  // Non-zero when a parent must approve the element taking the focus; that parent.
  virtual int32 keyboard_focus_has_parent() { return 0; }
  virtual elemental* keyboard_focus_parent() { return nullptr; }
  // The next element after this one that can take the focus, walking children, then siblings,
  // then the parent's following elements; the walk of this element's own children stops at
  // `stop` (this element when null). Null when there is none.
  virtual elemental* get_next_focusable(elemental* stop = nullptr, bool skip_children = false,
                                        bool skip_siblings = false, bool skip_parent = false);
  // Takes the keyboard focus through the session; true.
  virtual bool keyboard_set_focus();
  // Whether the element can take the focus: the session's answer.
  virtual bool keyboard_focus_is_focusable();
  // The element receives / loses the focus; false refuses. Receiving stamps the focus time and
  // asks the session.
  virtual bool keyboard_focus_OnSetFocus();
  virtual bool keyboard_focus_OnKillFocus() { return true; }
  // Records now as the time of the last focus gain.
  virtual void keyboard_focus_stamp_time();
  uint32 focus_time() const { return m_focus_time; }

  // ---- text -----------------------------------------------------------------------------------
  virtual void get_text(string& text) { (void)text; }
  virtual void set_text(const string& text, const ::action::context& context) {
    (void)text;
    (void)context;
  }
  virtual strsize get_text_length();
  // Copies the text into the buffer, zero-filling the rest; a text as long as the buffer or
  // longer is cut to leave room for the terminator, which is always written (size > 0).
  virtual void get_text(char* buffer, strsize size);
  virtual void set_window_text(const string& text, const ::action::context& context) { set_text(text, context); }

  // ---- check state: 1 unchecked, 2 checked ----------------------------------------------------
  virtual int32 get_check() { return 1; }
  virtual void set_check(int32 state, const ::action::context& context) {
    (void)state;
    (void)context;
  }
  virtual void set_check(bool checked, const ::action::context& context) { set_check(checked ? 2 : 1, context); }
  virtual void toggle_check(const ::action::context& context) { set_check(get_check() == 1 ? 2 : 1, context); }

protected:
  uint32 m_focus_time = 0;
  bool m_focus_flag = false;
};

// The clipboard. The platform's clipboard overrides the transfers; this interface has none.
class copydesk : virtual public ::object {
public:
  explicit copydesk(quelm::application* app = nullptr) : object(app) {}

  virtual bool initialize() { return true; }
  virtual bool finalize() { return true; }
  virtual int32 get_file_count();
  virtual void get_filea(string_array<string>& paths);
  virtual void set_filea(const string_array<string>& paths);
  virtual bool has_plain_text();
  virtual void set_plain_text(const string& text);
  virtual string get_plain_text();
  virtual bool desk_to_image(::object* image);
};

}  // namespace user
