// A thread's message handling (control codes, pre-translation, posting and sending across
// threads, broadcasting), its supporter/dependent links and its pumping sleep.

#include "multithreading/event.h"
#include "multithreading/send_thread_message.h"
#include "multithreading/message_base.h"
#include "multithreading/signal.h"
#include "multithreading/signal_details.h"
#include "multithreading/thread.h"
#include "multithreading/thread_registry.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "object_model/type.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/user/user.h"
#include "text/parse/number_text.h"

namespace {

constexpr UINT wm_lbuttondown = 0x0201;

// Gives the dynamic type plus the address, so two threads of the same class can be told apart in
// the debug output. The pointer must not be null, as typeid on it would throw.
string named(const thread* t) {
  return string(readable_type_name(typeid(*t))) + " (" + str::from(static_cast<uint64>(reinterpret_cast<std::uintptr_t>(t))) + ")";
}

// Exceptions from the release are dropped, so a failing destructor cannot change the result the
// posting methods report.
void release_carried(object* carried) {
  if (carried == nullptr) return;
  try {
    carried->release();
  } catch (...) {
  }
}

// Clamps instead of wrapping: 2 s and 500000000 ns give 2000 + 500 = 2500, while zero, negative
// and sub-millisecond limits give 0 and very long ones stop at 0xFFFFFFFF.
uint32 limit_ms(const duration& limit) {
  const int64 ms = limit.get_seconds() * 1000 + limit.get_nanoseconds() / 1000000;
  return ms <= 0 ? 0u : ms >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32>(ms);
}

}  // namespace

// ---- the send record ----

send_thread_message::send_thread_message(quelm::application* app) : object(app), m_done_event(new event(app)) {
  // The zeroed record leaves hwnd null, and the sender fills in only message, wParam and lParam. A
  // control message sent inside a record therefore passes the hwnd check in process_message.
  m_msg = MSG{};
  m_done_event->reset_event();
}

send_thread_message::~send_thread_message() {
  try {
    m_done_event->set_event();
  } catch (...) {
  }
  delete m_done_event;
}

// ---- posting and sending ----

bool thread::post_thread_message(uint32 message, uintptr_t w_param, intptr_t l_param) {
  // Quitting goes through post_quit so that the run flag is cleared too. An override of post_quit
  // must not post WM_QUIT through this method, or the two would call each other without end.
  if (message == WM_QUIT) return post_quit();
  return PostThreadMessageW(m_os_id, message, w_param, l_param) != FALSE;
}

bool thread::send_thread_message(uint32 message, uintptr_t w_param, intptr_t l_param, const duration& limit) {
  // A quit has no record to wait on, so success here means that the wait on the thread itself
  // succeeded.
  if (message == WM_QUIT) {
    post_quit();
    return wait(limit).succeeded();
  }
  smart_pointer<::send_thread_message> record(adopt_new(new ::send_thread_message(get_app())));
  record->m_msg.message = message;
  record->m_msg.wParam = w_param;
  record->m_msg.lParam = l_param;
  // The receiver's reference, given back by it after processing.
  record->add_ref();
  // The pointer is converted to object* before it becomes an integer because the receiver reads
  // lParam back as object* and casts down from there. With virtual bases the record's own address
  // may differ.
  if (!post_thread_message(thread_control_message, control_send_message,
                           reinterpret_cast<intptr_t>(static_cast<object*>(record.get())))) {
    record->release();
    return false;
  }
  // Done only when the receiver processed it within the limit.
  return record->m_done_event->wait(limit).succeeded();
}

// The caller gives up its reference on every return: it travels with a posted message, or is
// released here for a quit, a thread without a handle, a cleared run flag or a failed post.
bool thread::post_message(uint32 message, uintptr_t w_param, object* carried) {
  if (message == WM_QUIT) {
    release_carried(carried);
    return post_quit();
  }
  if (m_os_handle != nullptr && get_run()) {
    if (post_thread_message(message, w_param, reinterpret_cast<intptr_t>(carried))) return true;
  }
  release_carried(carried);
  return false;
}

bool thread::send_message(uint32 message, uintptr_t w_param, object* carried, const duration& limit) {
  if (message == WM_QUIT) {
    release_carried(carried);
    post_quit();
    return wait(limit).succeeded();
  }
  if (m_os_handle != nullptr && get_run())
    return send_thread_message(message, w_param, reinterpret_cast<intptr_t>(carried), limit);
  release_carried(carried);
  return false;
}

