// Emission and connection bookkeeping of signals.
#include "multithreading/signal.h"

#include <algorithm>

#include "object_model/module.h"

sync_object* get_signal_mutex() { return get_module_mutex(module_lock::signal); }

namespace {

// A reference on an object for the length of a scope. An object whose count was zero is
// either being destroyed or not yet handed to anyone: it is left alone (`held` false). The count
// is changed without a virtual call: the virtual tables of an object under destruction on
// another thread are being rewritten.
class hold {
public:
  explicit hold(object* p) {
    if (p == nullptr) return;
    if (p->object::add_ref() <= 1) {
      p->object::dec_ref();
      return;
    }
    m_p = p;
  }
  hold(const hold&) = delete;
  hold& operator=(const hold&) = delete;
  ~hold() { release(); }
  bool held() const { return m_p != nullptr; }
  void release() noexcept {
    object* p = m_p;
    m_p = nullptr;
    if (p == nullptr) return;
    try {
      if (p->object::dec_ref() == 0) p->delete_this();
    } catch (...) {
    }
  }

private:
  object* m_p = nullptr;
};

}  // namespace

// One running emission: where its position lives. Linked on the signal while it runs, under
// the signal mutex, so that removals keep the position on the delegate it designates.
struct signal::emission {
  emission(signal* owner, int32* pindex) : m_powner(owner), m_pindex(pindex), m_pnext(owner->m_pemissions) {
    owner->m_pemissions = this;
  }
  emission(const emission&) = delete;
  emission& operator=(const emission&) = delete;
  ~emission() {
    single_lock lock(get_signal_mutex());
    for (emission** link = &m_powner->m_pemissions; *link != nullptr; link = &(*link)->m_pnext) {
      if (*link == this) {
        *link = m_pnext;
        break;
      }
    }
  }

  signal* m_powner;
  int32* m_pindex;
  emission* m_pnext;
};

signal::signal(quelm::application* app) : object(app) {}

signal::signal(const signal& source) : object(source.get_app()) {
  single_lock lock(get_signal_mutex());
  const int count = source.m_delegates.get_size();
  for (int i = 0; i < count; ++i) {
    signal_delegate* d = source.m_delegates.get_data()[i].get();
    add_delegate(d, d == nullptr ? nullptr : d->receiver());
  }
}

signal::~signal() {
  try {
    disconnect_all();
  } catch (...) {
  }
}

void signal::add_delegate(signal_delegate* d, signalizable* preceiver) {
  smart_pointer<signal_delegate> keep(d);
  single_lock lock(get_signal_mutex());
  m_delegates.add(d);
  if (preceiver != nullptr) preceiver->register_signal(this);
}

void signal::remove_delegate_at(int i) {
  // A removal below a running emission's position moves the delegates above it down by one;
  // the position follows them so that no delegate is called twice or passed over.
  for (emission* e = m_pemissions; e != nullptr; e = e->m_pnext) {
    bool seen = false;
    for (emission* f = m_pemissions; f != e; f = f->m_pnext) seen = seen || f->m_pindex == e->m_pindex;
    if (!seen && i < *e->m_pindex) --*e->m_pindex;
  }
  m_delegates.remove_at(i);
}

int signal::remove_receiver_delegates(signalizable* preceiver) {
  single_lock lock(get_signal_mutex());
  int removed = 0;
  for (int i = m_delegates.get_size() - 1; i >= 0; i = std::min(i - 1, m_delegates.get_size() - 1)) {
    try {
      signal_delegate* d = m_delegates.get_data()[i].get();
      if (d != nullptr && d->receiver() == preceiver) {
        remove_delegate_at(i);
        ++removed;
      }
    } catch (...) {
    }
  }
  return removed;
}

void signal::call_at(int i, signal_details* details, single_lock& lock) {
  smart_pointer<signal_delegate> d = m_delegates.element_at(i);
  if (d.is_null()) return;
  object* preceiver = d->receiver_object();
  hold receiver(preceiver);
  // A receiver without a reference is being destroyed: its handler is not run any more.
  if (preceiver != nullptr && !receiver.held()) return;
  lock.unlock();
  d->call(details);
  receiver.release();
  d.release();
  lock.lock();
}

void signal::emit(signal_details* details) {
  single_lock lock(get_signal_mutex());
  hold self(this);
  int32 local_index = 0;
  int32* pindex = details != nullptr ? &details->index : &local_index;
  emission running(this, pindex);
  *pindex = m_delegates.get_size() - 1;
  while (*pindex >= 0) {
    call_at(*pindex, details, lock);
    if (details != nullptr && details->handled) break;
    *pindex = std::min(*pindex - 1, m_delegates.get_size() - 1);
  }
}

void signal::emit_previous(signal_details* details) {
  if (details == nullptr) return;
  single_lock lock(get_signal_mutex());
  if (details->index <= 0) return;
  hold self(this);
  emission running(this, &details->index);
  --details->index;
  call_at(details->index, details, lock);
}

void signal::emit_remaining(signal_details* details) {
  if (details == nullptr) return;
  single_lock lock(get_signal_mutex());
  hold self(this);
  emission running(this, &details->index);
  while (details->index > 0 && !details->handled) {
    --details->index;
    call_at(details->index, details, lock);
  }
}

bool signal::has_handlers() const { return get_delegate_count() > 0; }

int signal::get_delegate_count() const {
  single_lock lock(get_signal_mutex());
  return m_delegates.get_size();
}

smart_pointer<signal::signal_delegate> signal::get_delegate(int i) const {
  single_lock lock(get_signal_mutex());
  if (i < 0 || i >= m_delegates.get_size()) return nullptr;
  return m_delegates.get_data()[i];
}

void signal::disconnect(signalizable* preceiver) {
  single_lock lock(get_signal_mutex());
  remove_receiver_delegates(preceiver);
  // The back link does not depend on the receiver's count: a receiver held once must not keep
  // a signal it no longer hears from.
  if (preceiver != nullptr) {
    try {
      preceiver->forget_signal(this);
    } catch (...) {
    }
  }
}

void signal::disconnect_others(signalizable* kept) {
  single_lock lock(get_signal_mutex());
  for (int i = m_delegates.get_size() - 1; i >= 0; i = std::min(i - 1, m_delegates.get_size() - 1)) {
    signal_delegate* d = m_delegates.get_data()[i].get();
    signalizable* preceiver = d == nullptr ? nullptr : d->receiver();
    if (preceiver == kept) continue;
    if (preceiver != nullptr) preceiver->forget_signal(this);
    remove_delegate_at(i);
  }
}

void signal::disconnect_all() {
  single_lock lock(get_signal_mutex());
  for (int i = m_delegates.get_size() - 1; i >= 0; i = std::min(i - 1, m_delegates.get_size() - 1)) {
    signal_delegate* d = m_delegates.get_data()[i].get();
    signalizable* preceiver = d == nullptr ? nullptr : d->receiver();
    if (preceiver != nullptr) {
      try {
        preceiver->forget_signal(this);
      } catch (...) {
      }
    }
    remove_delegate_at(i);
  }
  m_delegates.clear();
}
