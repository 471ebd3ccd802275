// The focus search, the defaults of the element's texts, and the clipboard interface.
#include "zorth/elemental.h"

#include <cstring>

#include "multithreading/microsecond_clock.h"
#include "object_model/exception/exception.h"
#include "zorth/application.h"
#include "zorth/session.h"

namespace user {

namespace {

// Finds the next element that can take the keyboard focus, passes focus requests to the session,
// and derives text lengths and buffer copies from the string form of get_text. The focus methods
// reach the session here: an application gives its own, otherwise the object itself is tried as
// one. Without a session, no element passes the base focusable test.
zorth::session* session_of(quelm::application* app) {
  auto* owner = dynamic_cast<zorth::application*>(app);
  zorth::session* session = owner != nullptr ? owner->get_zorth_session() : nullptr;
  return session != nullptr ? session : dynamic_cast<zorth::session*>(app);
}

}  // namespace

elemental* elemental::get_next_focusable(elemental* stop, bool skip_children, bool skip_siblings, bool skip_parent) {
  if (stop == nullptr) stop = this;
  // Both stay alive for the walk, whatever the focus handlers do to the tree.
  smart_pointer<elemental> self(this);
  smart_pointer<elemental> held_stop(stop);
  if (quelm::application* app = get_app()) {
    if (::mutex* m = app->get_mutex()) {
      // Waits for whoever is changing the application's objects; the walk itself runs unlocked.
      m->lock();
      m->unlock();
    }
  }
  if (!skip_children) {
    // Only the first child is entered: its own call goes on through its siblings, and skip_parent
    // keeps it from climbing back here.
    if (elemental* child = keyboard_get_first_child()) {
      if (child->keyboard_focus_is_focusable()) return child;
      if (elemental* found = child->get_next_focusable(stop, false, false, true)) return found;
    }
  }
  if (!skip_siblings) {
    for (elemental* sibling = keyboard_get_next_sibling(); sibling != nullptr;
         sibling = sibling->keyboard_get_next_sibling()) {
      if (sibling->keyboard_focus_is_focusable()) return sibling;
      if (elemental* found = sibling->get_next_focusable(stop, false, true, true)) return found;
    }
  }
  if (!skip_parent && keyboard_focus_has_tree_parent() != 0) {
    if (elemental* parent = keyboard_focus_tree_parent()) {
      // Children are skipped so that the parent goes on to what follows it instead of descending
      // into this branch again.
      if (elemental* found = parent->get_next_focusable(stop, true, false, false)) return found;
    }
  }
  if (!skip_siblings) {
    // The search wraps around here. With focusable leaves A, B and C, a search from C climbs to
    // their parent, which has nothing after it and returns A. If A and B refuse, the walk ends at
    // C, the stop, with null.
    elemental* child = keyboard_get_first_child();
    if (child != this) {
      for (; child != nullptr && child != stop; child = child->keyboard_get_next_sibling()) {
        if (child->keyboard_focus_is_focusable()) return child;
        if (elemental* found = child->get_next_focusable(stop, false, true, true)) return found;
      }
    }
  }
  return nullptr;
}

bool elemental::keyboard_set_focus() {
  if (zorth::session* session = session_of(get_app())) session->set_keyboard_focus(this);
  return true;
}

bool elemental::keyboard_focus_is_focusable() {
  zorth::session* session = session_of(get_app());
  return session != nullptr && session->is_keyboard_focusable(this);
}

bool elemental::keyboard_focus_OnSetFocus() {
  keyboard_focus_stamp_time();
  zorth::session* session = session_of(get_app());
  return session == nullptr || session->on_set_keyboard_focus(this);
}

// Nanoseconds become milliseconds, and the cast keeps the low 32 bits, so the stamp wraps about
// every 49.7 days.
void elemental::keyboard_focus_stamp_time() { m_focus_time = static_cast<uint32>(get_nanos() / 1000000); }

strsize elemental::get_text_length() {
  string text;
  get_text(text);
  return text.get_length();
}

void elemental::get_text(char* buffer, strsize size) {
  if (buffer == nullptr || size <= 0) return;
  string text;
  get_text(text);
  // The text hello in a buffer of 4 copies 3 bytes and one zero; in a buffer of 8 it copies 5 and
  // three zeros.
  const strsize copied = text.get_length() < size ? text.get_length() : size - 1;
  std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(copied));
  std::memset(buffer + copied, 0, static_cast<std::size_t>(size - copied));
}

// The transfers throw here, so a derived clipboard must override each one its callers use.
int32 copydesk::get_file_count() { throw interface_only_exception(get_app()); }
void copydesk::get_filea(string_array<string>&) { throw interface_only_exception(get_app()); }
void copydesk::set_filea(const string_array<string>&) { throw interface_only_exception(get_app()); }
bool copydesk::has_plain_text() { throw interface_only_exception(get_app()); }
void copydesk::set_plain_text(const string&) { throw interface_only_exception(get_app()); }
string copydesk::get_plain_text() { throw interface_only_exception(get_app()); }
bool copydesk::desk_to_image(::object*) { throw interface_only_exception(get_app()); }

}  // namespace user
