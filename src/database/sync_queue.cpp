// The settings send loop: coalesce, send without any database lock, keep what failed.
#include "database/sync_queue.h"

#include <algorithm>
#include <chrono>

#include "database/account_link.h"
#include "database/db_server.h"
#include "database/settings_store.h"
#include "multithreading/forking_thread.h"
#include "text/escape.h"

db_sync_queue::db_sync_queue(db_set_core* owner, bool integer, const db_sync_timing& timing)
    : m_owner(owner), m_integer(integer), m_timing(timing) {}

db_sync_queue::~db_sync_queue() { stop(); }

void db_sync_queue::start() {
  if (m_thread.is_null()) m_thread = fork(m_owner->get_app(), [this] { run(); });
}

void db_sync_queue::stop() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.is_set()) {
    m_thread->wait();
    m_thread.release();
  }
}

void db_sync_queue::enqueue(const string& key, const string& value, int64 journal_row) {
  {
    std::lock_guard lock(m_lock);
    m_entries.push_back(db_sync_queue_item{key, value, journal_row});
  }
  m_wake.notify_all();
}

bool db_sync_queue::pending(const string& key, string& value) {
  std::lock_guard lock(m_lock);
  for (auto i = m_entries.rbegin(); i != m_entries.rend(); ++i) {
    if (i->key == key) {
      value = i->value;
      return true;
    }
  }
  return false;
}

int db_sync_queue::get_count() {
  std::lock_guard lock(m_lock);
  return static_cast<int>(m_entries.size());
}

bool db_sync_queue::pause(int ms) {
  std::unique_lock lock(m_lock);
  m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
  return !m_stop;
}

void db_sync_queue::run() {
  int backoff = m_timing.first_backoff_ms;
  for (;;) {
    {
      std::lock_guard lock(m_lock);
      if (m_stop) return;
    }
    ::database::account_link* link = m_owner->get_server()->get_account_link();
    string user;
    // Never a sign-in prompt from this thread: the worker waits for the user to sign in.
    if (link == nullptr || !link->signed_in_user(user, false)) {
      if (!pause(m_timing.no_user_ms)) return;
      continue;
    }
    db_sync_queue_item entry;
    std::vector<int64> superseded;
    {
      std::unique_lock lock(m_lock);
      if (m_entries.empty()) {
        m_wake.wait_for(lock, std::chrono::milliseconds(m_timing.idle_ms), [this] { return m_stop || !m_entries.empty(); });
        continue;
      }
      // A head that a later entry of the same key supersedes is dropped, once per pass.
      for (std::size_t i = 1; i < m_entries.size(); ++i) {
        if (m_entries[i].key == m_entries.front().key) {
          superseded.push_back(m_entries.front().journal_row);
          m_entries.pop_front();
        }
      }
      entry = m_entries.front();
    }
    for (int64 row : superseded) m_owner->on_sent(row);
    // Every byte of the value is encoded, NULs too: values saved by id are binary.
    const string url = link->api_base() + (m_integer ? "/account/long_set_save?key=" : "/account/str_set_save?key=") +
                       url_encode(entry.key.c_str(), entry.key.get_length()) + "&value=" +
                       (m_integer ? entry.value : url_encode(entry.value.c_str(), entry.value.get_length()));
    string answer;
    int status = -1;
    bool sent = false;
    try {
      ++m_requests;
      sent = link->get(url, user, answer, status) && (status == 0 || status == 1);
    } catch (...) {
      sent = false;
    }
    if (sent) {
      {
        std::lock_guard lock(m_lock);
        if (!m_entries.empty() && m_entries.front().journal_row == entry.journal_row && m_entries.front().key == entry.key) {
          m_entries.pop_front();
        }
      }
      m_owner->on_sent(entry.journal_row);
      backoff = m_timing.first_backoff_ms;
      continue;
    }
    // The entry stays at the head; the host is chosen again and the next try waits longer.
    link->forget_api_host();
    if (!pause(backoff)) return;
    backoff = std::min(backoff * 2, m_timing.max_backoff_ms);
  }
}