void thread::post_to_all_threads(uint32 message, uintptr_t w_param, intptr_t l_param) {
  ::mutex* lock = get_thread_list_mutex();
  if (lock == nullptr) return;
  // The list mutex stays held during all the posting. Each post has its own try block, so one
  // failing thread does not keep the message from the rest.
  single_lock guard(lock);
  ref_array<thread> threads = get_registered_threads();
  if (message == WM_QUIT) {
    for (int i = 0; i < threads.get_size(); ++i) {
      try {
        threads[i]->post_quit();
      } catch (...) {
      }
    }
    return;
  }
  for (int i = threads.get_size(); i-- > 0;) {
    try {
      threads[i]->post_thread_message(message, w_param, l_param);
    } catch (...) {
    }
  }
}

// ---- processing ----

bool thread::process_message(MSG* msg) {
  // Exit exceptions leave this method so that the caller can end the thread; the other exceptions
  // are turned into a return value.
  try {
    if (msg->message == wm_lbuttondown) debug_output("WM_LBUTTONDOWN");
    if (msg->message == thread_control_message) {
      // Control records are object pointers: they are honoured only as thread messages, which
      // stay inside this process; the same number sent to a window could come from anywhere.
      if (msg->hwnd != nullptr) return true;
      auto* carried = reinterpret_cast<object*>(msg->lParam);
      switch (msg->wParam) {
        case control_command:
          // The command thread of the application framework takes commands; without one the
          // command is only released.
          release_carried(carried);
          break;
        case control_send_message: {
          // A null or differently typed object yields null here and the message is just consumed.
          auto* record = dynamic_cast<::send_thread_message*>(carried);
          if (record != nullptr) {
            try {
              // Runs the inner message as if it had been posted directly. Its return value is not
              // passed on, so the sender learns only that processing finished.
              process_message(&record->m_msg);
            } catch (...) {
              // The sender is woken on this path as well; otherwise it would sit out its whole
              // limit.
              record->m_done_event->set_event();
              record->release();
              throw;
            }
            // Signal before releasing: if the sender has timed out and gone, this release drops
            // the last reference and deletes the event.
            record->m_done_event->set_event();
            record->release();
          }
          break;
        }
        case control_application_request:
          release_carried(carried);
          break;
        case control_run_callable: {
          auto* callable = dynamic_cast<pred_holder_base*>(carried);
          if (callable != nullptr) {
            try {
              callable->run();
            } catch (...) {
              // The reference is given back before rethrowing, since nobody else would release the
              // callable.
              callable->release();
              throw;
            }
            callable->release();
          }
          break;
        }
        case control_register_dependent:
          // For the two dependent codes lParam must hold a thread*, not an object*, and no
          // reference is released. The value in carried must not be used here.
          on_register_dependent(reinterpret_cast<thread*>(msg->lParam));
          break;
        case control_unregister_dependent:
          on_unregister_dependent(reinterpret_cast<thread*>(msg->lParam));
          break;
        default:
          break;
      }
      return true;
    }
    if (msg->message == thread_ignored_message) return true;

    // The message object of the application framework's get_message: a message record of the MSG.
    smart_pointer<::message::base> details(adopt_new(new ::message::base(get_app(), *msg)));
    // Failures of an override's pre-translation are swallowed at this point, so they do not reach
    // on_run_exception.
    try {
      pre_translate_message(details.get());
    } catch (const exit_exception&) {
      throw;
    } catch (...) {
    }
    // The system, session and application hooks come with the application framework.
    if (details->handled) return true;
    // No windows exist to translate for or dispatch to: a thread message ends here.
    return true;
  } catch (const exit_exception&) {
    throw;
  } catch (::exception::base& e) {
    try {
      return on_run_exception(e);
    } catch (...) {
      return false;
    }
  } catch (...) {
    return false;
  }
}

void thread::pre_translate_message(signal_details* details) {
  if (details == nullptr || details->handled) return;
  try {
    emit_message_signal(details);
  } catch (const exit_exception&) {
    throw;
  } catch (...) {
  }
  // The session's pre-translation hook comes with the application framework.
}

void thread::emit_message_signal(signal_details* details) {
  smart_pointer<::signal> found;
  {
    // The mutex covers only the lookup. The smart pointer keeps the signal alive afterwards, so
    // handlers run without this lock and the entry may change meanwhile.
    single_lock guard(get_mutex());
    ::message::dispatch::Signal* entry = find_entry(details->message);
    if (entry == nullptr || entry->m_psignal.is_null()) return;
    found = entry->m_psignal;
  }
  details->set_signal(found.get());
  details->emit();
}

bool thread::is_idle_message(signal_details* details) {
  if (details == nullptr) return false;
  return details->message != 15 && details->message != 0x118;
}

void thread::install_message_routing(thread_startup*) {
  add_message_handler<thread>(0x8000 + 1000, this, &thread::on_app_message);
  on_signalizable_notify();
}

void thread::on_app_message(signal_details*) {}

