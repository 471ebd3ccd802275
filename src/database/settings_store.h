// The user settings store: integer settings (db_long_set) and text settings (db_str_set) by
// text key, kept in the application database's key-value tables, in a remote database's
// per-user tables, or at the account service (cached for 115 s, written through a queue).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "containers/string_array.h"
#include "database/client.h"
#include "database/sqlite/statement.h"
#include "database/sync_queue.h"
#include "object_model/object.h"
#include "text/string.h"

class db_server;
struct POINT;
struct RECT;
struct WINDOWPLACEMENT;

namespace sqlite {
class set;
}


// The window operations the geometry settings use: report the placement, apply one, take a
// rectangle with SetWindowPos-style flags.
class placement_window {
public:
  virtual ~placement_window() = default;
  virtual bool get_window_placement(WINDOWPLACEMENT& placement) = 0;
  virtual bool set_window_placement(const WINDOWPLACEMENT& placement) = 0;
  virtual bool set_window_rect(const RECT& rect, uint32 flags) = 0;
};

// The monotonic millisecond clock the cache reads; replaceable for tests.
using settings_clock = std::function<uint64()>;

// A table-bound store of the application database server.
class db_set : virtual public ::object {
public:
  db_set(db_server* server, const char* table);
  ~db_set() override;
  db_set(const db_set&) = delete;
  db_set& operator=(const db_set&) = delete;

  db_server* get_server() const { return m_server; }
  sqlite::set* get_set() const { return m_set.get(); }
  const string& get_table() const { return m_table; }

protected:
  db_server* m_server;
  std::unique_ptr<sqlite::set> m_set;
  string m_table;
};

// A cached value of the account service, fresh for 115 s after it was stored.
struct db_set_cache_item {
  uint64 stored = 0;
  string value;
  // The number of the save that stored it; 0 for a value the service answered.
  uint64 save = 0;
};

// What both inner stores share: the store choice, the cache and the queue.
class db_set_core : public db_set, public ::database::client {
public:
  static constexpr uint64 cache_milliseconds = 115000;

  enum e_kind { kind_integer, kind_text };
  db_set_core(db_server* server, e_kind kind);
  ~db_set_core() override;

  // Account-service mode: the server is remote and the key holds no ".local://" (any case for
  // integers, exactly so for texts).
  bool account_mode(const char* key) const;
  void set_clock(settings_clock clock) { m_clock = std::move(clock); }
  // For a queue made after the call.
  void set_sync_timing(const db_sync_timing& timing) { m_sync_timing = timing; }
  uint64 now() const { return m_clock(); }
  db_sync_queue* get_sync_queue() const { return m_sync_queue.get(); }
  // Stops the queue; its unsent entries stay in the journal for the next start.
  void stop_sync();

  // The queue's report: the entry under that journal row reached the service.
  void on_sent(int64 journal_row);
  bool send_journal(const string& key, const string& value, int64& journal_row);

protected:
  bool cache_and_queue(const string& key, const string& value);
  // Pending value, then fresh cache, then the service (no database lock meanwhile), then the
  // local copy when the service cannot answer. The output is left alone when nothing is found.
  bool account_read(const string& key, string& value);
  // One load request; true with a usable answer (for integers, a decimal number).
  bool service_read(const string& key, string& answer);
  bool local_read(const string& key, string& value);
  bool local_write(const string& key, const string& value);
  bool remote_read(const string& key, string& value);
  bool remote_write(const string& key, const string& value);
  void ensure_queue();

  e_kind m_kind;
  std::mutex m_cache_mutex;
  std::unordered_map<std::string, db_set_cache_item> m_cache;
  // Account-mode saves so far (under the cache mutex): a read whose request a save of its key
  // overtook keeps the saved value.
  uint64 m_saves = 0;
  settings_clock m_clock;
  db_sync_timing m_sync_timing;
  std::unique_ptr<db_sync_queue> m_sync_queue;
  sqlite::statement m_select_statement;
  sqlite::statement m_update_statement;
};

class db_long_set_core : public db_set_core {
public:
  explicit db_long_set_core(db_server* server);
  bool save(const char* key, int64 value);
  bool load(const char* key, int64& value);
};

class db_str_set_core : public db_set_core {
public:
  explicit db_str_set_core(db_server* server);
  bool save(const char* key, const string& value);
  bool load(const char* key, string& value);
};

class db_long_set : virtual public ::object {
public:
  explicit db_long_set(db_server* server);
  ~db_long_set() override;

  bool save(const char* key, int64 value);
  bool load(const char* key, int64& value);
  bool save(const char* key, int32 value) { return save(key, static_cast<int64>(value)); }
  bool save(const char* key, uint32 value) { return save(key, static_cast<int64>(static_cast<int32>(value))); }
  // The low 32 bits of the stored value; the output is left alone on failure.
  bool load(const char* key, int32& value);
  bool load(const char* key, uint32& value);

  // Window geometry as groups of integer settings under the base key.
  bool save_point(const char* key, const POINT& point);
  bool load_point(const char* key, POINT& point);
  bool save_rect(const char* key, const RECT& rect);
  bool load_rect(const char* key, RECT& rect);
  bool save_placement(const char* key, const WINDOWPLACEMENT& placement);
  // Whether any part of the placement was found.
  bool load_placement(const char* key, WINDOWPLACEMENT& placement);
  bool save_window_placement(const char* key, placement_window& window);
  bool load_window_placement(const char* key, placement_window& window);
  bool save_window_rect(const char* key, placement_window& window);
  bool load_window_rect(const char* key, placement_window& window);

  db_long_set_core* get_core() const { return m_core.get(); }

private:
  std::unique_ptr<db_long_set_core> m_core;
};

class db_str_set : virtual public ::object {
public:
  explicit db_str_set(db_server* server);
  ~db_str_set() override;

  bool save(const char* key, const string& value);
  bool load(const char* key, string& value);

  db_str_set_core* get_core() const { return m_core.get(); }

private:
  std::unique_ptr<db_str_set_core> m_core;
};

// A list of texts stored under one fixed key through the client's server.
class db_stra_set : public ::database::client {
public:
  db_stra_set(quelm::application* app, const ::database::id& key);
  bool load(string_array<>& texts);
  // The number of texts; -1 when they were not stored.
  int save(const string_array<>& texts);

  ::database::id m_key;
};
