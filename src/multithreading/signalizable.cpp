// Connection bookkeeping on the receiver side.
#include "multithreading/signalizable.h"

#include <algorithm>

#include "multithreading/signal.h"

signalizable::signalizable(const signalizable& source) : object(source), m_signals() {}

signalizable::~signalizable() {
  try {
    disconnect_all();
  } catch (...) {
  }
}

void signalizable::forward_request(request_record* request) {
  if (request == nullptr || request->m_pvar_file == nullptr || request->m_pvar_query == nullptr) return;
  request_file(*request->m_pvar_file, *request->m_pvar_query);
}

void signalizable::on_signalizable_notify() {}

void signalizable::disconnect_all() {
  single_lock lock(get_signal_mutex());
  // Each disconnect takes the signal off this list; the position is clamped to what is left.
  for (int i = m_signals.get_size() - 1; i >= 0; i = std::min(i - 1, m_signals.get_size() - 1)) {
    signal* psignal = m_signals.get_data()[i];
    if (psignal != nullptr) psignal->disconnect(this);
  }
  m_signals.clear();
}

void signalizable::register_signal(signal* psignal) {
  if (psignal == nullptr) return;
  single_lock lock(get_signal_mutex());
  m_signals.add_unique(psignal);
}

void signalizable::unregister_signal(signal* psignal) {
  if (psignal == nullptr) return;
  single_lock lock(get_signal_mutex());
  bool listed = false;
  for (int i = m_signals.get_size() - 1; i >= 0; --i) {
    if (m_signals.get_data()[i] == psignal) {
      m_signals.remove_at(i);
      listed = true;
    }
  }
  // Only a listed signal is known to be alive.
  if (listed) psignal->remove_receiver_delegates(this);
}

void signalizable::forget_signal(signal* psignal) {
  single_lock lock(get_signal_mutex());
  m_signals.remove(psignal);
}

void signalizable::disconnect_receiver(signalizable* other) {
  single_lock lock(get_signal_mutex());
  for (int i = 0; i < m_signals.get_size();) {
    signal* psignal = m_signals.get_data()[i];
    psignal->disconnect(other);
    if (i < m_signals.get_size() && m_signals.get_data()[i] == psignal) {
      if (!psignal->has_handlers())
        m_signals.remove_at(i);
      else
        ++i;
    }
  }
}

void signalizable::keep_receiver(signalizable* kept) {
  single_lock lock(get_signal_mutex());
  ref_array<signal> joined(m_signals);
  for (int i = 0; i < joined.get_size(); ++i) {
    signal* psignal = joined.get_data()[i];
    if (m_signals.contains(psignal)) psignal->disconnect_others(kept);
  }
  for (int i = m_signals.get_size() - 1; i >= 0; --i)
    if (!m_signals.get_data()[i]->has_handlers()) m_signals.remove_at(i);
}

bool signalizable::is_registered(const signal* psignal) const {
  single_lock lock(get_signal_mutex());
  return m_signals.contains(const_cast<signal*>(psignal));
}

int signalizable::get_signal_count() const {
  single_lock lock(get_signal_mutex());
  return m_signals.get_size();
}
