// Message tables and their routing.
#include "multithreading/message_dispatch.h"

#include "multithreading/message_base.h"
#include "multithreading/message_carry.h"
#include "object_model/module.h"
#include "platform/user/user_messages.h"

namespace message {

// Keeps a table of message numbers, each entry with a signal, and passes an arriving record to the
// matching signals until one marks it handled. The first route_message runs the install hooks
// under a lock shared by the dispatchers; once the set-up flag is stored, later messages go
// straight to route. The table has a lock of its own, which is not held while handlers run.
sync_object* get_dispatch_mutex() { return get_module_mutex(module_lock::dispatch); }

dispatch::dispatch() = default;

dispatch::dispatch(const dispatch& source) : object(source.get_app()), m_signal(source.m_signal) {
  single_lock lock(source.get_mutex());
  m_signala = source.m_signala;
  // The flag goes with the table, so a copy of a dispatcher already set up does not run its
  // install hooks again.
  m_set_up.store(source.m_set_up.load());
}

dispatch::~dispatch() = default;

quelm::application* dispatch::get_dispatch_app() { return nullptr; }

int dispatch::get_message_kind(UINT umessage, UINT code) {
  switch (umessage) {
    case WM_CREATE:
    case WM_NCCREATE:
      return 6;
    case WM_MOVE:
      return 4;
    case WM_SIZE:
      return 3;
    case WM_ACTIVATE:
      return 7;
    case WM_SETFOCUS:
      return 21;
    case WM_ERASEBKGND:
      return 9;
    case WM_SHOWWINDOW:
      return 10;
    case WM_SETCURSOR:
      return 11;
    case WM_MEASUREITEM:
      return 5;
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
      return 23;
    case WM_NOTIFY:
      return 17;
    case WM_NCCALCSIZE:
      return 24;
    case WM_NCHITTEST:
      return 15;
    case WM_NCACTIVATE:
      return 8;
    case WM_COMMAND:
      // Only WM_COMMAND looks at the code: 23 gives 18, any other gives 22. add_entry passes 0 and
      // so gets 22.
      return code == 23 ? 18 : 22;
    case WM_TIMER:
      return 12;
    case WM_HSCROLL:
    case WM_VSCROLL:
      return 2;
    case WM_INITMENUPOPUP:
      return 14;
    case WM_MOUSEWHEEL:
      return 13;
    default:
      break;
  }
  // WM_LBUTTONDOWN (0x201) lies between WM_MOUSEFIRST (0x200) and WM_MBUTTONDBLCLK (0x209) and
  // gives 1; WM_MOUSEWHEEL has already left through the switch.
  if ((umessage >= WM_NCMOUSEMOVE && umessage <= WM_NCLBUTTONUP) ||
      (umessage >= WM_MOUSEFIRST && umessage <= WM_MBUTTONDBLCLK))
    return 1;
  if ((umessage >= WM_KEYDOWN && umessage <= WM_SYSDEADCHAR) || umessage == WM_UNICHAR) return 16;
  return 0;
}

void dispatch::install_message_routing() {}

void dispatch::clear_handlers() {
  single_lock lock(get_mutex());
  m_signala.clear();
}

bool dispatch::route_message(::signal_details* pobj) {
  if (pobj == nullptr) return false;
  return is_routing_set_up() ? route(pobj) : first_route(pobj);
}

void dispatch::pre_install_message_routing() {}

bool dispatch::first_route(::signal_details* pobj) {
  {
    single_lock lock(get_dispatch_mutex());
    // The installing thread may route to itself from its hooks: the set-up runs once.
    if (!is_routing_set_up() && !m_installing) {
      m_installing = true;
      try {
        pre_install_message_routing();
        install_message_routing();
        if (get_app() == nullptr) {
          quelm::application* app = get_dispatch_app();
          if (app != nullptr) set_app(app);
        }
      } catch (...) {
        // With the mark cleared and the set-up flag still false, the next message tries the set-up
        // again.
        m_installing = false;
        throw;
      }
      m_installing = false;
      // Stored last and with release order, so a thread that reads the flag with acquire order
      // also sees the filled table.
      m_set_up.store(true, std::memory_order_release);
    }
  }
  return route(pobj);
}

bool dispatch::route(::signal_details* pobj) {
  if (pobj == nullptr) return false;
  if (pobj->message == message_carry_details) {
    // Only a record this process handed over is taken; any other lParam routes nothing.
    smart_pointer<object> carried = take_carried(pobj->lparam);
    // take_carried gave up the registry's reference, so the local pointer keeps the record alive
    // until routing is done.
    auto* pcarried = carried.cast<::signal_details>();
    if (pcarried == nullptr) return false;
    route_message(pcarried);
    return pcarried->handled;
  }
  int i = 0;
  for (;;) {
    // The smart pointer keeps the signal alive during emit even if a handler clears the table.
    smart_pointer<::signal> psignal = next_signal(pobj->message, i);
    if (psignal.is_null()) break;
    pobj->set_signal(psignal);
    psignal->emit(pobj);
    if (pobj->handled) break;
  }
  return pobj->handled;
}

dispatch::route_routine dispatch::get_route_routine() { return &dispatch::route; }

dispatch::Signal* dispatch::find_entry(UINT umessage) {
  single_lock lock(get_mutex());
  for (int i = 0; i < m_signala.get_size(); ++i) {
    Signal* entry = m_signala.get_data()[i].get();
    if (entry != nullptr && entry->m_uiMessage == umessage && entry->m_uiCode == 0 && entry->m_uiIdStart == 0 &&
        entry->m_uiIdEnd == 0)
      return entry;
  }
  return nullptr;
}

dispatch::Signal* dispatch::add_entry(UINT umessage) {
  Signal* entry = adopt_new(new Signal);
  smart_pointer<Signal> keep(entry);
  entry->m_uiMessage = umessage;
  entry->m_emessage = get_message_kind(umessage, 0);
  entry->m_psignal = adopt_new(new ::signal(get_app()));
  m_signala.add(entry);
  return entry;
}

// The index is the caller's cursor and moves past each hit. With entries for messages 5, 7, 5 and
// a search for 5, the calls return the first entry (i = 1), the third (i = 3) and then null.
smart_pointer<::signal> dispatch::next_signal(UINT umessage, int& i) {
  single_lock lock(get_mutex());
  for (; i < m_signala.get_size(); ++i) {
    Signal* entry = m_signala.get_data()[i].get();
    if (entry != nullptr && entry->m_uiMessage == umessage && entry->m_uiCode == 0 && entry->m_uiIdStart == 0) {
      ++i;
      return entry->m_psignal;
    }
  }
  return nullptr;
}

int dispatch::get_entry_count() const {
  single_lock lock(get_mutex());
  return m_signala.get_size();
}

}  // namespace message
