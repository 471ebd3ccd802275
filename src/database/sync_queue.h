// The settings synchronisation queues: a thread per settings store that sends values saved in
// account-service mode, one request per key after coalescing. Entries are journalled in the
// local database until the service has them, so a failed send is retried (with back-off) and
// a shut-down loses nothing.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "containers/smart_pointer.h"
#include "text/string.h"

class db_set_core;
class thread;

// The worker's pauses.
struct db_sync_timing {
  int no_user_ms = 5000;
  int idle_ms = 100;
  int first_backoff_ms = 500;
  int max_backoff_ms = 30000;
};

struct db_sync_queue_item {
  string key;
  string value;
  int64 journal_row = -1;
};

class db_sync_queue {
public:
  // integer: values go to ".../long_set_save" as decimal text, else to ".../str_set_save".
  db_sync_queue(db_set_core* owner, bool integer, const db_sync_timing& timing = db_sync_timing());
  ~db_sync_queue();
  db_sync_queue(const db_sync_queue&) = delete;
  db_sync_queue& operator=(const db_sync_queue&) = delete;

  void start();
  // Asks the thread to end and waits for it; entries not sent stay journalled.
  void stop();
  void enqueue(const string& key, const string& value, int64 journal_row);
  // The newest entry of the key not yet sent.
  bool pending(const string& key, string& value);
  int get_count();
  // Requests made since start, successful or not.
  int get_sent_count() const { return m_requests; }

private:
  void run();
  // Sleeps unless asked to stop or woken; false when asked to stop.
  bool pause(int ms);

  db_set_core* m_owner;
  bool m_integer;
  db_sync_timing m_timing;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<db_sync_queue_item> m_entries;
  bool m_stop = false;
  int m_requests = 0;
  // A framework thread of the owner's application, at normal priority.
  smart_pointer<::thread> m_thread;
};

using db_str_sync_queue = db_sync_queue;
using db_long_sync_queue = db_sync_queue;