// ---- pumping ----

void thread::pump_pending_messages() {
  MSG msg{};
  // Peeking without removal leaves each message for pump_message to take, and leaves WM_QUIT
  // queued for the thread's own loop. The queue is the calling thread's, so call this on the
  // thread itself.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
    if (!pump_message()) break;
  }
}

uint32 thread::sleep(const duration& length) {
  const uint32 total = limit_ms(length);
  // A twentieth of the total, at most 884 ms: 1000 ms sleeps in steps of 50, 60000 ms in steps of
  // 884 rather than 3000. Below 20 ms the step is 0 and the loop only yields between checks.
  const uint32 step = total / 20 > 884 ? 884 : total / 20;
  const uint64 start = get_millis();
  uint64 elapsed = 0;
  // The queue is pumped at least once even for a zero length. Pumping time counts, so the result
  // can exceed the requested length.
  do {
    pump_pending_messages();
    Sleep(step);
    elapsed = get_millis() - start;
  } while (elapsed < total);
  return static_cast<uint32>(elapsed);
}

// ---- dependents ----

void thread::register_dependent(thread* other) { on_register_dependent(other); }
void thread::unregister_dependent(thread* other) { on_unregister_dependent(other); }

void thread::on_register_dependent(thread* other) {
  // A link to itself would keep a thread waiting for its own end in wait_for_dependents.
  if (other == nullptr || other == this) return;
  {
    // The two object mutexes are taken one after the other, never nested, so two threads linking
    // to each other cannot deadlock here.
    single_lock guard(other->get_mutex());
    other->m_supporters.add_unique(this);
  }
  single_lock guard(get_mutex());
  m_dependents.add_unique(other);
}

void thread::on_unregister_dependent(thread* other) {
  {
    single_lock global(get_supporter_mutex());
    // Readers copy the lists under the object mutexes, so removal takes them too, one at a time.
    {
      single_lock guard(get_mutex());
      m_dependents.remove(other);
    }
    if (other != nullptr) {
      single_lock guard(other->get_mutex());
      other->m_supporters.remove(this);
    }
  }
  // Wakes this thread's loop once the locks are released, so that it can notice the shorter list.
  kick_idle();
}

ref_array<thread> thread::get_dependents() {
  single_lock guard(get_mutex());
  return m_dependents;
}

ref_array<thread> thread::get_supporters() {
  single_lock guard(get_mutex());
  return m_supporters;
}

void thread::post_quit_to_all_dependents() {
  // Working on a copy leaves the object mutex free while quits are posted; dependents need it to
  // remove themselves.
  ref_array<thread> copy = get_dependents();
  for (int i = 0; i < copy.get_size(); ++i) {
    try {
      copy[i]->post_quit();
    } catch (...) {
    }
  }
}

bool thread::wait_for_dependents(const duration& limit) {
  const uint64 start = get_millis();
  const uint64 total = limit_ms(limit);
  // A limit of 0 skips the loop and leaves just the final check. With 1000 ms the list is checked
  // at about 0, 284, 568 and 852 ms, then a last time near 1136 ms.
  while (get_millis() - start < total) {
    {
      single_lock guard(get_mutex());
      if (m_dependents.is_empty()) return true;
      debug_output("-------------------------\n");
      for (int i = 0; i < m_dependents.get_size(); ++i) {
        debug_output("---");
        debug_output((string("supporter : ") + named(this)).c_str());
        debug_output((string("dependent : ") + named(m_dependents[i]) + "\n").c_str());
      }
      debug_output("-------------------------\n\n");
    }
    // Sleeps with the mutex released so that dependents can unlink. No messages are pumped, so a
    // removal must come from a direct unregister_dependent call; one queued to the waiting thread
    // would not be handled meanwhile.
    Sleep(284);
  }
  single_lock guard(get_mutex());
  return m_dependents.is_empty();
}

void thread::unregister_from_supporters() {
  // unregister_dependent takes this mutex again on the same thread, so it must allow its owner to
  // re-enter.
  single_lock global(get_supporter_mutex());
  // Each unregistration removes an entry from m_supporters, hence the loop over a copy.
  ref_array<thread> supporters = get_supporters();
  for (int i = supporters.get_size(); i-- > 0;) {
    if (supporters[i] == this) continue;
    try {
      supporters[i]->unregister_dependent(this);
    } catch (...) {
    }
  }
}

bool thread::wait_dependents_end() {
  end_dependents(duration::milliseconds(60000));
  return true;
}

void thread::end_dependents(const duration&) {
  // The quits go out first; waiting before them would be waiting for threads that were never asked
  // to end.
  post_quit_to_all_dependents();
  wait_for_dependents(duration::milliseconds(60000));
}
